// machine.cpp — the PC itself for the DOS build: ports, interrupt flag, vectors, far memory,
// BIOS video, keyboard, speaker and waits.
#include "platform/dos/dosplatform.h"
#include "platform/pcports.h"
#include "platform/platform.h"

// ---- BIOS and DOS call glove boxes -------------------------------------------------------------
bool Int21(Registers& r) {
    bool carry;
    asm volatile("int $0x21"
                 : "+a"(r.ax), "+b"(r.bx), "+c"(r.cx), "+d"(r.dx), "=@ccc"(carry)
                 :
                 : "memory", "esi", "edi");
    return carry;
}

void Int10(Registers& r) {
    // Some BIOSes lose BP (and DS) in the scroll services.
    asm volatile("pushl %%ebp; pushw %%ds; int $0x10; popw %%ds; popl %%ebp"
                 : "+a"(r.ax), "+b"(r.bx), "+c"(r.cx), "+d"(r.dx)
                 :
                 : "memory", "esi", "edi", "cc");
}

uint16_t CodeSegment() {
    uint16_t cs;
    asm("movw %%cs, %0" : "=r"(cs));
    return cs;
}

// ---- Ports and the interrupt flag ---------------------------------------------------------------
// PortIn, PortOut, InterruptsOff and InterruptsOn are inline (platform_inline.h).

// ---- Vectors -----------------------------------------------------------------------------------
FarAddress GetVector(uint8_t vector) {
    uint16_t ax = static_cast<uint16_t>(0x3500 | vector);
    uint16_t offset, segment;
    // AH=35h answers in ES:BX; ES is put back at once, the compiler relies on ES = DS.
    asm volatile("pushw %%es; int $0x21; movw %%es, %%dx; popw %%es"
                 : "+a"(ax), "=b"(offset), "=d"(segment)
                 :
                 : "memory");
    return FarAddress{offset, segment};
}

namespace {
constexpr uint8_t VectorSlots = 8;  // the programs take 1Bh, 23h, 24h and one serial IRQ
uint8_t takenVector[VectorSlots];
FarAddress takenOriginal[VectorSlots];
uint8_t takenCount = 0;
}  // namespace

void SetVector(uint8_t vector, FarAddress handler) {
    bool known = false;
    for (uint8_t i = 0; i < takenCount; ++i) known = known || takenVector[i] == vector;
    if (!known && takenCount < VectorSlots) {
        takenVector[takenCount] = vector;
        takenOriginal[takenCount] = GetVector(vector);
        ++takenCount;
    }
    uint16_t ax = static_cast<uint16_t>(0x2500 | vector);
    asm volatile("pushw %%ds; movw %%bx, %%ds; int $0x21; popw %%ds"
                 : "+a"(ax)
                 : "b"(handler.segment), "d"(handler.offset)
                 : "memory");
}

void RestoreVectors() {
    while (takenCount > 0) {
        --takenCount;
        uint16_t ax = static_cast<uint16_t>(0x2500 | takenVector[takenCount]);
        FarAddress was = takenOriginal[takenCount];
        asm volatile("pushw %%ds; movw %%bx, %%ds; int $0x21; popw %%ds"
                     : "+a"(ax)
                     : "b"(was.segment), "d"(was.offset)
                     : "memory");
    }
}

extern "C" {
void (*IrqBody)() = nullptr;
}

FarAddress IrqEntry(void (*body)()) {
    IrqBody = body;
    return FarAddress{static_cast<uint16_t>(reinterpret_cast<uintptr_t>(&IrqEntryStub)), CodeSegment()};
}

// ---- Far memory ----------------------------------------------------------------------------------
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

// ---- BIOS video ------------------------------------------------------------------------------------
uint8_t VideoGetMode() {
    Registers r{0x0F00, 0, 0, 0};
    Int10(r);
    return static_cast<uint8_t>(r.ax);
}

void VideoSetMode(uint8_t mode) {
    Registers r{mode, 0, 0, 0};
    Int10(r);
}

