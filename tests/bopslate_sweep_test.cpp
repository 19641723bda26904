// bopslate_sweep_test.cpp — the door under a fault at every file operation and allocation, in turn.
//
// Each scenario is a remote call that adds a line. The sweep fails operation 1, 2, ... of the
// run until it runs clean, and every end is sorted into one of the ends the door may reach:
//   F  the drop file could not be read: the fatal error screen, exit 99
//   R  the file-failure rule: "Runtime error N at ....", exit N
//   N  the normal end, as without the fault (a fault the door rightly never sees, or one in a
//      step whose failure the rules pass over)
//   D  the normal end with DOOR.SYS not rewritten in full: the rewrite failed (a BEL only)
//   S  the search for BOPSLATE.DAT failed: the door took the wall for missing and seeded it anew
// and the letters must come in the order of the door's steps. With the call log (/L) the log's
// own operations are swept too: a fault there is an N (the log is the one file the door does
// not stop for), and the log holds the call's whole line or nothing, never a part of one.
#include <gtest/gtest.h>

#include <iostream>
#include <regex>
#include <string>
#include <vector>

#include "platform/host/testbench/testbench.h"
#include "tests/support/door_support.h"
#include "tests/support/nodes_support.h"
#include "tests/support/proof_support.h"

namespace {

struct Scenario {
    const char* name;
    bool wallPresent;
    int records;          // of NumberedWall, when present
    std::string ini;      // BOPSLATE.INI, "" for none
    std::string keys;     // the caller's answers and line
    WallLine added;
    bool log = false;     // with /L: BOPSLATE.LOG
};

// The log after a run of the sweep's class: one whole line that says so, or (after a fault in
// the log's own operations, on a normal end) nothing. The line of a stored line is written
// under the wall's lock, before the store lets it go: a fault in the unlock or the close after
// it is a runtime error, with the line in the wall and in the log.
::testing::AssertionResult LogAllowed(const std::string& log, char endClass, const WallLine& added, bool lineStored) {
    const std::string stamp = "\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d node 1 \\| ";
    const std::string stored = "John Doe \\| added a line \\((named|anonymous)\\): " + added.text;
    std::string how;
    switch (endClass) {
        case 'F': how = " \\| fatal: Can't read: c:\\\\bbs\\\\NODE1\\\\DOOR\\.SYS"; break;
        case 'R':  // no name yet while DOOR.SYS is read
            how = "(John Doe)? \\| runtime error \\d+ at \\S+";
            if (lineStored) how = "(" + how + "|" + stored + ")";
            break;
        default:
            if (log.empty()) return ::testing::AssertionSuccess();
            how = stored;
    }
    if (std::regex_match(log, std::regex(stamp + how + "\r\n"))) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "log after a " << endClass << " end: " << testing::PrintToString(log);
}

class BopslateSweep : public DoorTest {
protected:
    void Prepare(const Scenario& s) {
        NextCase();
        SetBbsLineState();
        linkBefore_ = TakeLinkState();
        if (s.wallPresent) PutWall(NumberedWall(s.records));
        if (!s.ini.empty()) WriteHostFile("BOPSLATE.INI", s.ini);
        unlink("BOPSLATE.LOG");
        if (s.log) SimSetArguments({"/N1", "/L"});
        PutDoorSys();
        doorSysBefore_ = DoorSysNow();
        Caller({{"Wanna Add A Line?", s.keys}});
        UseWallMachine(*machine_);
    }

