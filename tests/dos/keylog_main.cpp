// keylog_main.cpp — test-only DOS program: writes the keys waiting in the BIOS buffer to a file.
//
// KEYLOG FILE [COUNT]: takes every waiting key (INT 16h), or with COUNT waits for exactly
// that many, and writes each key word as four hex digits and a space, scan code first;
// proves what KEYS and FEEDKEYS stored.
#include "common/numbers.h"
#include "platform/platform.h"

void ProgramMain() {
    char name[80];
    if (ArgumentCount() < 1 || ArgumentCount() > 2) ExitProgram(90);
    Argument(1, name, sizeof name);
    int32_t count = -1;
    if (ArgumentCount() == 2) {
        char text[12];
        uint8_t length = Argument(2, text, sizeof text), bad;
        if (!TextToNumber(TextView(reinterpret_cast<const uint8_t*>(text), length), &count, &bad)) ExitProgram(90);
    }
    uint16_t handle, put;
    if (DosCreate(name, &handle) != 0) ExitProgram(91);
    while (count < 0 ? KeyboardHasKey() : count-- > 0) {
        uint16_t key = KeyboardReadKey();
        char text[5];
        for (uint8_t i = 0; i < 4; ++i) text[i] = "0123456789abcdef"[(key >> (12 - 4 * i)) & 0xF];
        text[4] = ' ';
        DosWrite(handle, text, 5, &put);
    }
    DosClose(handle);
}
