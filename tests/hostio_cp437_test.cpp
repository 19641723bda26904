// The PC character set as the terminal shows it: every byte a glyph, all of them different.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "platform/host/devices/devices.h"

// Decodes one UTF-8 character strictly (shortest form, no surrogates); -1 if it is not one.
static long DecodeOneCodePoint(const std::string& s) {
    if (s.empty()) return -1;
    unsigned char b0 = (unsigned char)s[0];
    size_t need = b0 < 0x80 ? 1 : (b0 & 0xE0) == 0xC0 ? 2 : (b0 & 0xF0) == 0xE0 ? 3 : (b0 & 0xF8) == 0xF0 ? 4 : 0;
    if (need == 0 || s.size() != need) return -1;
    long cp = need == 1 ? b0 : b0 & (0x7F >> need);
    for (size_t i = 1; i < need; i++) {
        unsigned char b = (unsigned char)s[i];
        if ((b & 0xC0) != 0x80) return -1;
        cp = cp << 6 | (b & 0x3F);
    }
    static const long Smallest[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < Smallest[need] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return -1;
    return cp;
}

TEST(Cp437, EveryByteIsOneDistinctPrintableCharacter) {
    std::set<std::string> seen;
    for (int c = 0; c < 256; c++) {
        std::string glyph = Cp437ToUtf8((uint8_t)c);
        long cp = DecodeOneCodePoint(glyph);
        ASSERT_GE(cp, 0) << "byte " << c << " is not one UTF-8 character";
        EXPECT_TRUE(cp >= 0x20 && !(cp >= 0x7F && cp < 0xA0)) << "byte " << c << " maps to control U+" << std::hex << cp;
        seen.insert(glyph);
        if (c >= 0x20 && c < 0x7F) {
            EXPECT_EQ(glyph, std::string(1, (char)c));
        }
    }
    EXPECT_EQ(seen.size(), 256u);
}

TEST(Cp437, GlyphsOfTheControlRangeBoxesAndBlocks) {
    struct Case {
        uint8_t byte;
        const char* glyph;
    } cases[] = {
        {0x01, "☺"}, {0x02, "☻"}, {0x03, "♥"}, {0x04, "♦"}, {0x07, "•"}, {0x0D, "♪"}, {0x10, "►"},
        {0x18, "↑"}, {0x1B, "←"}, {0x1F, "▼"}, {0x7F, "⌂"}, {0x80, "Ç"}, {0x9E, "₧"}, {0xB0, "░"},
        {0xB1, "▒"}, {0xB2, "▓"}, {0xB3, "│"}, {0xBA, "║"}, {0xBB, "╗"}, {0xBC, "╝"}, {0xC4, "─"},
        {0xC8, "╚"}, {0xC9, "╔"}, {0xCD, "═"}, {0xCE, "╬"}, {0xDA, "┌"}, {0xDB, "█"}, {0xDC, "▄"},
        {0xDD, "▌"}, {0xDE, "▐"}, {0xDF, "▀"}, {0xE1, "ß"}, {0xE3, "π"}, {0xEC, "∞"}, {0xF8, "°"},
        {0xFA, "·"}, {0xFE, "■"}, {0xFF, "\u00A0"},
    };
    for (const Case& c : cases) EXPECT_STREQ(Cp437ToUtf8(c.byte), c.glyph) << "byte " << int(c.byte);
    EXPECT_STRNE(Cp437ToUtf8(0x00), " ");  // blank on screen, yet a dump keeps 00h and 20h apart
}

// What a UTF-8 caller types, as the wall stores it: each character one CP437 byte, "?" where
// CP437 has none, and a broken or impossible sequence one "?" however long it was, with the
// byte that broke it taken afresh.
TEST(Cp437, Utf8TypedByACallerBecomesCp437) {
    struct Case {
        std::string typed, stored;
    } cases[] = {
        {"plain ASCII ~1\x7f", "plain ASCII ~1\x7f"},
        {"Grüße", "Gr\x81\xe1" "e"},
        {"PÅVEN ½°", "P\x8fVEN \xab\xf8"},
        {"╔═╗░▒▓█", "\xc9\xcd\xbb\xb0\xb1\xb2\xdb"},
        {"\u00a0", "\xff"},                          // no-break space: FFh
        {"€ 😀 ☺ ⌂ \u2007", "? ? ? ? ?"},             // not in CP437's upper half: no control byte, no DEL
        {"\xc2\x80", "?"},                           // a C1 control
        {"\xe2\x82" "A", "?A"},                      // cut short by an ASCII byte
        {"\xe2\x82\xe2\x82\xac", "??"},              // cut short by a new lead; that one is €
        {"\x80\xbf", "??"},                          // stray continuation bytes, each its own
        {"\xc0\xaf\xc1\xbf", "????"},                // overlong lead bytes are never leads
        {"\xe0\x80\xaf", "???"},                     // overlong three-byte form, seen at its second byte
        {"\xed\xa0\x80", "???"},                     // a surrogate
        {"\xf4\x90\x80\x80", "????"},                // past U+10FFFF
        {"\xf5\xfe\xff", "???"},                     // never in UTF-8
        {"\xc3", ""},                                // incomplete: waits for more
    };
    for (const Case& c : cases) {
        Utf8Decoder decoder;
        std::string stored;
        for (unsigned char b : c.typed) {
            uint8_t out[2];
            size_t n = decoder.Feed(b, out);
            ASSERT_LE(n, 2u);
            stored.append(reinterpret_cast<const char*>(out), n);
        }
        EXPECT_EQ(testing::PrintToString(stored), testing::PrintToString(c.stored)) << testing::PrintToString(c.typed);
    }
}

// The table back: every upper-half byte's glyph is that byte again.
TEST(Cp437, EveryUpperHalfGlyphComesBack) {
    for (int c = 0x80; c <= 0xFF; ++c) {
        Utf8Decoder decoder;
        std::string stored;
        for (const char* p = Cp437ToUtf8((uint8_t)c); *p; ++p) {
            uint8_t out[2];
            stored.append(reinterpret_cast<const char*>(out), decoder.Feed((uint8_t)*p, out));
        }
        EXPECT_EQ(stored, std::string(1, (char)c)) << "byte " << c;
    }
}
