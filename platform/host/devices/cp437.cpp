// cp437.cpp — the PC's character set as UTF-8, for the terminal, for dumps and for a screen as text.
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
