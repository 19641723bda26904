// sysop.cpp — the words a program has for the sysop beside the PC screen: kept in the machine's
// state (a test reads them after a forked run) and handed to the host's terminal as they come.
#include <stdio.h>
#include <string.h>

#include <string>

#include "platform/host/pcmodel/internal.h"
#include "platform/host/pcmodel/pcmodel.h"

namespace {
void (*statusHook)(const char*) = nullptr;
void (*troubleHook)(const char*) = nullptr;

void Keep(char* into, const char* text) {
    strncpy(into, text, SysopTextBytes - 1);
    into[SysopTextBytes - 1] = 0;
}
}  // namespace

void SysopReset() {
    SimState& m = Machine();
    m.sysopStatus[0] = m.sysopEnd[0] = m.sysopTroubles[0] = 0;
    statusHook = nullptr;
    troubleHook = nullptr;
}

void SysopStatus(const char* text) {
    SimState& m = Machine();
    if (strncmp(m.sysopStatus, text, SysopTextBytes - 1) == 0) return;  // said already: nothing to redraw
    Keep(m.sysopStatus, text);
    if (statusHook) statusHook(m.sysopStatus);
}

void SysopEnd(const char* text) { Keep(Machine().sysopEnd, text); }

void SysopTrouble(const char* text) {
    SimState& m = Machine();
    size_t used = strlen(m.sysopTroubles);
    snprintf(m.sysopTroubles + used, SysopTextBytes - used, "%s\n", text);
    if (troubleHook) troubleHook(text);
}

std::string SimSysopStatus() { return Machine().sysopStatus; }
std::string SimSysopEnd() { return Machine().sysopEnd; }
std::string SimSysopTroubles() { return Machine().sysopTroubles; }

void SimSetSysopStatusHook(void (*show)(const char* text)) {
    Machine();
    statusHook = show;
}

void SimSetSysopTroubleHook(void (*say)(const char* text)) {
    Machine();
    troubleHook = say;
}
