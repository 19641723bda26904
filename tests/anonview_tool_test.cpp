// anonview_tool_test.cpp — ANONVIEW end to end on the simulated PC: the list, the one pause, the count.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "console/console.h"
#include "platform/host/testbench/testbench.h"
#include "tests/support/tool_support.h"

namespace {

const std::string Title = "ANONVIEW - who wrote the anonymous lines";

// A wall of `records` lines in which the lines numbered in `anonymous` (from 1) are anonymous;
// the author of line n is "author n".
std::vector<WallLine> WallWith(int records, const std::vector<int>& anonymous) {
    std::vector<WallLine> wall = NumberedWall(records);
    for (int n : anonymous) wall[n - 1] = {"secret " + std::to_string(n), "Anonymous!", "author " + std::to_string(n)};
    return wall;
}

std::string Padded(const std::string& text) { return text + std::string(80 - text.size(), ' '); }

// One listed line as a row of text: the line, spaces to column 62, the author.
std::string ListedRow(const WallLine& line) {
    return Padded(line.text + std::string(61 - line.text.size(), ' ') + line.author);
}

using AnonviewTest = ToolTest;

// Fewer than ten: the list from row 13, an empty row, the count line; nothing scrolls.
TEST_F(AnonviewTest, ListsTheAnonymousLinesInFileOrder) {
    struct Case {
        const char* name;
        std::string file;
        std::vector<WallLine> listed;
    } cases[] = {
        {"none among 18", WallFileBytes(NumberedWall(18)), {}},
        {"3 among 18", WallFileBytes(WallWith(18, {2, 9, 17})), {}},
        {"near misses", WallFileBytes({{"a", "anonymous!", "x"}, {"b", "Anonymous", "y"}, {"c", "Anonymous! ", "z"}}), {}},
        {"empty wall", "", {}},
        {"torn last record", WallFileBytes(WallWith(2, {1})) + std::string(116, 'T'), {}},
    };
    cases[1].listed = {WallWith(18, {2, 9, 17})[1], WallWith(18, {2, 9, 17})[8], WallWith(18, {2, 9, 17})[16]};
    cases[4].listed = {WallWith(2, {1})[0]};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Again();
        WriteHostFile("BOPSLATE.DAT", c.file);
        EXPECT_EQ(Run(), 0);
        ScreenPicture p = ToolPicture(Title);
        p.Put(30, 4, "Processing BOPSLATE.DAT!", 0x0F);
        int row = 13;
        for (const auto& line : c.listed) {
            p.Put(1, row, line.text + std::string(61 - line.text.size(), ' '), 0x07).Put(62, row, line.author, 0x0F);
            ++row;
        }
        const std::string count = std::to_string(c.listed.size());
        p.Put(1, row + 1, "Found ", 0x07).Put(7, row + 1, count, 0x0F);
        p.Put(7 + static_cast<int>(count.size()), row + 1, " anonymous statement(s)!", 0x07);
        EXPECT_TRUE(ScreensEqual(p, ScreenPicture::FromMachine()));
        EXPECT_EQ(SimCursorColumn(), 1);
        EXPECT_EQ(SimCursorRow(), row + 2);
        EXPECT_EQ(EndColor(), 0x07);
        EXPECT_EQ(ReadWallBytes(), c.file);  // never changed
    }
}

TEST_F(AnonviewTest, FullLinesAndColourCodesShowAsStored) {
    PutWall({{std::string(59, 'w'), "Anonymous!", std::string(40, 'A')}, {"", "Anonymous!", "Blank"},
             {"~1red~2", "Anonymous!", "Coder"}});
    EXPECT_EQ(Run(), 0);
    EXPECT_EQ(SimScreenRow(13), std::string(59, 'w') + "  " + std::string(19, 'A'));  // wraps past column 80
    EXPECT_EQ(SimScreenRow(14), Padded(std::string(21, 'A')));
    EXPECT_EQ(SimScreenRow(15), Padded(std::string(61, ' ') + "Blank"));
    EXPECT_EQ(SimScreenRow(16), Padded("~1red~2" + std::string(54, ' ') + "Coder"));
}

// An author's name with control bytes (from a drop file of old, or another tool): each shows as
// a space on the sysop's console, so no BEL beeps and no CR or BS moves the row; the file keeps them.
TEST_F(AnonviewTest, ControlBytesInAnAuthorsNameShowAsSpaces) {
    const std::vector<WallLine> wall = {{"one", "Anonymous!", "Bad\x07\x08Na\rme\x7f!"}, {"two", "Anonymous!", "Next"}};
    PutWall(wall);
    EXPECT_EQ(Run(), 0);
    EXPECT_EQ(SimScreenRow(13), Padded("one" + std::string(58, ' ') + "Bad  Na me !"));
    EXPECT_EQ(SimScreenRow(14), Padded("two" + std::string(58, ' ') + "Next"));
    EXPECT_TRUE(SimSpeakerLog().empty()) << "no beep";
    EXPECT_EQ(ReadWall(), wall);
}

