// dosservices.cpp — environment, command line, clock, version, multitaskers and the idle call
// for the DOS build.
#include "platform/dos/dosplatform.h"
#include "platform/platform.h"

namespace {
constexpr uint16_t PspEnvironmentSegment = 0x2C;  // word: segment of the environment block
constexpr uint16_t PspTailLength = 0x80;          // byte: length of the command tail
constexpr uint16_t PspTailText = 0x81;            // the tail itself, ended by CR
constexpr uint16_t EnvironmentBytes = 32768;      // DOS never makes the block larger

bool IsSeparator(uint8_t ch) { return ch == ' ' || ch == '\t'; }

// The command tail's byte at 0-based position i, or CR past its end.
uint8_t TailByte(uint8_t i) {
    uint8_t length = FarRead8(DosPsp, PspTailLength);
    if (length > 126) length = 126;
    return i < length ? FarRead8(DosPsp, static_cast<uint16_t>(PspTailText + i)) : '\r';
}

// Position of argument `index` (from 1) in the tail, and its length; false when there is none.
bool FindArgument(uint8_t index, uint8_t* start, uint8_t* length) {
    uint8_t i = 0, found = 0;
    for (;;) {
        while (IsSeparator(TailByte(i))) ++i;
        if (TailByte(i) == '\r') return false;
        uint8_t begin = i;
        while (TailByte(i) != '\r' && !IsSeparator(TailByte(i))) ++i;
        if (++found == index) {
            *start = begin;
            *length = static_cast<uint8_t>(i - begin);
            return true;
        }
    }
}
}  // namespace

int16_t EnvironmentValue(const char* name, char* value, uint16_t capacity) {
    uint16_t segment = FarRead16(DosPsp, PspEnvironmentSegment);
    if (segment == 0) return -1;
    uint16_t at = 0;
    // The block is NAME=value strings, each ended by NUL, with an empty string after the last.
    while (at < EnvironmentBytes && FarRead8(segment, at) != 0) {
        uint16_t i = 0;
        while (name[i] != 0 && FarRead8(segment, static_cast<uint16_t>(at + i)) == static_cast<uint8_t>(name[i])) ++i;
        bool match = name[i] == 0 && FarRead8(segment, static_cast<uint16_t>(at + i)) == '=';
        if (match) {
            uint16_t from = static_cast<uint16_t>(at + i + 1);
            int16_t length = 0;
            while (FarRead8(segment, static_cast<uint16_t>(from + length)) != 0) {
                if (static_cast<uint16_t>(length) + 1 < capacity) value[length] = static_cast<char>(FarRead8(segment, static_cast<uint16_t>(from + length)));
                ++length;
            }
            if (capacity > 0) {
                uint16_t end = static_cast<uint16_t>(length) < capacity ? static_cast<uint16_t>(length) : static_cast<uint16_t>(capacity - 1);
                value[end] = 0;
                length = static_cast<int16_t>(end);
            }
            return length;
        }
        while (at < EnvironmentBytes && FarRead8(segment, at) != 0) ++at;
        ++at;
    }
    return -1;
}

uint8_t ArgumentCount() {
    uint8_t count = 0, start, length;
    while (FindArgument(static_cast<uint8_t>(count + 1), &start, &length)) ++count;
    return count;
}

uint8_t Argument(uint8_t index, char* text, uint8_t capacity) {
    uint8_t start = 0, length = 0;
    if (capacity == 0) return 0;
    if (!FindArgument(index, &start, &length)) length = 0;
    if (length > capacity - 1) length = static_cast<uint8_t>(capacity - 1);
    for (uint8_t i = 0; i < length; ++i) text[i] = static_cast<char>(TailByte(static_cast<uint8_t>(start + i)));
    text[length] = 0;
    return length;
}

void DosTime(uint8_t* hour, uint8_t* minute) {
    Registers r{0x2C00, 0, 0, 0};
    Int21(r);
    *hour = static_cast<uint8_t>(r.cx >> 8);  // CH
    *minute = static_cast<uint8_t>(r.cx);     // CL
}

void DosDate(uint16_t* year, uint8_t* month, uint8_t* day) {
    Registers r{0x2A00, 0, 0, 0};
    Int21(r);
    *year = r.cx;                              // CX
    *month = static_cast<uint8_t>(r.dx >> 8);  // DH
    *day = static_cast<uint8_t>(r.dx);         // DL
}

uint8_t DosMajorVersion() {
    Registers r{0x3000, 0, 0, 0};
    Int21(r);
    return static_cast<uint8_t>(r.ax);  // AL; OS/2 answers 10 or 20 and up
}

uint8_t DesqviewProbe() {
    Registers r{0x2B01, 0, 0x4445, 0x5351};  // "DESQ": the set-date call with an invalid date
    Int21(r);
    return static_cast<uint8_t>(r.ax);
}

uint16_t WindowsProbe() {
    uint16_t ax = 0x160A;
    asm volatile("int $0x2f" : "+a"(ax) : : "memory", "ebx", "ecx", "edx", "esi", "edi", "cc");
    return ax;
}

void ReleaseSliceInt2F() {
    uint16_t ax = 0x1680;
    asm volatile("int $0x2f" : "+a"(ax) : : "memory", "ebx", "ecx", "edx", "esi", "edi", "cc");
}

void ReleaseSliceDesqview() {
    uint16_t ax = 0x1000;
    asm volatile("int $0x15" : "+a"(ax) : : "memory", "ebx", "ecx", "edx", "esi", "edi", "cc");
}

void DosIdle() {
    // INT 28h lets resident programs (print spoolers, network redirectors) run.
    asm volatile("int $0x28" : : : "memory", "eax", "ebx", "ecx", "edx", "esi", "edi", "cc");
}

void WaitForInterrupt() {
    // STI takes effect after the next instruction, so no interrupt can slip in between and
    // leave HLT waiting for the one after it.
    asm volatile("sti; hlt" : : : "memory");
}

// The timer's interrupt wakes the PC 18.2 times a second whatever the wait watches.
void WaitForInterruptWithin(uint32_t) { WaitForInterrupt(); }
