// showtext.cpp — text from outside made safe to show: its control bytes as spaces.
#include "common/showtext.h"

void BlankControls(uint8_t* text, uint8_t length) {
    for (uint8_t i = 0; i < length; ++i)
        if (text[i] < FirstShownByte || text[i] == DeleteByte) text[i] = ' ';
}