// Ten or more: one pause after the tenth, whatever follows; then the screen scrolls.
TEST_F(AnonviewTest, PausesOnceAfterTheTenthLine) {
    struct Case {
        const char* name;
        int records;
        std::vector<int> anonymous;
        size_t keysLeft;  // of the two typed
    } cases[] = {
        {"9: no pause", 18, {1, 2, 3, 4, 5, 6, 7, 8, 9}, 2},
        {"10, the tenth last", 18, {2, 4, 6, 8, 10, 12, 14, 16, 17, 18}, 1},
        {"18", 18, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18}, 1},
        // A damaged wall longer than 18 lines: still no second pause after the twentieth.
        {"22 of 25", 25, {1, 2, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 25}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Again();
        std::vector<WallLine> wall = WallWith(c.records, c.anonymous);
        PutWall(wall);
        SimTypeKeys("  ");
        EXPECT_EQ(Run(), 0);
        EXPECT_EQ(SimKeysWaiting(), c.keysLeft);

        // Every row the tool wrote, from the top of the screen, as if it never scrolled.
        std::vector<std::string> rows;
        for (int row = 1; row <= 12; ++row) rows.push_back(ToolPicture(Title).chars[row - 1]);
        rows[3].replace(29, 24, "Processing BOPSLATE.DAT!");
        size_t pauseRow = 0;  // index in rows; 0: no pause
        for (size_t i = 0; i < c.anonymous.size(); ++i) {
            rows.push_back(ListedRow(wall[c.anonymous[i] - 1]));
            if (i == 9) {
                rows.push_back(Padded(""));
                pauseRow = rows.size();
                rows.push_back(Padded("[Press any key for more]"));
                rows.push_back(Padded(""));
            }
        }
        rows.push_back(Padded(""));
        const std::string count = std::to_string(c.anonymous.size());
        const size_t countRow = rows.size();
        rows.push_back(Padded("Found " + count + " anonymous statement(s)!"));
        rows.push_back(Padded(""));  // where the cursor ends
        size_t scrolled = rows.size() > 25 ? rows.size() - 25 : 0;
        for (int row = 1; row <= 25; ++row) {
            std::string expected = scrolled + row - 1 < rows.size() ? rows[scrolled + row - 1] : Padded("");
            EXPECT_EQ(SimScreenRow(row), expected) << "row " << row;
        }
        EXPECT_EQ(SimCursorRow(), static_cast<int>(rows.size() - scrolled));
        EXPECT_EQ(SimCursorColumn(), 1);
        EXPECT_EQ(EndColor(), 0x07);

        // The colours of the pause and of the count line, wherever the scrolling left them.
        auto expectColors = [&](size_t index, const std::vector<std::pair<std::string, uint8_t>>& parts) {
            ASSERT_GE(index, scrolled) << "scrolled off";
            const uint8_t row = static_cast<uint8_t>(index - scrolled + 1);
            uint8_t column = 1;
            for (const auto& part : parts)
                for (size_t i = 0; i < part.first.size(); ++i, ++column)
                    EXPECT_EQ(SimCellAttr(column, row), part.second) << "'" << part.first << "', column " << int(column);
        };
        if (pauseRow) expectColors(pauseRow, {{"[", 0x07}, {"Press any key for more", 0x0F}, {"]", 0x07}});
        expectColors(countRow, {{"Found ", 0x07}, {count, 0x0F}, {" anonymous statement(s)!", 0x07}});
        EXPECT_EQ(ReadWall(), wall);
    }
}

// A damaged wall past 65535 records: every record to the end is read, and the count is the
// file's own (a count held to 16 bits would stop at record 65535 and print one too few).
TEST_F(AnonviewTest, ReadsToTheEndOfAWallPast65535Records) {
    struct Case {
        int records;
        std::vector<int> anonymous;
    } cases[] = {
        {65535, {1, 65535}},
        {65536, {2, 65536}},
        {65538, {1, 2, 65535, 65537}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.records);
        Again();
        std::vector<WallLine> wall(c.records, WallLine{"x", "Somebody", "Somebody"});
        for (int n : c.anonymous) wall[n - 1] = {"secret " + std::to_string(n), "Anonymous!", "author " + std::to_string(n)};
        const std::string file = WallFileBytes(wall);
        WriteHostFile("BOPSLATE.DAT", file);
        EXPECT_EQ(Run(), 0);
        int row = 13;
        for (int n : c.anonymous) EXPECT_EQ(SimScreenRow(row++), ListedRow(wall[n - 1]));
        EXPECT_EQ(SimScreenRow(row + 1), Padded("Found " + std::to_string(c.anonymous.size()) + " anonymous statement(s)!"));
        EXPECT_EQ(ReadWallBytes(), file);
    }
}

TEST_F(AnonviewTest, ArgumentsChangeNothing) {
    PutWall(WallWith(18, {3, 4}));
    EXPECT_EQ(Run(), 0);
    ScreenPicture without = ScreenPicture::FromMachine();
    Again();
    EXPECT_EQ(Run({"7", "/all", "--help"}), 0);
    EXPECT_TRUE(ScreensEqual(without, ScreenPicture::FromMachine()));
}

TEST_F(AnonviewTest, NoWallFileHere) {
    mkdir("other", 0755);
    WriteHostFile("other/BOPSLATE.DAT", WallFileBytes(WallWith(3, {1})));
    EXPECT_EQ(Run(), 0);
    ScreenPicture p = ToolPicture(Title);
    p.Put(30, 4, "Can't find BOPSLATE.DAT! - Exiting!", 0x0F);
    EXPECT_TRUE(ScreensEqual(p, ScreenPicture::FromMachine()));
    EXPECT_EQ(SimCursorRow(), 15);
    EXPECT_EQ(SimCursorColumn(), 1);
    EXPECT_EQ(EndColor(), 0x07);
}

TEST_F(AnonviewTest, ReadOnlyWallEndsWithAccessDenied) {
    PutWall(WallWith(3, {1}));
    MakeReadOnly("BOPSLATE.DAT");
    EXPECT_EQ(Run(), 5);
    EXPECT_EQ(SimScreenRow(13).substr(0, 32), "Runtime error 5 at BOPSLATE.DAT.");
}

}  // namespace
