// numbers.h — the one rule that turns text into a number, and numbers back into text.
#pragma once

#include <stdint.h>

#include "common/shortstring.h"

// Spaces, then an optional "+" or "-", then decimal digits or "$" and hex digits (either
// case); nothing may follow. Decimal must fit in signed 32 bits, hex in 32 bits (the sign
// applies to it too). Returns true with the value, or false with the 1-based position of the
// first bad character (1 for an empty text; length + 1 when the text ends too early).
bool TextToNumber(TextView text, int32_t* value, uint8_t* badPosition);

// The decimal text of a signed number: "-" when negative, no spaces, no leading zeros.
ShortString<11> NumberText(int32_t value);

// `count` copies of ch.
ShortString<255> RepeatChar(uint8_t ch, uint8_t count);
