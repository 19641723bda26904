// farmemory.cpp — far memory on the simulated PC: bytes and words at segment:offset with the
// 8086's wrap-around, block copies, and the BIOS tick count read as one value.
#include <string.h>

#include "platform/host/pcmodel/internal.h"
#include "platform/host/pcmodel/pcmodel.h"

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

void FarCopyIn(uint16_t segment, uint16_t offset, const void* source, uint16_t bytes) {
    SimState& m = Machine();
    const uint8_t* from = static_cast<const uint8_t*>(source);
    if (uint8_t* to = FarNearPointer(segment, offset, bytes))
        memcpy(to, from, bytes);  // a row of blanks after a scroll, the logo: no wrap
    else
        for (uint32_t i = 0; i < bytes; ++i) m.memory[Linear(segment, static_cast<uint16_t>(offset + i))] = from[i];
    NoteActivity();
}

void FarMove(uint16_t segment, uint16_t toOffset, uint16_t fromOffset, uint16_t bytes) {
    SimState& m = Machine();
    uint8_t* to = FarNearPointer(segment, toOffset, bytes);
    uint8_t* from = FarNearPointer(segment, fromOffset, bytes);
    if (to && from) {
        memmove(to, from, bytes);
    } else {  // offsets wrap inside the 64 KiB segment: byte by byte, in the safe direction
        static uint8_t staging[0x10000];
        for (uint32_t i = 0; i < bytes; ++i) staging[i] = m.memory[Linear(segment, static_cast<uint16_t>(fromOffset + i))];
        for (uint32_t i = 0; i < bytes; ++i) m.memory[Linear(segment, static_cast<uint16_t>(toOffset + i))] = staging[i];
    }
    NoteActivity();
}

uint32_t ReadTickCount() {
    InterruptPoint();
    UpdateClock();
    return TickCount();
}
