// cp437.cpp — the PC's character set as UTF-8 and back: for the sysop's terminal, for dumps,
// for a screen as text, and for callers whose terminals speak UTF-8.
#include <stdlib.h>

#include "platform/host/devices/devices.h"

// Every byte of video memory is a glyph on a PC: the control range draws the small pictures
// (smileys, card suits, arrows) and 7Fh the house. Byte 00h shows as a blank like 20h, and
// FFh is the no-break space, so 00h takes the figure space: one column wide, blank, and still
// distinct from both, so a dump read back by a human or a test keeps every byte apart.
static const char* const Glyphs[256] = {
    "\u2007", "☺", "☻", "♥", "♦", "♣", "♠", "•", "◘", "○", "◙", "♂", "♀", "♪", "♫", "☼",
    "►", "◄", "↕", "‼", "¶", "§", "▬", "↨", "↑", "↓", "→", "←", "∟", "↔", "▲", "▼",
    " ", "!", "\"", "#", "$", "%", "&", "'", "(", ")", "*", "+", ",", "-", ".", "/",
    "0", "1", "2", "3", "4", "5", "6", "7", "8", "9", ":", ";", "<", "=", ">", "?",
    "@", "A", "B", "C", "D", "E", "F", "G", "H", "I", "J", "K", "L", "M", "N", "O",
    "P", "Q", "R", "S", "T", "U", "V", "W", "X", "Y", "Z", "[", "\\", "]", "^", "_",
    "`", "a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l", "m", "n", "o",
    "p", "q", "r", "s", "t", "u", "v", "w", "x", "y", "z", "{", "|", "}", "~", "⌂",
    "Ç", "ü", "é", "â", "ä", "à", "å", "ç", "ê", "ë", "è", "ï", "î", "ì", "Ä", "Å",
    "É", "æ", "Æ", "ô", "ö", "ò", "û", "ù", "ÿ", "Ö", "Ü", "¢", "£", "¥", "₧", "ƒ",
    "á", "í", "ó", "ú", "ñ", "Ñ", "ª", "º", "¿", "⌐", "¬", "½", "¼", "¡", "«", "»",
    "░", "▒", "▓", "│", "┤", "╡", "╢", "╖", "╕", "╣", "║", "╗", "╝", "╜", "╛", "┐",
    "└", "┴", "┬", "├", "─", "┼", "╞", "╟", "╚", "╔", "╩", "╦", "╠", "═", "╬", "╧",
    "╨", "╤", "╥", "╙", "╘", "╒", "╓", "╫", "╪", "┘", "┌", "█", "▄", "▌", "▐", "▀",
    "α", "ß", "Γ", "π", "Σ", "σ", "µ", "τ", "Φ", "Θ", "Ω", "δ", "∞", "φ", "ε", "∩",
    "≡", "±", "≥", "≤", "⌠", "⌡", "÷", "≈", "°", "∙", "·", "√", "ⁿ", "²", "■", "\u00A0",
};

const char* Cp437ToUtf8(uint8_t ch) { return Glyphs[ch]; }

// ---- UTF-8 back to CP437 ----------------------------------------------------------------------
namespace {
struct GlyphCode {
    uint32_t code;
    uint8_t ch;
};
GlyphCode upperHalf[128];  // the glyphs of 80h-FFh by code point, for a binary search

uint32_t FirstCodePoint(const char* utf8) {
    const uint8_t* b = reinterpret_cast<const uint8_t*>(utf8);
    if (b[0] < 0x80) return b[0];
    if (b[0] < 0xE0) return (b[0] & 0x1Fu) << 6 | (b[1] & 0x3Fu);
    if (b[0] < 0xF0) return (b[0] & 0x0Fu) << 12 | (b[1] & 0x3Fu) << 6 | (b[2] & 0x3Fu);
    return (b[0] & 0x07u) << 18 | (b[1] & 0x3Fu) << 12 | (b[2] & 0x3Fu) << 6 | (b[3] & 0x3Fu);
}

int ByCode(const void* a, const void* b) {
    uint32_t x = static_cast<const GlyphCode*>(a)->code, y = static_cast<const GlyphCode*>(b)->code;
    return x < y ? -1 : x > y ? 1 : 0;
}

const bool upperHalfSorted = [] {
    for (int i = 0; i < 128; ++i) upperHalf[i] = {FirstCodePoint(Glyphs[0x80 + i]), static_cast<uint8_t>(0x80 + i)};
    qsort(upperHalf, 128, sizeof upperHalf[0], ByCode);
    return true;
}();
}  // namespace

// Only the upper half: a typed smiley or arrow must not become a control byte (01h, 1Ah) and a
// typed house not DEL, which the line editor takes as Backspace.
uint8_t Cp437FromUnicode(uint32_t code) {
    if (code < 0x80) return static_cast<uint8_t>(code);
    GlyphCode key = {code, 0};
    const void* found = bsearch(&key, upperHalf, 128, sizeof upperHalf[0], ByCode);
    return found ? static_cast<const GlyphCode*>(found)->ch : static_cast<uint8_t>('?');
}

// The decoder of the WHATWG Encoding Standard: each continuation byte is checked against the
// range its lead allows, which rules out overlong forms, surrogates and code points past
// U+10FFFF at the first byte that shows them. A sequence that breaks off counts as one
// character, "?", and the byte that broke it starts afresh.
size_t Utf8Decoder::Feed(uint8_t byte, uint8_t out[2]) {
    size_t n = 0;
    if (needed > 0) {
        if (byte >= lower && byte <= upper) {
            code = code << 6 | (byte & 0x3Fu);
            lower = 0x80, upper = 0xBF;
            if (--needed == 0) out[n++] = Cp437FromUnicode(code);
            return n;
        }
        needed = 0;
        lower = 0x80, upper = 0xBF;
        out[n++] = '?';
    }
    if (byte < 0x80) {
        out[n++] = byte;
    } else if (byte >= 0xC2 && byte <= 0xDF) {
        needed = 1, code = byte & 0x1Fu;
    } else if (byte >= 0xE0 && byte <= 0xEF) {
        needed = 2, code = byte & 0x0Fu;
        if (byte == 0xE0) lower = 0xA0;  // below: an overlong form
        if (byte == 0xED) upper = 0x9F;  // above: a surrogate
    } else if (byte >= 0xF0 && byte <= 0xF4) {
        needed = 3, code = byte & 0x07u;
        if (byte == 0xF0) lower = 0x90;
        if (byte == 0xF4) upper = 0x8F;  // above: past U+10FFFF
    } else {
        out[n++] = '?';  // a stray continuation byte, C0, C1, F5-FF: never a lead
    }
    return n;
}

std::string Cp437Text(const char* text) {
    std::string utf8;
    for (; *text; ++text) utf8 += Glyphs[(uint8_t)*text];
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
        for (int column = 0; column < used; ++column) text += Glyphs[cells[column * 2]];
        text += '\n';
    }
    return text;
}
