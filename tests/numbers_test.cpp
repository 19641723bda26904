// numbers_test.cpp — TextToNumber, NumberText, RepeatChar and the short-string layout.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "common/numbers.h"
#include "common/shortstring.h"

namespace {

struct NumberCase {
    const char* text;
    bool ok;
    int32_t value;        // when ok
    uint8_t badPosition;  // when not ok: 1-based
};

const NumberCase numberCases[] = {
    {"0", true, 0, 0},
    {"42", true, 42, 0},
    {"  3", true, 3, 0},
    {"+7", true, 7, 0},
    {"  -12", true, -12, 0},
    {"-0", true, 0, 0},
    {"000000000000123", true, 123, 0},  // leading zeros are not digits of the value
    {"2147483647", true, 2147483647, 0},
    {"-2147483648", true, INT32_MIN, 0},
    {"2147483648", false, 0, 10},  // the digit that no longer fits
    {"-2147483649", false, 0, 11},
    {"99999999999", false, 0, 10},
    {"$0E", true, 14, 0},
    {"$0e", true, 14, 0},
    {"$aBcD", true, 0xABCD, 0},
    {"$7FFFFFFF", true, 0x7FFFFFFF, 0},
    {"$FFFFFFFF", true, -1, 0},         // hex fills all 32 bits
    {"$80000000", true, INT32_MIN, 0},
    {"$000000000FF", true, 255, 0},     // only significant digits count towards 32 bits
    {"$100000000", false, 0, 10},
    {"-$10", true, -16, 0},
    {"-$FFFFFFFF", true, 1, 0},         // the sign applies to the 32-bit hex value
    {" +$1f", true, 31, 0},
    {"", false, 0, 1},
    {"   ", false, 0, 4},               // nothing but spaces: the digits are missing after them
    {"+", false, 0, 2},
    {"-", false, 0, 2},
    {"$", false, 0, 2},
    {"-$", false, 0, 3},
    {"15 ", false, 0, 3},               // nothing may follow, not even a space
    {"12a", false, 0, 3},
    {"a12", false, 0, 1},
    {"+-5", false, 0, 2},
    {"- 5", false, 0, 2},
    {"$G", false, 0, 2},
    {"$1G", false, 0, 3},
    {"$-1", false, 0, 2},
    {"1$0", false, 0, 2},
    {"\t5", false, 0, 1},               // only spaces lead
    {"1.5", false, 0, 2},
};

TEST(TextToNumber, TableOfCases) {
    for (const NumberCase& c : numberCases) {
        SCOPED_TRACE(std::string("text \"") + c.text + "\"");
        int32_t value = 12345;
        uint8_t bad = 0;
        bool ok = TextToNumber(TextView(c.text), &value, &bad);
        ASSERT_EQ(ok, c.ok);
        if (c.ok)
            EXPECT_EQ(value, c.value);
        else
            EXPECT_EQ(bad, c.badPosition);
    }
}

TEST(TextToNumber, ReadsOnlyTheViewNotTheBytesBeyondIt) {
    // A short string's room beyond its length holds stale bytes; they are not part of the text.
    const uint8_t room[] = {'1', '2', 'x', 'y'};
    int32_t value = 0;
    uint8_t bad = 0;
    ASSERT_TRUE(TextToNumber(TextView(room, 2), &value, &bad));
    EXPECT_EQ(value, 12);
}

TEST(NumberText, SignAndNoPadding) {
    const struct {
        int32_t value;
        const char* text;
    } cases[] = {{0, "0"}, {7, "7"}, {10, "10"}, {-1, "-1"}, {-100, "-100"},
                 {2147483647, "2147483647"}, {INT32_MIN, "-2147483648"}};
    for (const auto& c : cases) {
        ShortString<11> text = NumberText(c.value);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(text.text), text.Length()), c.text);
        int32_t back = 0;
        uint8_t bad = 0;
        EXPECT_TRUE(TextToNumber(text, &back, &bad));
        EXPECT_EQ(back, c.value);
    }
}

TEST(RepeatChar, CountsUpToTheFullRoom) {
    for (uint8_t n : {0, 1, 59, 255}) {
        ShortString<255> text = RepeatChar('-', n);
        ASSERT_EQ(text.Length(), n);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(text.text), n), std::string(n, '-'));
    }
}

TEST(ShortString, LayoutIsLengthByteThenRoom) {
    static_assert(sizeof(ShortString<1>) == 2);
    static_assert(sizeof(ShortString<15>) == 16);
    static_assert(sizeof(ShortString<40>) == 41);
    static_assert(sizeof(ShortString<255>) == 256);
    ShortString<5> s{};
    s.Assign("abc");
    uint8_t bytes[6];
    std::memcpy(bytes, &s, sizeof s);
    EXPECT_EQ(bytes[0], 3);
    EXPECT_EQ(bytes[1], 'a');
    EXPECT_EQ(bytes[3], 'c');
}

TEST(ShortString, LongerTextKeepsItsFirstCharacters) {
    ShortString<5> s{};
    s.Assign("abcdefgh");
    EXPECT_TRUE(TextEquals(s, "abcde"));
    s.Append('z');  // full: nothing more fits
    EXPECT_TRUE(TextEquals(s, "abcde"));
    s.Cut(2);
    s.Append(TextView("xyzzy"));
    EXPECT_TRUE(TextEquals(s, "abxyz"));
    // A length byte read from a damaged file never reaches past the room.
    s.length = 200;
    EXPECT_EQ(s.Length(), 5);
    EXPECT_EQ(TextView(s).length, 5);
}

TEST(ShortString, EqualityAndCStringConversion) {
    EXPECT_TRUE(TextEquals("", ""));
    EXPECT_FALSE(TextEquals("ab", "abc"));
    EXPECT_FALSE(TextEquals("abd", "abc"));
    char buffer[4];
    TextToCString("DOOR.SYS", buffer, sizeof buffer);  // cut to fit, always terminated
    EXPECT_STREQ(buffer, "DOO");
    TextToCString("AB", buffer, sizeof buffer);
    EXPECT_STREQ(buffer, "AB");
}

}  // namespace
