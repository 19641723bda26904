// anonview_sweep_test.cpp — ANONVIEW under a fault at every file operation, in turn.
//
// A reader: whatever fails, the wall is left byte for byte as it was; a short read is the
// end of the wall (E: the list stops there).
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "platform/host/testbench/testbench.h"
#include "tests/support/door_support.h"
#include "tests/support/proof_support.h"

namespace {

class AnonviewSweep : public SimTest {};

TEST_F(AnonviewSweep, EveryFaultEndsByTheRulesAndLeavesTheWall) {
    std::vector<WallLine> lines = NumberedWall(18);
    for (int n : {1, 2, 4, 5, 7, 8, 10, 11, 13, 14, 16, 17})  // 12: the list pauses after the tenth
        lines[n - 1] = {"secret " + std::to_string(n), "Anonymous!", "author " + std::to_string(n)};
    const ToolScenario pause = {"12 anonymous, with the pause", WallFileBytes(lines), {}, " ", {}};
    SweepReport r = SweepTool("ANONVIEW", pause, [] { return SimRunForked([] { ProgramMain(); }); });
    EXPECT_TRUE(std::regex_match(r.Classes(Injected::FileError), std::regex("R+N"))) << r.Classes(Injected::FileError);
    EXPECT_TRUE(std::regex_match(r.Classes(Injected::ShortRead), std::regex("E+N+"))) << r.Classes(Injected::ShortRead);
    EXPECT_TRUE(std::regex_match(r.Classes(Injected::ShortWrite), std::regex("N+"))) << r.Classes(Injected::ShortWrite);
    EXPECT_EQ(SimKeysWaiting(), 0u);  // the clean run past the last operation took the key
    std::cout << "[ sweep    ] ANONVIEW: " << r.points << " injection points in all\n";
}

}  // namespace
