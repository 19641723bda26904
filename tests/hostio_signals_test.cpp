// hostio_signals_test.cpp — the signals that end a program (a BBS's SIGTERM or SIGHUP at
// hang-up, a SIGINT) wait while the program stores, then end it at once.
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

// From a lock call to the unlock (or the close) the program is storing: SIGTERM, SIGHUP and
// SIGINT wait until it is done, then end it at once.
TEST_F(HostSignals, TerminationSignalsWaitForTheUnlockOrTheClose) {
    WriteHostFile("w.dat", "wall");
    for (bool locking : {true, false}) {
        for (int sig : {SIGTERM, SIGHUP, SIGINT}) {
            SCOPED_TRACE(std::string(strsignal(sig)) + (locking ? "" : ", no locking"));
            unlink("reached");
            pid_t child = fork();
            if (child == 0) {
                HoldTerminationWhileStoring();
                SimSetLocking(locking);
                uint16_t h = 0;
                if (DosOpen("w.dat", OpenReadWrite | ShareDenyNone, &h) != 0) _exit(90);
                DosLockRegion(h, 0x40000000, 1);
                raise(sig);
                WriteHostFile("reached", "storing went on");  // still here: the signal waits
                if (locking) DosUnlockRegion(h, 0x40000000, 1);
                DosClose(h);
                _exit(0);  // not reached: the signal acts at the unlock or the close
            }
            int status = 0;
            waitpid(child, &status, 0);
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << "status " << status;
            EXPECT_EQ(ReadHostFile("reached"), "storing went on");
        }
    }
}

}  // namespace
