// speaker.cpp — the speaker on the simulated PC (port 61h's gate, and a log of the tones for
// the views) and the BIOS wait, which passes in virtual time unless a sysop is watching.
#include <unistd.h>

#include <vector>

#include "platform/pcports.h"
#include "platform/host/pcmodel/internal.h"
#include "platform/host/pcmodel/pcmodel.h"

namespace {

bool realTimeWaits = false;
}  // namespace

void SpeakerReset() { realTimeWaits = false; }

void SpeakerOn(uint16_t hertz) {
    if (hertz == 0) {
        SpeakerOff();
        return;
    }
    SimState& m = Machine();
    m.port61 |= PortBSpeakerOn;
    if (m.toneCount < ToneLogEntries) m.tones[m.toneCount++] = {hertz, m.elapsedMilliseconds};
}

void SpeakerOff() {
    SimState& m = Machine();
    m.port61 &= static_cast<uint8_t>(~PortBSpeakerOn);
    if (m.toneCount < ToneLogEntries) m.tones[m.toneCount++] = {0, m.elapsedMilliseconds};
}

void BiosWait(uint16_t milliseconds) {
    Machine().interruptsEnabled = true;  // the DOS wait runs with interrupts on, as the BIOS leaves them
    Machine().elapsedMilliseconds += milliseconds;
    InterruptPoint();
    if (realTimeWaits) {
        CallScreenHook(true);
        usleep(static_cast<useconds_t>(milliseconds) * 1000);
        InterruptPoint();
    }
}

std::vector<SimTone> SimSpeakerLog() {
    const SimState& m = Machine();
    std::vector<SimTone> log;
    for (uint32_t i = 0; i < m.toneCount; ++i) log.push_back({m.tones[i].hertz, m.tones[i].atMilliseconds});
    return log;
}

uint32_t SimElapsedMilliseconds() { return Machine().elapsedMilliseconds; }

void SimSetRealTimeWaits(bool on) {
    Machine();
    realTimeWaits = on;
}
