// ansiscreen_fuzz.cpp — any byte stream into the local ANSI screen: it stays inside its screen.
//
// After every byte the cursor must be inside the window and a sequence that has seen its final
// byte must have put the parser back in Normal; after the whole input no byte of memory
// outside the 80x25 text page may have changed.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "ansiscreen/ansiscreen.h"
#include "console/console.h"
#include "platform/host/testbench/testbench.h"

namespace {
constexpr uint32_t TextPage = 0xB8000;      // colour text memory
constexpr uint32_t TextPageBytes = 80 * 25 * 2;
constexpr uint32_t GuardBytes = 0x8000;     // the rest of the 32 KiB text window, and as much below
constexpr uint8_t Guard = 0xA5;

bool Collecting(AnsiParseState s) { return s >= AfterBracket; }  // the states that gather parameters
bool KeepsCollecting(uint8_t ch) { return (ch >= '0' && ch <= '9') || ch == ';' || ch == '=' || ch == '?'; }
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    SimReset();
    SimSetRealTimeWaits(false);
    uint8_t* memory = SimMemory();
    memset(memory + TextPage - GuardBytes, Guard, GuardBytes);
    memset(memory + TextPage + TextPageBytes, Guard, GuardBytes - TextPageBytes);
    ConsoleStart();
    AnsiReset();
    for (size_t i = 0; i <= size; ++i) {
        AnsiParseState before = ParseState;
        uint8_t ch = i < size ? data[i] : 'x';  // one more byte ends whatever sequence was open
        AnsiWrite(ch);
        if (SimCursorColumn() < 1 || SimCursorColumn() > ScreenWidth || SimCursorRow() < 1 ||
            SimCursorRow() > ScreenHeight)
            abort();  // the cursor left the window
        if (Collecting(before) && !KeepsCollecting(ch) && ParseState != Normal) abort();
    }
    if (ParseState != Normal) abort();
    for (uint32_t a = TextPage - GuardBytes; a < TextPage; ++a)
        if (memory[a] != Guard) abort();  // written below video memory
    for (uint32_t a = TextPage + TextPageBytes; a < TextPage + GuardBytes; ++a)
        if (memory[a] != Guard) abort();  // written past the 80x25 page
    return 0;
}
