// hostio_signals_test.cpp — the signals that end a program (a BBS's SIGTERM or SIGHUP at
// hang-up, a SIGINT) wait while the program holds them off (HoldEnds), then end it at once.
#include <gtest/gtest.h>
#include <signal.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "platform/host/devices/devices.h"
#include "tests/support/sim_support.h"

namespace {

using HostSignals = SimTest;

// Between HoldEnds and the outermost ReleaseEnds the program does what must not be cut off:
// SIGTERM, SIGHUP and SIGINT wait until it is done, then end it at once. Nested holds count.
TEST_F(HostSignals, TerminationSignalsWaitForTheOutermostRelease) {
    for (int sig : {SIGTERM, SIGHUP, SIGINT}) {
        SCOPED_TRACE(strsignal(sig));
        unlink("reached");
        pid_t child = fork();
        if (child == 0) {
            HoldTerminationWhileStoring();
            HoldEnds();
            HoldEnds();
            raise(sig);
            ReleaseEnds();
            WriteHostFile("reached", "held through the inner release");  // still here: the signal waits
            ReleaseEnds();
            _exit(0);  // not reached: the signal acts at the outer release
        }
        int status = 0;
        waitpid(child, &status, 0);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << "status " << status;
        EXPECT_EQ(ReadHostFile("reached"), "held through the inner release");
    }
}

}  // namespace
