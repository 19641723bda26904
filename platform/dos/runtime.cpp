// runtime.cpp — the few library routines the compiler calls on its own (block copies and
// fills, 64-bit division), for a freestanding 16-bit program without libgcc.
#include <stddef.h>
#include <stdint.h>

// Written with string instructions, so the compiler cannot turn the loops back into calls to
// the very routines being defined. DS = ES = our data segment and DF = 0 everywhere.
extern "C" {
void* memcpy(void* to, const void* from, size_t bytes) {
    void* d = to;
    asm volatile("rep movsb" : "+D"(d), "+S"(from), "+c"(bytes) : : "memory");
    return to;
}

void* memset(void* to, int value, size_t bytes) {
    void* d = to;
    asm volatile("rep stosb" : "+D"(d), "+c"(bytes) : "a"(value) : "memory");
    return to;
}

void* memmove(void* to, const void* from, size_t bytes) {
    if (reinterpret_cast<uintptr_t>(to) <= reinterpret_cast<uintptr_t>(from) || bytes == 0) return memcpy(to, from, bytes);
    void* d = static_cast<uint8_t*>(to) + bytes - 1;
    const void* s = static_cast<const uint8_t*>(from) + bytes - 1;
    asm volatile("std; rep movsb; cld" : "+D"(d), "+S"(s), "+c"(bytes) : : "memory");
    return to;
}

int memcmp(const void* a, const void* b, size_t bytes) {
    const uint8_t* x = static_cast<const uint8_t*>(a);
    const uint8_t* y = static_cast<const uint8_t*>(b);
    for (size_t i = 0; i < bytes; ++i) {
        if (x[i] != y[i]) return x[i] < y[i] ? -1 : 1;
    }
    return 0;
}

size_t strlen(const char* text) {
    size_t n = 0;
    while (text[n] != 0) ++n;
    return n;
}

// Shift-and-subtract long division: 64 steps of 32-bit operations the i386 has natively.
static uint64_t DivideUnsigned(uint64_t n, uint64_t d, uint64_t* remainder) {
    uint64_t q = 0, r = 0;
    for (int bit = 63; bit >= 0; --bit) {
        r = r << 1 | ((n >> bit) & 1);
        if (r >= d) {
            r -= d;
            q |= uint64_t{1} << bit;
        }
    }
    if (remainder) *remainder = r;
    return q;
}

uint64_t __udivdi3(uint64_t n, uint64_t d) { return DivideUnsigned(n, d, nullptr); }
uint64_t __umoddi3(uint64_t n, uint64_t d) {
    uint64_t r;
    DivideUnsigned(n, d, &r);
    return r;
}
int64_t __divdi3(int64_t n, int64_t d) {
    bool negative = (n < 0) != (d < 0);
    uint64_t q = DivideUnsigned(n < 0 ? 0 - uint64_t(n) : uint64_t(n), d < 0 ? 0 - uint64_t(d) : uint64_t(d), nullptr);
    return negative ? -int64_t(q) : int64_t(q);
}
int64_t __moddi3(int64_t n, int64_t d) {
    uint64_t r;
    DivideUnsigned(n < 0 ? 0 - uint64_t(n) : uint64_t(n), d < 0 ? 0 - uint64_t(d) : uint64_t(d), &r);
    return n < 0 ? -int64_t(r) : int64_t(r);
}
}
