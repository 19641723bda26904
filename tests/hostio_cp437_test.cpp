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
