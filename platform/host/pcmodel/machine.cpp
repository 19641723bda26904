// machine.cpp — the simulated PC's core: shared memory, the vector table, the CPU's interrupt
// flag, the master 8259 and the ports, and interrupt delivery at the machine's interrupt points.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>

#include <string>

#include "platform/host/pcmodel/pcmodel.h"
#include "platform/host/pcmodel/internal.h"
#include "platform/pcports.h"

namespace {
constexpr uint16_t SystemControlB = 0x61;  // speaker gate and data, refresh toggles
constexpr uint8_t PicReadIrr = 0x0A;       // OCW3: reads of port 20h give the request register
constexpr uint8_t PicReadIsr = 0x0B;       // OCW3: ... or the in-service register
constexpr uint8_t PicSpecificEoi = 0x60;   // OCW2 with the level in bits 0-2
constexpr uint8_t PicMaskAtBoot = 0xB8;    // a PC after boot: IRQ 3, 4, 5 and 7 masked
constexpr uint32_t ActivityPerScreenHook = 1024;

SimState* CreateMachine() {
    void* at = mmap(nullptr, sizeof(SimState), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (at == MAP_FAILED) {
        perror("simulated PC: mmap");
        abort();
    }
    return static_cast<SimState*>(at);
}

// Made before main (the mapping only; the first use resets it), so that the inline forms of
// the per-character calls always find it.
SimState* state = CreateMachine();
bool machineReset = false;

void SetVectorRaw(uint8_t vector, FarAddress address) {
    uint8_t* at = state->memory + uint32_t{vector} * 4;
    at[0] = static_cast<uint8_t>(address.offset);
    at[1] = static_cast<uint8_t>(address.offset >> 8);
    at[2] = static_cast<uint8_t>(address.segment);
    at[3] = static_cast<uint8_t>(address.segment >> 8);
}

FarAddress VectorRaw(uint8_t vector) {
    const uint8_t* at = state->memory + uint32_t{vector} * 4;
    return FarAddress{static_cast<uint16_t>(at[0] | at[1] << 8), static_cast<uint16_t>(at[2] | at[3] << 8)};
}

void EndOfInterrupt(int level) {  // level < 0: non-specific, the highest-priority one in service
    SimPicState& pic = state->pic;
    ++pic.eoiCount;
    if (level < 0) {
        for (level = 0; level < 8 && !(pic.inService & (1 << level)); ++level) {
        }
        if (level == 8) return;
    }
    pic.inService = static_cast<uint8_t>(pic.inService & ~(1 << level));
}

// Fully nested mode: IRQ 0 has the highest priority, and a level in service holds back itself
// and every lower one until its EOI.
int DeliverableIrq() {
    const SimPicState& pic = state->pic;
    uint8_t requests = static_cast<uint8_t>(pic.armed & pic.level & ~pic.mask);
    for (int n = 0; n < 8; ++n) {
        if (pic.inService & (1 << n)) return -1;
        if (requests & (1 << n)) return n;
    }
    return -1;
}

void Dispatch(int irq) {
    FarAddress handler = VectorRaw(static_cast<uint8_t>(PicVectorBase + irq));
    if (handler == IrqEntryAddress && state->irqBody) {
        state->irqBody();
    } else if (handler.segment == BiosSegment) {
        EndOfInterrupt(-1);  // the BIOS's answer to an interrupt nobody claimed
    } else {
        // A vector into memory where no code of ours is: on a PC this runs whatever is there.
        if (state->strayInterrupts++ == 0)
            fprintf(stderr, "simulated PC: IRQ %d taken through %04X:%04X, where no handler is\n", irq,
                    handler.segment, handler.offset);
    }
}
}  // namespace

SimState& Machine() {
    if (!machineReset) SimReset();
    return *state;
}

uint32_t Linear(uint16_t segment, uint16_t offset) { return (uint32_t{segment} * 16 + offset) & (MemoryBytes - 1); }

void SimReset() {
    machineReset = true;
    memset(state, 0, sizeof(SimState));
    for (int v = 0; v < 256; ++v) SetVectorRaw(static_cast<uint8_t>(v), FarAddress{BiosIretOffset, BiosSegment});
    for (int v = PicVectorBase; v < PicVectorBase + 8; ++v)
        SetVectorRaw(static_cast<uint8_t>(v), FarAddress{BiosIrqOffset, BiosSegment});
    state->pic.mask = PicMaskAtBoot;
    state->interruptsEnabled = true;  // DOS starts a program with IF on
    ResetUarts();
    ResetBios();
    ResetFiles();
    ResetServices();
}

// ---- Memory ------------------------------------------------------------------------------------
uint8_t* SimMemory() { return Machine().memory; }

uint8_t FarRead8(uint16_t segment, uint16_t offset) {
    if (segment == BiosDataSegment && offset >= BdaTickCount && offset < BdaTickCount + 4) UpdateClock();
    return Machine().memory[Linear(segment, offset)];
}

uint16_t FarRead16(uint16_t segment, uint16_t offset) {
    return static_cast<uint16_t>(FarRead8(segment, offset) | FarRead8(segment, static_cast<uint16_t>(offset + 1)) << 8);
}

void FarWrite8(uint16_t segment, uint16_t offset, uint8_t value) {
    Machine().memory[Linear(segment, offset)] = value;
    NoteActivity();
}

uint8_t* SimMemoryBase = state->memory;
const volatile bool* SimBreakFlag = &state->breakFlag;
uint16_t SimVideoStoresLeft = VideoStoresPerScreenHook;
void SimVideoStoresMark() {
    SimVideoStoresLeft = VideoStoresPerScreenHook;
    CallScreenHook(false);
}

void FarCopyIn(uint16_t segment, uint16_t offset, const void* source, uint16_t bytes) {
    SimState& m = Machine();
    const uint8_t* from = static_cast<const uint8_t*>(source);
    uint32_t to = Linear(segment, offset);
    if (uint32_t{offset} + bytes <= 0x10000 && to + bytes <= MemoryBytes)
        memcpy(m.memory + to, from, bytes);  // a row of blanks after a scroll, the logo: no wrap
    else
        for (uint32_t i = 0; i < bytes; ++i) m.memory[Linear(segment, static_cast<uint16_t>(offset + i))] = from[i];
    NoteActivity();
}

void FarMove(uint16_t segment, uint16_t toOffset, uint16_t fromOffset, uint16_t bytes) {
    SimState& m = Machine();
    uint32_t to = Linear(segment, toOffset), from = Linear(segment, fromOffset);
    bool wraps = uint32_t{toOffset} + bytes > 0x10000 || uint32_t{fromOffset} + bytes > 0x10000 ||
                 to + bytes > MemoryBytes || from + bytes > MemoryBytes;
    if (!wraps) {
        memmove(m.memory + to, m.memory + from, bytes);
    } else {  // offsets wrap inside the 64 KiB segment: byte by byte, in the safe direction
        static uint8_t staging[0x10000];
        for (uint32_t i = 0; i < bytes; ++i) staging[i] = m.memory[Linear(segment, static_cast<uint16_t>(fromOffset + i))];
        for (uint32_t i = 0; i < bytes; ++i) m.memory[Linear(segment, static_cast<uint16_t>(toOffset + i))] = staging[i];
    }
    NoteActivity();
}

// ---- Vectors and the interrupt entry --------------------------------------------------------------
FarAddress GetVector(uint8_t vector) {
    Machine();
    return VectorRaw(vector);
}

void SetVector(uint8_t vector, FarAddress handler) {
    Machine();
    SetVectorRaw(vector, handler);
}

FarAddress SimVector(uint8_t vector) { return GetVector(vector); }

FarAddress IrqEntry(void (*body)()) {
    Machine().irqBody = body;
    return IrqEntryAddress;
}

// ---- The CPU's interrupt flag and delivery ------------------------------------------------------
void InterruptsOff() { Machine().interruptsEnabled = false; }

void InterruptsOn() {
    Machine().interruptsEnabled = true;
    InterruptPoint();
}

bool SimInterruptsEnabled() { return Machine().interruptsEnabled; }

void UpdateIrqLines() {
    SimPicState& pic = state->pic;
    uint8_t level = UartIrqLevels();
    uint8_t rising = static_cast<uint8_t>(level & ~pic.level);
    // The edge-sense latch: set by a rising edge, cleared while the input is low, so a
    // request whose line fell before it was acknowledged is withdrawn, as on an 8259A.
    pic.armed = static_cast<uint8_t>((pic.armed | rising) & level);
    pic.level = level;
}

void DeliverInterrupts() {
    SimState& m = *state;
    while (m.interruptsEnabled) {
        int irq = DeliverableIrq();
        if (irq < 0) return;
        m.pic.inService = static_cast<uint8_t>(m.pic.inService | 1 << irq);  // INTA
        m.pic.armed = static_cast<uint8_t>(m.pic.armed & ~(1 << irq));
        m.interruptsEnabled = false;  // the CPU clears IF on the way in
        Dispatch(irq);
        m.interruptsEnabled = true;   // IRET restores the flags of the interrupted code: IF was on
    }
}

void InterruptPoint() {
    Machine();
    LinesStep();
    UpdateIrqLines();
    DeliverInterrupts();
}

void NoteActivity() {
    if (++state->activity % ActivityPerScreenHook == 0) CallScreenHook(false);
}

// ---- Ports ----------------------------------------------------------------------------------------
uint8_t PortIn(uint16_t port) {
    InterruptPoint();
    SimState& m = *state;
    uint8_t value = 0xFF;  // an empty bus reads all ones
    if (UartOwnsPort(port)) value = UartRead(port);
    else if (port == PicCommand) value = m.pic.readInService ? m.pic.inService : static_cast<uint8_t>(m.pic.armed & m.pic.level);
    else if (port == PicMask) value = m.pic.mask;
    else if (port == SystemControlB) value = m.port61;
    UpdateIrqLines();
    DeliverInterrupts();
    NoteActivity();
    return value;
}

void PortOut(uint16_t port, uint8_t value) {
    InterruptPoint();
    SimState& m = *state;
    if (UartOwnsPort(port)) {
        UartWrite(port, value);
    } else if (port == PicCommand) {
        if (value == PicEndOfInterrupt) EndOfInterrupt(-1);
        else if ((value & 0xF8) == PicSpecificEoi) EndOfInterrupt(value & 7);
        else if (value == PicReadIrr) m.pic.readInService = false;
        else if (value == PicReadIsr) m.pic.readInService = true;
    } else if (port == PicMask) {
        m.pic.mask = value;
    } else if (port == SystemControlB) {
        m.port61 = value;
    }
    UpdateIrqLines();
    DeliverInterrupts();
    NoteActivity();
}

uint8_t SimPicMaskValue() { return Machine().pic.mask; }
uint8_t SimPicRequests() { return static_cast<uint8_t>(Machine().pic.armed & state->pic.level); }
uint8_t SimPicInService() { return Machine().pic.inService; }
uint32_t SimEoiCount() { return Machine().pic.eoiCount; }
