// farmemory.cpp — far memory for the DOS build: bytes and words at segment:offset, block
// copies, and the BIOS tick count read as one value.
#include "platform/platform.h"

// Each block loads FS for its one access and gives FS back as it found it, so no segment
// register changes behind the compiler's back (the compiler never uses FS itself). Offsets go
// in 32-bit registers whose upper half is zero, as 32-bit addressing in real mode needs.
uint8_t FarRead8(uint16_t segment, uint16_t offset) {
    uint8_t value;
    asm volatile("pushw %%fs; movw %w1, %%fs; movb %%fs:(%2), %0; popw %%fs" : "=q"(value) : "r"(segment), "r"(uint32_t{offset}) : "memory");
    return value;
}

uint16_t FarRead16(uint16_t segment, uint16_t offset) {
    uint16_t value;
    asm volatile("pushw %%fs; movw %w1, %%fs; movw %%fs:(%2), %0; popw %%fs" : "=r"(value) : "r"(segment), "r"(uint32_t{offset}) : "memory");
    return value;
}

void FarWrite8(uint16_t segment, uint16_t offset, uint8_t value) {
    asm volatile("pushw %%fs; movw %w0, %%fs; movb %2, %%fs:(%1); popw %%fs" : : "r"(segment), "r"(uint32_t{offset}), "q"(value) : "memory");
}


void FarCopyIn(uint16_t segment, uint16_t offset, const void* source, uint16_t bytes) {
    uint32_t si = static_cast<uint16_t>(reinterpret_cast<uintptr_t>(source));
    uint32_t di = offset, cx = bytes;
    // Words first (cells, rows of cells: nearly always whole words), then an odd byte.
    asm volatile("pushw %%es; movw %%ax, %%es; shrw $1, %%cx; rep movsw; adcw %%cx, %%cx; rep movsb; popw %%es"
                 : "+S"(si), "+D"(di), "+c"(cx)
                 : "a"(segment)
                 : "memory", "cc");
}

void FarMove(uint16_t segment, uint16_t toOffset, uint16_t fromOffset, uint16_t bytes) {
    if (bytes == 0 || toOffset == fromOffset) return;
    uint32_t si = fromOffset, di = toOffset, cx = bytes;
    if (toOffset < fromOffset) {
        // Ascending copy: words first (a screen scroll is all whole cells), then an odd byte.
        asm volatile("pushw %%ds; pushw %%es; movw %%ax, %%ds; movw %%ax, %%es;"
                     "shrw $1, %%cx; rep movsw; adcw %%cx, %%cx; rep movsb; popw %%es; popw %%ds"
                     : "+S"(si), "+D"(di), "+c"(cx)
                     : "a"(segment)
                     : "memory", "cc");
    } else {
        si += bytes - 1;
        di += bytes - 1;
        asm volatile("pushw %%ds; pushw %%es; movw %%ax, %%ds; movw %%ax, %%es;"
                     "std; rep movsb; cld; popw %%es; popw %%ds"
                     : "+S"(si), "+D"(di), "+c"(cx)
                     : "a"(segment)
                     : "memory", "cc");
    }
}

uint32_t ReadTickCount() {
    uint32_t ticks;
    // The timer interrupt writes both halves; with interrupts held off they are read together.
    asm volatile("pushfl; cli; pushw %%fs; movw %w1, %%fs; movl %%fs:0x6c, %0; popw %%fs; popfl"
                 : "=r"(ticks)
                 : "r"(BiosDataSegment)
                 : "memory");
    return ticks;
}
