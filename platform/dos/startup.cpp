// startup.cpp — the DOS build's program start and end: handlers, constructors, the exit chain.
#include "platform/dos/dosplatform.h"
#include "platform/platform.h"

extern "C" {
uint16_t DosPsp = 0;
extern void (*__init_array_start[])();
extern void (*__init_array_end[])();
[[noreturn]] void PlatformStart(uint16_t psp);
}

namespace {
constexpr uint8_t CtrlBreakVector = 0x1B;
constexpr uint8_t CtrlCVector = 0x23;
constexpr uint8_t CriticalErrorVector = 0x24;

constexpr uint8_t ExitChainSlots = 16;
void (*exitChain[ExitChainSlots])();
uint8_t exitChainLength = 0;

FarAddress Here(void (*stub)()) {
    return FarAddress{static_cast<uint16_t>(reinterpret_cast<uintptr_t>(stub)), CodeSegment()};
}
}  // namespace

void AtExit(void (*routine)()) {
    if (exitChainLength < ExitChainSlots) exitChain[exitChainLength++] = routine;
}

void ExitProgram(uint8_t code) {
    // Each routine leaves the chain before it runs, so one that ends the program itself (a
    // failed write during the cursor sync, say) does not run twice and the rest still run.
    while (exitChainLength > 0) exitChain[--exitChainLength]();
    RestoreVectors();
    Registers r{static_cast<uint16_t>(0x4C00 | code), 0, 0, 0};
    Int21(r);
    for (;;) {
    }
}

void PlatformStart(uint16_t psp) {
    DosPsp = psp;
    HeapInit();
    for (void (**ctor)() = __init_array_start; ctor < __init_array_end; ++ctor) (*ctor)();
    SetVector(CtrlBreakVector, Here(BreakStub));
    SetVector(CtrlCVector, Here(CtrlCStub));
    SetVector(CriticalErrorVector, Here(CriticalErrorStub));
    ProgramMain();
    ExitProgram(0);
}

// Nothing ends a DOS program from outside: Ctrl-Break and Ctrl-C only set the console's flag.
void HoldEnds() {}
void ReleaseEnds() {}
