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

inline bool BreakPending() { return *SimBreakFlag; }
