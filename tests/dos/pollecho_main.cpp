// pollecho_main.cpp — test-only DOS program: echoes COM1 by polling until the carrier drops.
//
// POLLECHO: greets the caller with "echo ready" and a line end (the caller's cue to type),
// then sends back every byte it receives on an answered line (PICKUP answers it), with nothing but
// the platform's port access. Exits 0 when the carrier drops, 1 when the line was quiet
// for IdleSeconds (the caller never came or never left).
#include "tests/dos/comline.h"

namespace {
constexpr uint32_t IdleSeconds = 20;
constexpr uint8_t ExitIdle = 1;
}  // namespace

void ProgramMain() {
    for (const char* p = "echo ready\r\n"; *p; ++p) Com1Send(static_cast<uint8_t>(*p));
    uint32_t lastHeard = ReadTickCount();
    while (Com1(RegMsr) & MsrCarrier) {
        if (Com1(RegLsr) & LsrDataReady) {
            Com1Send(Com1(RegData));
            lastHeard = ReadTickCount();
        } else if (TicksPassed(lastHeard, IdleSeconds * TicksPerSecond)) {
            ExitProgram(ExitIdle);
        }
    }
}
