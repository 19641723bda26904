// signals.cpp — the signals that end a program wait while it holds them off (HoldEnds: the
// wall's store), and act right after.
#include <signal.h>

#include "platform/host/devices/devices.h"

namespace {
int stores = 0;         // 1 from the outermost HoldEnds to its ReleaseEnds (the model counts the nesting)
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
