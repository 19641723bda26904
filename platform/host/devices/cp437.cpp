// cp437.cpp — the PC's character set as UTF-8 text: for the sysop's terminal, for dumps, for a
// screen as text, and for callers whose terminals speak UTF-8.
#include "platform/cp437.h"
#include "platform/host/devices/devices.h"

// Every byte of video memory is a glyph on a PC (platform/cp437.h has them all): here each as
// its UTF-8 text, made once when the program is compiled.
namespace {
struct GlyphTexts {
    char text[256][Utf8MostBytes + 1];  // NUL-terminated
};

constexpr GlyphTexts MakeGlyphTexts() {
    GlyphTexts glyphs{};
    for (int ch = 0; ch < 256; ++ch) {
        uint8_t bytes[Utf8MostBytes] = {};
        uint8_t length = Utf8Encode(Cp437Glyph(static_cast<uint8_t>(ch)), bytes);
        for (uint8_t i = 0; i < length; ++i) glyphs.text[ch][i] = static_cast<char>(bytes[i]);
    }
    return glyphs;
}

constexpr GlyphTexts Glyphs = MakeGlyphTexts();
}  // namespace

const char* Cp437ToUtf8(uint8_t ch) { return Glyphs.text[ch]; }

std::string Cp437Text(const char* text) {
    std::string utf8;
    for (; *text; ++text) utf8 += Glyphs.text[(uint8_t)*text];
    return utf8;
}

// A cell of 20h or 00h shows nothing on a PC: both count as blank at a row's end.
std::string ScreenText(const uint8_t* videoMemory, uint8_t columns, uint8_t rows) {
    std::string text, blankRows;
    for (uint8_t row = 0; row < rows; ++row) {
        const uint8_t* cells = videoMemory + row * columns * 2;
        int used = columns;
        while (used > 0 && (cells[(used - 1) * 2] == ' ' || cells[(used - 1) * 2] == 0)) --used;
        if (used == 0) {
            blankRows += '\n';  // kept only if a row with text follows
            continue;
        }
        text += blankRows;
        blankRows.clear();
        for (int column = 0; column < used; ++column) text += Glyphs.text[cells[column * 2]];
        text += '\n';
    }
    return text;
}
