// showtext.h — text from outside (a caller's name, a drop-file line) made safe to show: no
// control byte left in it that a terminal or the PC console would act on.
#pragma once

#include <stdint.h>

#include "common/shortstring.h"

constexpr uint8_t FirstShownByte = 32;  // below this every byte is a control (ESC, BEL, CR, ...)
constexpr uint8_t DeleteByte = 127;     // DEL: a control too, though it lies past the letters

// Every control byte (below 32, and DEL) of the `length` bytes at `text` becomes a space in
// place, so that what follows keeps its column and no escape sequence or beep can start.
void BlankControls(uint8_t* text, uint8_t length);

template <uint8_t N>
void BlankControls(ShortString<N>& text) {
    BlankControls(text.text, text.Length());
}