    SweepReport Sweep(const Scenario& s) {
        const std::string before = s.wallPresent ? WallFileBytes(NumberedWall(s.records)) : "";
        const std::string added = RecordBytes(s.added);
        // The rules' writes: seeds for a missing wall, the rotation of a full one, the append.
        std::vector<WallStep> steps;
        uint16_t records = static_cast<uint16_t>(s.wallPresent ? s.records : 4);
        if (!s.wallPresent) steps = CreateSteps();
        std::string shown = ApplySteps(before, steps);
        if (records >= MaxWallLinesShown) {
            auto shift = ShiftSteps(shown, 0, MaxWallLinesShown - 1);
            steps.insert(steps.end(), shift.begin(), shift.end());
            records = MaxWallLinesShown - 1;
        }
        auto append = AppendSteps(records, added);
        steps.insert(steps.end(), append.begin(), append.end());
        const std::string normalWall = ApplySteps(before, steps);

        std::string doorSysClean;
        uint32_t logged = 0;  // faulty runs with a normal end and the call's line in the log
        auto prepare = [&] { Prepare(s); };
        auto run = [] { return SimRunForked([] { ProgramMain(); }); };
        auto classify = [&](const Injection& at, int code) -> char {
            const std::string wall = ReadWallBytes();
            const std::string doorSys = DoorSysNow();
            const LinkState link = TakeLinkState();
            EXPECT_TRUE(link == linkBefore_) << Describe(link) << " instead of " << Describe(linkBefore_);
            if (code == 99) {
                EXPECT_TRUE(ScreenShows("Can't read: ")) << "exit 99 without the drop-file message";
                EXPECT_EQ(wall, before);
                EXPECT_EQ(doorSys, doorSysBefore_);
                return 'F';
            }
            if (code == at.RuleCode() && code != 0) {
                EXPECT_TRUE(RuntimeErrorShown(at.RuleCode())) << "no runtime error shown";
                EXPECT_EQ(doorSys, doorSysBefore_) << "DOOR.SYS changed on an early end";
                EXPECT_TRUE(WallStateAllowed(before, steps, wall, at.kind == Injected::ShortWrite))
                    << "the wall was left in a state no prefix of the writes gives (" << wall.size() << " bytes)";
                // A machine that replaces the wall in one step leaves the old one or the new one.
                if (machine_->replaces && s.wallPresent) {
                    EXPECT_TRUE(wall == before || wall == normalWall) << "a wall between old and new";
                }
                return 'R';
            }
            if (code == 0 && wall == normalWall) {
                // A failed rewrite of DOOR.SYS is reported by one beep and nothing else; without
                // the beep the file must be what a clean run writes.
                // The rewrite goes through DOOR.TMP: a failure leaves DOOR.SYS as the BBS wrote it
                // and no DOOR.TMP, except a rename that fails once the old file is deleted, where
                // DOOR.TMP is the whole new drop file.
                if (!SimSpeakerLog().empty()) {
                    const std::string newFile = ReadHostFile("bbs/node1/DOOR.TMP");
                    bool intact = doorSys == doorSysBefore_ && newFile.empty();
                    bool keptAside = doorSys.empty() && newFile == doorSysClean;
                    EXPECT_TRUE(intact || keptAside) << "DOOR.SYS " << doorSys.size() << " bytes, DOOR.TMP "
                                                     << newFile.size() << " bytes after a failed rewrite";
                    return 'D';
                }
                EXPECT_EQ(doorSys, doorSysClean) << "DOOR.SYS differs from a clean run's and no beep";
                return 'N';
            }
            ADD_FAILURE() << "exit " << code << " with a wall of " << wall.size() << " bytes";
            return 'X';
        };
        auto check = [&](const Injection& at, int code) -> char {
            char endClass = classify(at, code);
            if (s.log) {
                EXPECT_TRUE(LogAllowed(ReadHostFile("BOPSLATE.LOG"), endClass, s.added, ReadWallBytes() == normalWall));
                if (endClass != 'F' && endClass != 'R' && !ReadHostFile("BOPSLATE.LOG").empty()) ++logged;
            }
            return endClass;
        };
        // The clean run first: what a normal end leaves in DOOR.SYS.
        prepare();
        EXPECT_EQ(run(), 0);
        EXPECT_EQ(ReadWallBytes(), normalWall);
        EXPECT_TRUE(SimSpeakerLog().empty()) << "a clean run beeps";
        doorSysClean = DoorSysNow();
        if (s.log) { EXPECT_TRUE(LogAllowed(ReadHostFile("BOPSLATE.LOG"), 'N', s.added, true) && !ReadHostFile("BOPSLATE.LOG").empty()); }
        SweepReport report = SweepInjections(prepare, run, check);
        if (s.log) { EXPECT_GT(logged, 0u) << "no normal end wrote its line"; }
        return report;
    }

