// machine.cpp — the simulated PC's state: one shared mapping that holds its memory and
// registers, the interrupt vector table in that memory, and the hook of the host's screen.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>

#include "platform/host/pcmodel/internal.h"
#include "platform/host/pcmodel/pcmodel.h"
#include "platform/pcports.h"

namespace {
constexpr uint32_t ActivityPerScreenHook = 1024;

// Reserved, not filled: a fresh anonymous mapping reads as zeros, and a page takes memory
// only once something touches it. An idle door touches the vector table and the BIOS data
// area (one page), the text pages and the registers: a few dozen KiB of the 1 MiB and more.
SimState* CreateMachine() {
    void* at = mmap(nullptr, sizeof(SimState), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS | MAP_NORESERVE,
                    -1, 0);
    if (at == MAP_FAILED) {
        perror("simulated PC: mmap");
        abort();
    }
    return static_cast<SimState*>(at);
}

// Made before main (the mapping only; SimReset powers it on), so that the inline forms of the
// per-character calls always find it.
SimState* state = CreateMachine();
bool poweredOn = false;  // once on, the machine has been written: a new power-on clears it first
void (*screenHook)(bool) = nullptr;

[[noreturn]] void NotPoweredOn() {
    fprintf(stderr, "simulated PC: used before SimReset powered it on\n");
    abort();
}
}  // namespace

SimState& Machine() {
    if (!poweredOn) NotPoweredOn();
    return *state;
}

uint32_t Linear(uint16_t segment, uint16_t offset) { return (uint32_t{segment} * 16 + offset) & (MemoryBytes - 1); }

void MachineReset() {
    if (poweredOn) memset(state, 0, sizeof(SimState));
    poweredOn = true;
    for (int v = 0; v < 256; ++v) SetVectorAt(static_cast<uint8_t>(v), FarAddress{BiosIretOffset, BiosSegment});
    for (int v = PicVectorBase; v < PicVectorBase + 8; ++v)
        SetVectorAt(static_cast<uint8_t>(v), FarAddress{BiosIrqOffset, BiosSegment});
    state->interruptsEnabled = true;  // DOS starts a program with IF on
    screenHook = nullptr;
}

// ---- The vector table ---------------------------------------------------------------------------
void SetVectorAt(uint8_t vector, FarAddress address) {
    uint8_t* at = state->memory + uint32_t{vector} * 4;
    at[0] = static_cast<uint8_t>(address.offset);
    at[1] = static_cast<uint8_t>(address.offset >> 8);
    at[2] = static_cast<uint8_t>(address.segment);
    at[3] = static_cast<uint8_t>(address.segment >> 8);
}

FarAddress VectorAt(uint8_t vector) {
    const uint8_t* at = state->memory + uint32_t{vector} * 4;
    return FarAddress{static_cast<uint16_t>(at[0] | at[1] << 8), static_cast<uint16_t>(at[2] | at[3] << 8)};
}

// ---- The host's screen ------------------------------------------------------------------------------
void SimSetScreenHook(void (*refresh)(bool idle)) {
    Machine();
    screenHook = refresh;
}

void CallScreenHook(bool idle) {
    if (screenHook) screenHook(idle);
}

void NoteActivity() {
    if (++state->activity % ActivityPerScreenHook == 0) CallScreenHook(false);
}

// The inline forms of platform_inline.h reach memory and the break flag directly.
uint8_t* SimMemoryBase = state->memory;
const volatile bool* SimBreakFlag = &state->breakFlag;
uint16_t SimVideoStoresLeft = VideoStoresPerScreenHook;
void SimVideoStoresMark() {
    SimVideoStoresLeft = VideoStoresPerScreenHook;
    CallScreenHook(false);
}
