// platform_inline.h — the DOS machine's inline forms of the calls made for every character drawn.
#pragma once

#include <stdint.h>

extern volatile uint8_t BreakFlag;  // set by the INT 1Bh handler (stubs.S)

// One store into far memory. FS is loaded for the store and given back as it was found, so no
// segment register changes behind the compiler's back (it never uses FS itself).
inline void FarWrite16(uint16_t segment, uint16_t offset, uint16_t value) {
    asm volatile("pushw %%fs; movw %w0, %%fs; movw %2, %%fs:(%1); popw %%fs"
                 :
                 : "r"(segment), "r"(uint32_t{offset}), "r"(value)
                 : "memory");
}

inline bool BreakPending() { return BreakFlag != 0; }
