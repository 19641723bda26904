// feedkeys_main.cpp — test-only DOS program: stays resident and types any number of keys, one per tick.
//
// FEEDKEYS arg...: the keys of keynames.h (up to QueueKeys). It hooks the timer's user
// interrupt 1Ch and ends resident (INT 21h AH=31h); from then on each tick finds the BIOS
// buffer empty puts the next key into it, so the programs that run next read them in order at
// their own pace, however many there are. Exits 0, or 2 for an unknown name, 3 when there are
// more keys than the queue holds. It stays in memory until DOSBox ends.
#include "platform/dos/dosplatform.h"
#include "platform/platform.h"
#include "tests/dos/keynames.h"

namespace {
constexpr uint16_t QueueKeys = 512;
constexpr uint8_t TimerUserVector = 0x1C;  // the BIOS calls it from IRQ 0, 18.2 times a second
constexpr uint8_t ExitUnknownName = 2;
constexpr uint8_t ExitTooMany = 3;
// The BIOS keyboard buffer: head and tail offsets (in segment 40h), and its bounds.
constexpr uint16_t BdaKeyHead = 0x1A, BdaKeyTail = 0x1C, BdaKeyStart = 0x80, BdaKeyEnd = 0x82;
constexpr uint16_t ParagraphBytes = 16;

uint16_t queue[QueueKeys];
uint16_t queued = 0;
volatile uint16_t fed = 0;
bool tooMany = false;

bool Enqueue(uint16_t key) {
    if (queued == QueueKeys) return !(tooMany = true);
    queue[queued++] = key;
    return true;
}

// Runs inside the timer interrupt (interrupts off): one key, only into an empty buffer, so the
// buffer never overflows and the keys keep their order. The BIOS's own 1Ch is a bare IRET, so
// nothing is chained.
void FeedOne() {
    if (fed == queued) return;
    uint16_t head = FarRead16(BiosDataSegment, BdaKeyHead);
    uint16_t tail = FarRead16(BiosDataSegment, BdaKeyTail);
    if (head != tail) return;
    uint16_t next = static_cast<uint16_t>(tail + 2);
    if (next == FarRead16(BiosDataSegment, BdaKeyEnd)) next = FarRead16(BiosDataSegment, BdaKeyStart);
    FarWrite16(BiosDataSegment, tail, queue[fed]);
    FarWrite16(BiosDataSegment, BdaKeyTail, next);
    fed = static_cast<uint16_t>(fed + 1);
}
}  // namespace

void ProgramMain() {
    if (!ForEachArgumentKey(Enqueue)) ExitProgram(ExitUnknownName);
    if (tooMany) ExitProgram(ExitTooMany);
    // The vectors the start-up code took (Ctrl-Break) go back now: a resident program ends
    // without the exit chain.
    RestoreVectors();
    SetVector(TimerUserVector, IrqEntry(FeedOne));
    // Keep the PSP, the code and the data segment up to the end of .bss (the private interrupt
    // stack is in .bss); the main stack at the top of the data segment is not needed any more.
    uint16_t dataSegment;
    asm("movw %%ds, %0" : "=r"(dataSegment));
    uint16_t dataParagraphs = static_cast<uint16_t>((reinterpret_cast<uintptr_t>(__bss_end) + ParagraphBytes - 1) / ParagraphBytes);
    Registers r{0x3100, 0, 0, static_cast<uint16_t>(dataSegment - DosPsp + dataParagraphs)};
    Int21(r);
}