    static constexpr uint16_t MaxWallLinesShown = 18;
    const WallMachine* machine_ = &WallMachines[0];
    LinkState linkBefore_{};
    std::string doorSysBefore_;
};

void ExpectOrder(const SweepReport& r, const char* scenario, bool log) {
    // The door's steps: the search for a rewrite an earlier call left unfinished (N: it only
    // helps), drop file, INI search and reading, wall search, wall, drop file again.
    // A failed search ends the door like any failed file operation: it never seeds a wall
    // over the callers' lines, nor runs without the sysop's colours.
    // With the log, its operations (N: it never stops the door) come inside the store, between
    // the append and the unlock.
    // Without SHARE the make of the lock directory is an N: a folder where none can be made
    // means no lock, as doors always went on without SHARE.
    const std::regex fileErrors(log ? "NF+R+N?R+N+R+[ND]+" : "NF+R+N?R+[ND]+");
    // A short read is the end of the wall for the screen (N); under the lock, in a rotation,
    // it is the rule's 100.
    const std::regex reads("N+(R+N+)?");
    const std::regex writes(log ? "N*R+N+[ND]+" : "N*R+[ND]+");  // the seeds or the records, then DOOR.SYS
    const std::regex memory("R+N");    // the drop file's lines are the only allocations
    EXPECT_TRUE(std::regex_match(r.Classes(Injected::FileError), fileErrors)) << r.Classes(Injected::FileError);
    EXPECT_TRUE(std::regex_match(r.Classes(Injected::ShortRead), reads)) << r.Classes(Injected::ShortRead);
    EXPECT_TRUE(std::regex_match(r.Classes(Injected::ShortWrite), writes)) << r.Classes(Injected::ShortWrite);
    EXPECT_TRUE(std::regex_match(r.Classes(Injected::NoMemory), memory)) << r.Classes(Injected::NoMemory);
    std::cout << "[ sweep    ] BOPSLATE " << scenario << ": " << r.fileOperations << " file operations, "
              << r.allocations << " allocations, " << r.points << " injection points\n"
              << "             errors " << r.Classes(Injected::FileError) << "\n             short reads "
              << r.Classes(Injected::ShortRead) << "\n             short writes " << r.Classes(Injected::ShortWrite)
              << "\n             no memory " << r.Classes(Injected::NoMemory) << "\n";
}

TEST_F(BopslateSweep, EveryFaultEndsByTheRulesAndTearsNoRecord) {
    const Scenario scenarios[] = {
        {"new wall", false, 0, "", "ynfirst words\r", {"first words", "John Doe", "John Doe"}},
        {"add to 17", true, 17, "", "ynseventeen plus\r", {"seventeen plus", "John Doe", "John Doe"}},
        {"add to 18", true, 18, "", "ynrotate\r", {"rotate", "John Doe", "John Doe"}},
        {"anonymous, with INI", true, 6, "15\r\n3\r\n", "yyhidden\r", {"hidden", "Anonymous!", "John Doe"}},
        {"with the call log", true, 5, "", "ynlogged\r", {"logged", "John Doe", "John Doe"}, true},
    };
    uint32_t points = 0;
    for (const WallMachine& machine : WallMachines) {
        machine_ = &machine;
        for (const auto& s : scenarios) {
            SCOPED_TRACE(std::string(machine.name) + ": " + s.name);
            SweepReport r = Sweep(s);
            ExpectOrder(r, (std::string(machine.name) + ", " + s.name).c_str(), s.log);
            points += r.points;
        }
    }
    std::cout << "[ sweep    ] BOPSLATE: " << points << " injection points in all\n";
}

}  // namespace
