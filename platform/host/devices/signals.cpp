// signals.cpp — the signals that end a program wait while it stores, and act right after.
#include <signal.h>

#include "platform/host/devices/devices.h"

namespace {
int stores = 0;         // stores in progress (a program may hold more than one lock)
sigset_t maskBefore;    // the signal mask the first store found

sigset_t TerminationSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    sigaddset(&set, SIGINT);
    return set;
}

// A signal that came meanwhile is delivered as the mask opens again.
void WhileStoring(bool storing) {
    if (storing) {
        if (stores++ > 0) return;
        sigset_t set = TerminationSignals();
        sigprocmask(SIG_BLOCK, &set, &maskBefore);
    } else {
        if (stores == 0 || --stores > 0) return;
        sigprocmask(SIG_SETMASK, &maskBefore, nullptr);
    }
}
}  // namespace

void HoldTerminationWhileStoring() {
    stores = 0;
    SimSetStoreHook(WhileStoring);
}
