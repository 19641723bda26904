// speaker.cpp — the speaker (PIT channel 2, port 61h) and the BIOS waits for the DOS build.
#include "platform/pcports.h"
#include "platform/platform.h"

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
        WaitForInterrupt();  // the timer's at the latest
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
