// sniprow_sweep_test.cpp — SNIPROW under a fault at every file operation, in turn.
//
// A removal stopped part-way leaves the records already moved in place; no record may be
// torn, and no end may be other than the file-failure rule's or the clean one.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "platform/host/testbench/testbench.h"
#include "tests/support/door_support.h"
#include "tests/support/nodes_support.h"
#include "tests/support/proof_support.h"

namespace {

class SniprowSweep : public SimTest {};

TEST_F(SniprowSweep, EveryFaultEndsByTheRulesAndTearsNoRecord) {
    const std::string full = WallFileBytes(NumberedWall(18));
    const std::string only = WallFileBytes(NumberedWall(1));
    const ToolScenario scenarios[] = {
        {"remove the first of 18", full, {"1"}, "y", ShiftSteps(full, 0, 17)},
        {"remove the last of 18", full, {"18"}, "y", ShiftSteps(full, 17, 17)},
        {"remove the only line", only, {"1"}, "y", ShiftSteps(only, 0, 0)},
    };
    uint32_t points = 0;
    for (const WallMachine& machine : WallMachines) {
        for (const auto& s : scenarios) {
            SCOPED_TRACE(std::string(machine.name) + ": " + s.name);
            SweepReport r = SweepTool("SNIPROW", s, [&] {
                return SimRunForked([&] {
                    UseWallMachine(machine);
                    ProgramMain();
                });
            });
            // The search, then the wall's open, reads (a short one in the list is its end: E),
            // the lock (without SHARE its directory's make: N where none can be made), the
            // moves and cut; nothing allocates.
            EXPECT_TRUE(std::regex_match(r.Classes(Injected::FileError), std::regex("R+N?R+N"))) << r.Classes(Injected::FileError);
            EXPECT_TRUE(std::regex_match(r.Classes(Injected::ShortRead), std::regex("E+R+N+"))) << r.Classes(Injected::ShortRead);
            EXPECT_TRUE(std::regex_match(r.Classes(Injected::ShortWrite), std::regex("R*N+"))) << r.Classes(Injected::ShortWrite);
            EXPECT_EQ(r.allocations, 0u);
            points += r.points;
        }
    }
    std::cout << "[ sweep    ] SNIPROW: " << points << " injection points in all\n";
}

}  // namespace
