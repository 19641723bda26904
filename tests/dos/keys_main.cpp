// keys_main.cpp — test-only DOS program: stores keys in the BIOS keyboard buffer for the next program.
//
// KEYS arg...: the keys of keynames.h, each stored with INT 16h AH=05h; the BIOS buffer holds
// 15 (use FEEDKEYS for more). Exits 0, 1 when the buffer was full, 2 for an unknown name.
#include "platform/platform.h"
#include "tests/dos/keynames.h"

namespace {
constexpr uint8_t ExitBufferFull = 1;
constexpr uint8_t ExitUnknownName = 2;
bool full = false;

bool StoreKey(uint16_t key) {
    uint16_t ax = 0x0500;
    asm volatile("int $0x16" : "+a"(ax) : "c"(key) : "memory", "cc");
    full = (ax & 0xFF) != 0;  // AL = 1: the buffer is full
    return !full;
}
}  // namespace

void ProgramMain() {
    if (!ForEachArgumentKey(StoreKey)) ExitProgram(ExitUnknownName);
    if (full) ExitProgram(ExitBufferFull);
}
