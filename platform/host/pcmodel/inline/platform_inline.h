// platform_inline.h — the simulated PC's inline forms of the calls made for every character drawn.
#pragma once

#include <stdint.h>

// Set when the machine is made (before main): its 1 MiB and the flag its INT 1Bh sets.
extern uint8_t* SimMemoryBase;
extern const volatile bool* SimBreakFlag;
// Every so many stores, the terminal's chance to redraw while busy. A count down to zero,
// because decrement-and-test is the cheapest check to make on every character drawn.
constexpr uint16_t VideoStoresPerScreenHook = 1024;
extern uint16_t SimVideoStoresLeft;
void SimVideoStoresMark();  // starts the count again

inline void FarWrite16(uint16_t segment, uint16_t offset, uint16_t value) {
    const uint32_t base = uint32_t{segment} * 16;
    const uint32_t linear = base + offset;
    if (offset != 0xFFFF && linear < 0xFFFFF) {
        __builtin_memcpy(SimMemoryBase + linear, &value, 2);  // little-endian, as the PC stores a word
    } else {  // the word straddles the end of the segment or of memory: each byte wraps by itself
        SimMemoryBase[linear & 0xFFFFF] = static_cast<uint8_t>(value);
        SimMemoryBase[(base + static_cast<uint16_t>(offset + 1)) & 0xFFFFF] = static_cast<uint8_t>(value >> 8);
    }
    if (--SimVideoStoresLeft == 0) SimVideoStoresMark();
}

// The machine's memory is the program's: a near pointer into it, unless the bytes wrap at the
// end of the segment or of memory.
inline uint8_t* FarNearPointer(uint16_t segment, uint16_t offset, uint16_t bytes) {
    const uint32_t linear = uint32_t{segment} * 16 + offset;
    if (uint32_t{offset} + bytes > 0x10000 || linear + bytes > 0x100000) return nullptr;
    return SimMemoryBase + linear;
}

// Stores through the near pointer count toward the terminal's redraw as FarWrite16's do.
inline void FarStoresMade(uint16_t words) {
    if (SimVideoStoresLeft > words) {
        SimVideoStoresLeft = static_cast<uint16_t>(SimVideoStoresLeft - words);
    } else {
        SimVideoStoresMark();
    }
}

inline bool BreakPending() { return *SimBreakFlag; }
