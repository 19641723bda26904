// sim_run_test.cpp — running a program on the simulated PC: the exit chain, exit codes, forked
// runs with pristine globals over the shared machine, and the environment and command line as
// DOS hands them over.
#include <gtest/gtest.h>
#include <signal.h>

#include <string>
#include <vector>

#include "platform/host/testbench/testbench.h"
#include "platform/pcports.h"
#include "tests/support/sim_support.h"

namespace {

using SimRunTest = SimTest;

// Each routine below appends its own mark, so the finished string spells the order in which the
// exit chain ran them.
std::string chainLog;
void First() { chainLog += "1"; }
void Second() { chainLog += "2"; }
void Third() { chainLog += "3"; }
// In the third case Third logs "3", then this routine logs "E" and its 42 replaces the program's
// 3. The chain goes on with First instead of starting over, which gives "3E1".
void EndsItself() {
    chainLog += "E";
    ExitProgram(42);  // a routine that fails and ends the program from inside the chain
}

TEST_F(SimRunTest, ExitChainRunsLastFirstOnceOnEveryEnd) {
    struct Case {
        const char* what;
        std::function<void()> program;
        int code;
        std::string log;
    } cases[] = {
        {"return from the program", [] { AtExit(First); AtExit(Second); }, 0, "21"},
        {"ExitProgram", [] { AtExit(First); AtExit(Second); AtExit(Third); ExitProgram(7); }, 7, "321"},
        {"a routine ends the program again",
         [] { AtExit(First); AtExit(EndsItself); AtExit(Third); ExitProgram(3); }, 42, "3E1"},
        {"nothing registered", [] { ExitProgram(255); }, 255, ""},
    };
    for (const Case& c : cases) {
        chainLog.clear();
        // The routines write to the same chainLog that is read below, so the program runs in this
        // process and ExitProgram must come back here as a return value.
        EXPECT_EQ(SimRun(c.program), c.code) << c.what;
        EXPECT_EQ(chainLog, c.log) << c.what;
        // Emptied first, so that a mark logged by the empty program can only come from a routine
        // still registered.
        chainLog.clear();
        EXPECT_EQ(SimRun([] {}), 0);
        EXPECT_EQ(chainLog, "") << c.what << ": the chain is empty after an end";
    }
}

int moduleGlobal = 1;

TEST_F(SimRunTest, ForkedRunKeepsGlobalsButSharesTheMachine) {
    moduleGlobal = 1;
    SimSetCarrier(1, true);
    int code = SimRunForked([] {
        moduleGlobal = 2;
        // The low byte 0x41 is the character and the high byte 0x1E the attribute; offset 0 is
        // cell 1,1 because the cell functions count from one.
        FarWrite16(ColorTextSegment, 0, 0x1E41);  // 'A' on yellow-on-blue in the top left cell
        PortOut(Com1Base, 'z');
        SimTypeKeys("k");
        ExitProgram(9);
    });
    EXPECT_EQ(code, 9);
    EXPECT_EQ(moduleGlobal, 1) << "the child's globals are its own";
    EXPECT_EQ(SimCellChar(1, 1), 'A');
    EXPECT_EQ(SimCellAttr(1, 1), 0x1E);
    EXPECT_EQ(SimLineReceived(1), "z");
    EXPECT_EQ(SimKeysWaiting(), 1u);

    EXPECT_EQ(SimRunForked([] { moduleGlobal = 5; }), 0) << "a return is exit code 0";
    EXPECT_EQ(moduleGlobal, 1);
}

TEST_F(SimRunTest, ForkedRunThatCrashesReportsTheSignal) {
    // Capturing has to begin before the run, or the message about the signal would be missed.
    testing::internal::CaptureStderr();
    int code = SimRunForked([] { raise(SIGSEGV); });
    std::string said = testing::internal::GetCapturedStderr();
    // The negated signal number keeps a crash apart from the exit codes, which are zero or above.
    EXPECT_EQ(code, -SIGSEGV);
    EXPECT_NE(said.find("signal"), std::string::npos) << said;
}

TEST_F(SimRunTest, EnvironmentNamesAreStoredInCapitals) {
    SimSetEnvironment("vORTaLiX", "c:\\bbs");
    SimSetEnvironment("Path", "C:\\DOS");
    char value[16];
    // The result is the value's length without its NUL, and -1 means there is no such variable.
    EXPECT_EQ(EnvironmentValue("VORTALIX", value, sizeof value), 6);
    EXPECT_STREQ(value, "c:\\bbs") << "the value keeps its case";
    EXPECT_EQ(EnvironmentValue("vORTaLiX", value, sizeof value), -1) << "lookups compare exactly";
    EXPECT_EQ(EnvironmentValue("PATH", value, sizeof value), 6);

    SimSetEnvironment("VORTALIX", "d:\\other\\place");  // the same variable to DOS: replaced
    // Room for 8 leaves 7 characters and the NUL, and the result counts what was stored, not the
    // full 14.
    EXPECT_EQ(EnvironmentValue("VORTALIX", value, 8), 7) << "cut to the room, NUL included";
    EXPECT_STREQ(value, "d:\\othe");
    EXPECT_EQ(EnvironmentValue("UNSET", value, sizeof value), -1);
    SimClearEnvironment();
    EXPECT_EQ(EnvironmentValue("PATH", value, sizeof value), -1);
}

TEST_F(SimRunTest, ArgumentsComeFromOneCommandTailSplitAtBlanks) {
    char text[8];
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> seen;
    } cases[] = {
        {{}, {}},
        {{"/N2"}, {"/N2"}},
        {{"/n:3", "extra"}, {"/n:3", "extra"}},
        {{"two words", "\tx"}, {"two", "words", "x"}},  // DOS knows no quoting
        {{"abcdefghij"}, {"abcdefg"}},                   // cut to the room, NUL included
    };
    for (const Case& c : cases) {
        SimSetArguments(c.args);
        ASSERT_EQ(ArgumentCount(), c.seen.size());
        // Arguments are numbered from 1, hence the i + 1.
        for (uint8_t i = 0; i < c.seen.size(); ++i) {
            Argument(static_cast<uint8_t>(i + 1), text, sizeof text);
            EXPECT_EQ(text, c.seen[i]);
        }
        // Asking one past the last also empties the buffer, so text left by the previous argument
        // cannot pass for a new one.
        EXPECT_EQ(Argument(static_cast<uint8_t>(c.seen.size() + 1), text, sizeof text), 0);
        EXPECT_STREQ(text, "");
    }

    // The tail holds 126 characters: what lies beyond never reaches the program.
    SimSetArguments({std::string(120, 'a'), "bcdefgh"});
    // The 120 letters and the separating blank use 121 of the 126, leaving 5 for "bcdefgh". The
    // buffer could hold 7, so this cut comes from the tail and not from the buffer.
    EXPECT_EQ(ArgumentCount(), 2);
    EXPECT_EQ(Argument(2, text, sizeof text), 5);
    EXPECT_STREQ(text, "bcdef");
}

}  // namespace
