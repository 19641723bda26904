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

// Far memory is reached only through a segment register here: no near pointer to it.
inline uint8_t* FarNearPointer(uint16_t, uint16_t, uint16_t) { return nullptr; }
inline void FarStoresMade(uint16_t) {}

inline bool BreakPending() { return BreakFlag != 0; }

// Port I/O and the interrupt flag, a few instructions each: the serial driver polls the UART
// for every byte it sends, so a call around each would cost more than the access itself.
// (platform.h declares them; on this machine they are defined here, inline, for every caller.)
inline uint8_t PortIn(uint16_t port) {
    uint8_t value;
    asm volatile("inb %w1, %b0" : "=a"(value) : "Nd"(port) : "memory");
    return value;
}

inline void PortOut(uint16_t port, uint8_t value) { asm volatile("outb %b0, %w1" : : "a"(value), "Nd"(port) : "memory"); }

inline void InterruptsOff() { asm volatile("cli" : : : "memory"); }
inline void InterruptsOn() { asm volatile("sti" : : : "memory"); }
