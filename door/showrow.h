// showrow.h — one wall line as the door shows it, and the door's two colours from BOPSLATE.INI.
#pragma once

#include <stdint.h>

#include "common/shortstring.h"
#include "door/wall.h"
#include "platform/ascii.h"

constexpr uint8_t NameColumn = 63;  // where every name on the wall starts
constexpr uint8_t LineColumn = 2;   // where every wall line starts (after one space)

// XON and XOFF in a stored text (a line from before the line editor dropped control bytes, or
// one another tool wrote) would start or stop the caller's terminal: each is shown as a space,
// so every column stays where it was. In place, in the copy read from the file (which keeps
// what it holds): a copy of each text, and two compares a byte, cost a slow PC a thousand
// cycles a wall row. XON (11h) and XOFF (13h) are the only bytes that read 13h with bit 1 set.
static_assert((Xon | 2) == Xoff && (Xoff | 2) == Xoff, "XON and XOFF differ in bit 1 alone");
// Four bytes are tested at a time: a byte of the word that is 13h after the OR is 0 after
// the XOR, and the borrow test finds a zero byte in one go (it can mark a byte above a zero
// one as well, never a word without one). A word with a mark is gone through byte by byte.
template <uint8_t N>
void MakeShowable(ShortString<N>& text) {
    constexpr uint32_t EveryByte = 0x01010101;
    uint8_t i = 0;
    for (; i + 4 <= text.Length(); i = static_cast<uint8_t>(i + 4)) {
        uint32_t word;
        __builtin_memcpy(&word, text.text + i, 4);
        const uint32_t zeroIfStop = (word | 2 * EveryByte) ^ (Xoff * EveryByte);
        if (((zeroIfStop - EveryByte) & ~zeroIfStop & (0x80 * EveryByte)) == 0) continue;
        for (uint8_t k = i; k < i + 4; ++k)
            if ((text.text[k] | 2) == Xoff) text.text[k] = ' ';
    }
    for (; i < text.Length(); ++i)
        if ((text.text[i] | 2) == Xoff) text.text[i] = ' ';
}

// One record as a wall row, through the door console: a space, the line in textColor with its
// colour codes taking effect, spaces up to the name column (counted from the stored length,
// codes included), the shown name in nameColor and a line end. The record's texts are made
// showable in place.
void ShowWallRow(WallRecord& record, uint8_t textColor, uint8_t nameColor);

// The first two lines of BOPSLATE.INI, each a number by TextToNumber, their low 8 bits the text
// and the name colour. False (the colours untouched) when a line is missing or no number; a
// failed file operation ends the program through the file-failure rule.
bool ReadIniColors(uint8_t* textColor, uint8_t* nameColor);
extern const char IniFileName[];  // "BOPSLATE.INI"
extern const char IniWhere[];     // the code location that a runtime error names