void VideoSetCursor(uint8_t column0, uint8_t row0) {
    Registers r{0x0200, 0, 0, static_cast<uint16_t>(row0 << 8 | column0)};  // BH = page 0
    Int10(r);
}

void VideoWriteCell(uint8_t column0, uint8_t row0, uint8_t ch, uint8_t attribute) {
    VideoSetCursor(column0, row0);
    Registers r{static_cast<uint16_t>(0x0900 | ch), attribute, 1, 0};  // page 0, one copy
    Int10(r);
}

void VideoScrollUp(uint8_t right0, uint8_t bottom0, uint8_t attribute) {
    Registers r{0x0601, static_cast<uint16_t>(attribute << 8), 0, static_cast<uint16_t>(bottom0 << 8 | right0)};
    Int10(r);
}

// ---- Keyboard and Ctrl-Break --------------------------------------------------------------------------
bool KeyboardHasKey() {
    uint16_t ax = 0x0100;
    bool none;
    asm volatile("int $0x16" : "+a"(ax), "=@ccz"(none) : : "memory");
    return !none;
}

uint16_t KeyboardReadKey() {
    uint16_t ax = 0x0000;
    asm volatile("int $0x16" : "+a"(ax) : : "memory", "cc");
    return ax;
}

extern "C" {
volatile uint8_t BreakFlag = 0;
}
void ClearBreak() { BreakFlag = 0; }

// ---- Speaker and waits --------------------------------------------------------------------------------
namespace {
constexpr uint32_t MicrosecondsPerTick = 54925;   // 1/18.2065 s
}  // namespace

void SpeakerOn(uint16_t hertz) {
    if (hertz == 0) {
        SpeakerOff();
        return;
    }
    uint32_t divisor = PitClockHertz / hertz;
    if (divisor > 0xFFFF) divisor = 0xFFFF;  // below 19 Hz: the PIT's lowest tone
    PortOut(PitControl, PitChannel2SquareWave);
    PortOut(PitChannel2, static_cast<uint8_t>(divisor));
    PortOut(PitChannel2, static_cast<uint8_t>(divisor >> 8));
    PortOut(SystemPortB, PortIn(SystemPortB) | PortBSpeakerOn);
}

void SpeakerOff() { PortOut(SystemPortB, PortIn(SystemPortB) & ~PortBSpeakerOn); }

namespace {
// INT 15h AH=86h: wait CX:DX microseconds. Carry set: not supported, or a wait already runs.
bool BiosWait(uint32_t microseconds) {
    uint16_t ax = 0x8600;
    uint16_t cx = static_cast<uint16_t>(microseconds >> 16), dx = static_cast<uint16_t>(microseconds);
    bool carry;
    asm volatile("int $0x15" : "+a"(ax), "+c"(cx), "+d"(dx), "=@ccc"(carry) : : "memory");
    return !carry;
}

void WaitTicks(uint32_t microseconds) {
    uint32_t ticks = (microseconds + MicrosecondsPerTick - 1) / MicrosecondsPerTick;
    uint32_t last = ReadTickCount();
    while (ticks > 0) {
        asm volatile("sti; hlt" : : : "memory");  // sleeps until the next interrupt (the timer at the latest)
        uint32_t now = ReadTickCount();
        if (now != last) {
            --ticks;  // one tick passed (also across midnight, when the count falls to 0)
            last = now;
        }
    }
}
}  // namespace

// The BIOS wait counts the real-time clock's 1024 Hz interrupt on a PC, with interrupts open,
// so the serial line and the timer are served meanwhile. Measured in DOSBox 0.74 (cycles fixed
// 20000): a 1000 ms wait lets exactly 18 timer ticks pass, and every call costs about 1 ms
// more than asked (20 waits of 10 ms take 4 ticks), so a wait is one call, not a loop of short
// ones. A BIOS without the service (carry set) gets the tick count, in steps of 55 ms.
void BiosWait(uint16_t milliseconds) {
    uint32_t microseconds = uint32_t{milliseconds} * 1000;
    if (microseconds == 0) return;
    InterruptsOn();
    if (!BiosWait(microseconds)) WaitTicks(microseconds);
}
