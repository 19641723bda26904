// bopslate_hangup_test.cpp — the caller goes away at every wait and in the middle of output.
//
// Lost carrier, time used up and inactivity, each at the two questions and inside the line
// editor, and a hang-up while the door is held by XOFF or by CTS: every one must end with exit
// 0, store nothing, leave DOOR.SYS as the BBS wrote it and give the serial link back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/host/testbench/testbench.h"
#include "tests/support/door_support.h"
#include "tests/support/proof_support.h"

namespace {

const std::string Esc = "\x1b[";
const std::string FirstQuestion = "Wanna Add A Line?";
const std::string SecondQuestion = "Wanna be Anonymous?";
// The cursor's last move before the line editor takes the first key: back to column 3.
const std::string AtLineEditor = Esc + "68D" + Esc + "0;37m";

class BopslateHangup : public DoorCallTest {
protected:
    // Exit 0, the wall and DOOR.SYS as they were, the link as the BBS left it.
    void ExpectQuietEnd(int code) {
        EXPECT_EQ(code, 0);
        EXPECT_EQ(ReadWall(), NumberedWall(5));
        EXPECT_EQ(DoorSysNow(), doorSys_);
        ExpectLinkGivenBack();
    }
};

// The waits as a caller reaches them: the keys up to the wait, and what the door last sent.
struct Wait {
    std::string name, keys, waitFor;
};
std::vector<Wait> EveryWait() {
    std::vector<Wait> waits = {{"first question", "", FirstQuestion}, {"second question", "y", SecondQuestion}};
    for (size_t k : {0, 1, 2, 30, 58, 59}) {
        std::string typed(k, 'k');
        waits.push_back({"line editor after " + std::to_string(k), "yn" + typed, k ? typed : AtLineEditor});
    }
    return waits;
}

TEST_F(BopslateHangup, LostCarrierAtEveryWait) {
    for (const auto& w : EveryWait()) {
        SCOPED_TRACE(w.name);
        Begin();
        std::vector<SimCallerStep> steps = {{FirstQuestion, w.keys}};
        steps.push_back({w.keys.empty() ? "" : w.waitFor, "", true});
        Caller(steps);
        ExpectQuietEnd(RunDoor());
        EXPECT_EQ(SimLineReceived(1).back(), '\a');  // the lost-carrier beep, sent as it went
    }
}

TEST_F(BopslateHangup, LostCarrierInTheMiddleOfTheWall) {
    Begin();
    Caller({{"line 2", "", true}});
    ExpectQuietEnd(RunDoor());
    // The door does not notice until it waits, and the wall was sent whole.
    EXPECT_NE(SimLineReceived(1).find(FirstQuestion), std::string::npos);
}

// XOFF stops the output; when the caller then hangs up, the wait for XON must end.
TEST_F(BopslateHangup, HangUpWhileHeldByXoff) {
    Begin();
    Caller({{"line 2", "\x13"}});
    SimCarrierLostAfterReads(1, 2000);  // about 2000 passes of the wait: 110 s, within the limit
    ExpectQuietEnd(RunDoor());
    const std::string sent = SimLineReceived(1);
    // Held until the carrier went, halting on every pass of the wait meanwhile, then the rest
    // went out and the wait for a key saw the carrier gone (its beep is the last byte).
    EXPECT_GE(SimMsrReads(1), 2000u);
    EXPECT_GE(SimSlices().halts, 1500u);
    EXPECT_NE(sent.find(FirstQuestion), std::string::npos);
    EXPECT_EQ(sent.back(), '\a');
}

// CTS off from the first byte: the door must not send, and must not hang when the line goes.
TEST_F(BopslateHangup, HangUpWhileHeldByCts) {
    Begin();
    Caller({});
    SimCarrierLostAfterReads(1, 20000);
    SimSetCts(1, false);
    ExpectQuietEnd(RunDoor());
    EXPECT_GE(SimMsrReads(1), 20000u);
    EXPECT_LE(SimSlices().dosIdle, 2u);  // held in the first send, not waiting for a key
}

// A caller who answers up to a wait and then says nothing more: with one minute left the
// time runs out there, with an hour the inactivity end comes after 300 s of silence.
TEST_F(BopslateHangup, TimeUpAndInactivityAtEveryWait) {
    for (const char* minutes : {"1", "60"}) {
        for (const auto& w : EveryWait()) {
            SCOPED_TRACE(w.name + (minutes[0] == '1' ? ", time up" : ", inactivity"));
            Begin(5, minutes);
            Caller({{FirstQuestion, w.keys}});
            ExpectQuietEnd(RunDoor());
            const std::string sent = SimLineReceived(1);
            EXPECT_NE(sent.find(w.waitFor), std::string::npos);  // it got as far as the wait
            if (minutes[0] == '1') {
                EXPECT_EQ(sent.find('\a'), std::string::npos);  // no inactivity warning: time came first
            } else {
                EXPECT_NE(sent.find('\a'), std::string::npos);  // the warning before the end
                EXPECT_EQ(sent.back(), '\a');
            }
        }
    }
}

}  // namespace
