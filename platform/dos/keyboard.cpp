// keyboard.cpp — the BIOS keyboard (INT 16h) and the Ctrl-Break flag for the DOS build.
#include "platform/dos/dosplatform.h"
#include "platform/platform.h"

bool KeyboardHasKey() {
    uint16_t ax = 0x0100;
    bool none;
    asm volatile("int $0x16" : "+a"(ax), "=@ccz"(none) : : "memory");
    return !none;
}

uint16_t KeyboardReadKey() {
    uint16_t ax = 0x0000;
    asm volatile("int $0x16" : "+a"(ax) : : "memory", "cc");
    return ax;
}

extern "C" {
volatile uint8_t BreakFlag = 0;
}
void ClearBreak() { BreakFlag = 0; }
