// startup.cpp — a program's run on the simulated PC and its end: the exit chain, ExitProgram,
// and SimRun, which stands where DOS's EXEC does and takes the exit code back.
#include <stdio.h>

#include "platform/host/pcmodel/internal.h"
#include "platform/host/pcmodel/pcmodel.h"

namespace {
// A program end, thrown by ExitProgram after the exit chain ran; SimRun turns it into the exit code.
struct SimProgramExit {
    uint8_t code;
};

constexpr uint8_t ExitChainSlots = 16;  // as many as the DOS build keeps

void (*exitChain[ExitChainSlots])();
uint8_t exitChainLength = 0;

void NoStoreHook(bool) {}
void (*storeHook)(bool storing) = NoStoreHook;
uint32_t endsHeld = 0;  // HoldEnds calls not yet released
}  // namespace

void StartupReset() {
    exitChainLength = 0;
    storeHook = NoStoreHook;
    endsHeld = 0;
}

void SimSetStoreHook(void (*hook)(bool storing)) { storeHook = hook ? hook : NoStoreHook; }

void HoldEnds() {
    if (endsHeld++ == 0) storeHook(true);
}

void ReleaseEnds() {
    if (endsHeld == 0 || --endsHeld > 0) return;
    storeHook(false);
}

void AtExit(void (*routine)()) {
    if (exitChainLength < ExitChainSlots) exitChain[exitChainLength++] = routine;
    else fprintf(stderr, "simulated PC: the exit chain is full; a routine will not run at the end\n");
}

void ExitProgram(uint8_t code) {
    // Each routine leaves the chain before it runs, so one that ends the program itself runs
    // once, and the rest of the chain still runs in that inner end.
    while (exitChainLength > 0) exitChain[--exitChainLength]();
    throw SimProgramExit{code};
}

int SimRun(const std::function<void()>& fn) {
    Machine();
    try {
        fn();
        ExitProgram(0);  // the start-up code's end of ProgramMain
    } catch (const SimProgramExit& end) {
        return end.code;
    }
}
