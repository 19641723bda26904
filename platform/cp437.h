// cp437.h — the PC's character set against Unicode, and UTF-8 both ways: one table for the programs and the machines.
#pragma once

#include <stdint.h>

// Plain tables and small inline procedures, no platform call: the door converts for a caller
// whose terminal speaks UTF-8 (on DOS, where nothing else would), and the Linux machine draws
// the PC screen on a UTF-8 terminal and converts on its lines. One table serves both, so a
// character is the same glyph wherever it is shown.
//
// Only the bytes outside ASCII's printable range have a table: 20h-7Eh are themselves. The DOS
// door uses the upper half alone (256 bytes of its data segment); the control range's
// pictures are for the Linux renderer and are left out of any program that never names them.

// 80h-FFh: accents, Greek, box drawing, blocks and shades, mathematics. FFh is the no-break
// space (a blank cell that is not 20h).
inline constexpr uint16_t Cp437UpperGlyphs[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80h Çüéâäàåç
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  // 88h êëèïîìÄÅ
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90h ÉæÆôöòûù
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  // 98h ÿÖÜ¢£¥₧ƒ
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0h áíóúñÑªº
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  // A8h ¿⌐¬½¼¡«»
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0h ░▒▓│┤╡╢╖
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  // B8h ╕╣║╗╝╜╛┐
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0h └┴┬├─┼╞╟
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  // C8h ╚╔╩╦╠═╬╧
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0h ╨╤╥╙╘╒╓╫
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  // D8h ╪┘┌█▄▌▐▀
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // E0h αßΓπΣσµτ
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  // E8h ΦΘΩδ∞φε∩
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // F0h ≡±≥≤⌠⌡÷≈
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  // F8h °∙·√ⁿ²■ and the no-break space
};

// 00h-1Fh as video memory shows them: a PC draws a picture for every byte. 00h shows as a
// blank like 20h; it takes the figure space, one column wide and blank, so that a screen shown
// as text still keeps 00h, 20h and FFh apart.
inline constexpr uint16_t Cp437ControlGlyphs[32] = {
    0x2007, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,  // 00h figure space, ☺☻♥♦♣♠•
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,  // 08h ◘○◙♂♀♪♫☼
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,  // 10h ►◄↕‼¶§▬↨
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,  // 18h ↑↓→←∟↔▲▼
};
constexpr uint16_t Cp437HouseGlyph = 0x2302;  // 7Fh ⌂

// The glyph of a byte from 7Fh up: what a line that carries UTF-8 sends for it. DEL is a
// glyph too: a stored text that holds one keeps the columns after it where they were.
constexpr uint16_t Cp437UpperGlyph(uint8_t ch) { return ch < 0x80 ? Cp437HouseGlyph : Cp437UpperGlyphs[ch - 0x80]; }

// The glyph of any byte as video memory shows it.
constexpr uint16_t Cp437Glyph(uint8_t ch) {
    return ch < 0x20 ? Cp437ControlGlyphs[ch] : ch < 0x7F ? ch : Cp437UpperGlyph(ch);
}

// A Unicode character as CP437: itself below 80h, the upper-half byte that shows it, else "?".
// Only the upper half: a typed smiley or arrow must not become a control byte (01h, 1Ah) and a
// typed house not DEL, which the line editor takes as Backspace. A search is quick enough for
// what a caller types, and costs no second table.
inline uint8_t Cp437FromUnicode(uint32_t code) {
    if (code < 0x80) return static_cast<uint8_t>(code);
    for (uint8_t i = 0; i < 128; ++i)
        if (Cp437UpperGlyphs[i] == code) return static_cast<uint8_t>(0x80 + i);
    return '?';
}

// ---- UTF-8 ------------------------------------------------------------------------------------
constexpr uint8_t Utf8MostBytes = 3;  // every CP437 glyph lies below U+10000

// The UTF-8 form of a character below U+10000 into `out`; returns its length, 1 to 3.
constexpr uint8_t Utf8Encode(uint16_t code, uint8_t out[Utf8MostBytes]) {
    if (code < 0x80) {
        out[0] = static_cast<uint8_t>(code);
        return 1;
    }
    if (code < 0x800) {
        out[0] = static_cast<uint8_t>(0xC0 | code >> 6);
        out[1] = static_cast<uint8_t>(0x80 | (code & 0x3F));
        return 2;
    }
    out[0] = static_cast<uint8_t>(0xE0 | code >> 12);
    out[1] = static_cast<uint8_t>(0x80 | (code >> 6 & 0x3F));
    out[2] = static_cast<uint8_t>(0x80 | (code & 0x3F));
    return 3;
}

// What a caller types in UTF-8, as CP437, a byte at a time (one decoder per line).
//
// The decoder of the WHATWG Encoding Standard: each continuation byte is checked against the
// range its lead allows, which rules out overlong forms, surrogates and code points past
// U+10FFFF at the first byte that shows them. A sequence that breaks off counts as one
// character, "?", and the byte that broke it starts afresh. A sequence that never ends (the
// caller stops typing, or hangs up) gives nothing: only a byte can break it.
struct Utf8Decoder {
    uint32_t code = 0;
    uint8_t needed = 0;                  // continuation bytes still to come
    uint8_t lower = 0x80, upper = 0xBF;  // where the next continuation byte must lie

    // What this byte completes, into `out`: nothing yet, a character, or "?" for a sequence
    // that breaks off and then what the byte itself gives. Returns the count (0 to 2).
    uint8_t Feed(uint8_t byte, uint8_t out[2]) {
        uint8_t n = 0;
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
};
