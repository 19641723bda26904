// bopslate_store_test.cpp — the door's store on a wall that other nodes share, on each machine:
// the lock's answers (none to be had, held then freed, never free, left by a killed node), the
// count taken under the lock, and a termination signal at any moment of the store.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "door/wall.h"
#include "platform/host/devices/devices.h"
#include "platform/host/testbench/testbench.h"
#include "tests/support/door_support.h"
#include "tests/support/nodes_support.h"
#include "tests/support/proof_support.h"

namespace {

const std::string AtFirstQuestion = "\x1b[2A\x1b[20C\x1b[0;32m";
const WallLine Added = {"stored", "John Doe", "John Doe"};

class BopslateStore : public DoorCallTest {
protected:
    void Begin(int records) {
        DoorCallTest::Begin(records);
        Caller({{AtFirstQuestion, "ynstored\r"}});
    }
    // The door's run while another node holds the lock for 450 ms (real time), doing `meanwhile`
    // just before it lets go; the door's exit code.
    int RunWhileOtherNodeHoldsTheLock(OtherNodeLock& other, const std::function<void()>& meanwhile = [] {}) {
        std::thread release([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(450));
            meanwhile();
            other.Release();
        });
        int code = SimRunForked([] {
            SimSetRealTimeWaits(true);  // the other node's hold runs in real time
            ProgramMain();
        });
        release.join();
        return code;
    }
    std::vector<WallLine> Stored(int records) {
        std::vector<WallLine> all = NumberedWall(records);
        if (records >= 18) all.erase(all.begin(), all.begin() + (records - 17));
        all.push_back(Added);
        return all;
    }
};

// No lock to be had at all: no SHARE, and a file named BOPSLATE.LCK (no directory can be made
// where a file has the name). The door stores without a lock, as doors always did on DOS
// without SHARE, at once, and in place (no new wall can go where no directory can).
TEST_F(BopslateStore, WithNoLockToBeHadTheDoorStoresAnyway) {
    for (const WallMachine& machine : WallMachines) {
        SCOPED_TRACE(machine.name);
        Begin(18);
        WriteHostFile(WallLockName, "a file in the lock's place");
        EXPECT_EQ(SimRunForked([&] {
                      UseWallMachine(machine);
                      SimSetLocking(false);
                      ProgramMain();
                  }),
                  0);
        EXPECT_EQ(ReadWall(), Stored(18));
        EXPECT_EQ(SimElapsedMilliseconds(), 0u) << "nothing was waited for";
        EXPECT_EQ(ReadHostFile(WallLockName), "a file in the lock's place");
        unlink(WallLockName);
    }
}

// Another node stores for a while (450 ms): the door tries again every 100 ms, with the BIOS
// wait between tries, and stores once the lock is free, on every machine with its own lock.
TEST_F(BopslateStore, LockHeldThenFreedIsWaitedFor) {
    for (const WallMachine& machine : WallMachines) {
        SCOPED_TRACE(machine.name);
        Begin(18);
        OtherNodeLock other(machine.RegionLocks());
        ASSERT_TRUE(other.Holds());
        UseWallMachine(machine);
        EXPECT_EQ(RunWhileOtherNodeHoldsTheLock(other), 0);
        EXPECT_EQ(ReadWall(), Stored(18));
        EXPECT_GE(SimElapsedMilliseconds(), 100u);   // it waited, at least once
        EXPECT_LT(SimElapsedMilliseconds(), 2000u);  // and not much longer than the other node held it
        EXPECT_FALSE(HostExists(WallLockName)) << "the lock directory went with the store";
        ExpectLinkGivenBack();
    }
}

// The call log's line is written under the wall's lock, in the store and at every other end:
// while another node holds the lock (and writes its own line), the door's line waits, and
// then follows the other node's, both whole.
TEST_F(BopslateStore, CallLogLineWaitsForTheLockAndFollowsTheOtherNodes) {
    struct Case {
        const char* name;
        std::string keys, how;
    } cases[] = {
        {"a line stored", "ynstored\r", "added a line (named): stored"},
        {"declined", "n", "declined"},
    };
    const std::string othersLine = "2026-12-24 12:00 node 2 | Jane Roe | declined\r\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Begin(5);
        SimSetArguments({"/N1", "/L"});
        SimSetDate(2026, 12, 24);
        unlink("BOPSLATE.LOG");
        Caller({{AtFirstQuestion, c.keys}});
        OtherNodeLock other(false);  // Linux: the lock directory
        ASSERT_TRUE(other.Holds());
        std::string logWhileHeld = "not read";
        EXPECT_EQ(RunWhileOtherNodeHoldsTheLock(other, [&] {
                      logWhileHeld = ReadHostFile("BOPSLATE.LOG");
                      WriteHostFile("BOPSLATE.LOG", othersLine);
                  }),
                  0);
        EXPECT_EQ(logWhileHeld, "") << "the door wrote its line while another node held the lock";
        EXPECT_EQ(ReadHostFile("BOPSLATE.LOG"), othersLine + "2026-12-24 12:00 node 1 | John Doe | " + c.how + "\r\n");
        EXPECT_GE(SimElapsedMilliseconds(), 100u);  // it waited, at least once
    }
}

// A lock that never comes free: SHARE's region held by a node that hangs, or a lock directory
// that changes hands all the time (each find-first shows a new holder's time). After 30 s of
// tries the file-failure rule ends the door with DOS's lock violation, nothing stored,
// DOOR.SYS as the BBS wrote it.
TEST_F(BopslateStore, LockNeverFreeEndsByTheFileFailureRuleAfter30Seconds) {
    for (const WallMachine& machine : WallMachines) {
        SCOPED_TRACE(machine.name);
        Begin(18);
        OtherNodeLock other(machine.RegionLocks());
        ASSERT_TRUE(other.Holds());
        EXPECT_EQ(SimRunForked([&] {
                      UseWallMachine(machine);
                      static uint16_t holders = 0;
                      HookFileCalls({nullptr, [](const std::string& name, FoundEntry* entry) {
                                         if (name == WallLockName) entry->time = static_cast<uint16_t>(entry->time + ++holders);
                                     },
                                     nullptr});
                      ProgramMain();
                  }),
                  33);
        EXPECT_TRUE(RuntimeErrorShown(33));
        EXPECT_EQ(ReadWall(), NumberedWall(18));
        EXPECT_EQ(DoorSysNow(), doorSys_);
        EXPECT_EQ(SimElapsedMilliseconds(), 30000u);
        ExpectLinkGivenBack();
    }
}

// A node killed while it held the lock directory left it behind. The door takes it over once
// it has seen it unchanged (or, where its listing hides it, been refused) for 10 s of its own
// waiting, stores, and takes its own away; a guard left by a take-over that was itself killed
// goes after 15 s more. The stale directory's time
// is years away from the door's clock, as another machine's may be: only its sameness counts.
TEST_F(BopslateStore, AStaleLockDirectoryIsTakenOver) {
    struct Case {
        const char* name;
        bool guard;
        bool unseen;      // find-first finds no lock (DOSBox's listing from before it was made)
        uint32_t waited;  // emulated milliseconds
    } cases[] = {
        {"a lock left by a killed node", false, false, 10000},
        {"and a guard left by a killed take-over", true, false, 10000 + 15000 + 100},
        {"a lock this machine cannot see", false, true, 10000},
    };
    for (const WallMachine& machine : WallMachines) {
        if (machine.RegionLocks()) continue;  // SHARE's lock goes with its holder
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(machine.name) + ": " + c.name);
            Begin(18);
            ASSERT_EQ(mkdir(WallLockName, 0755), 0);
            struct timeval old[2] = {{315532800 + 86400 * 40, 0}, {315532800 + 86400 * 40, 0}};  // 1980-02-10
            utimes(WallLockName, old);
            if (c.guard) {
                ASSERT_EQ(mkdir(WallGuardName, 0755), 0);
            }
            EXPECT_EQ(SimRunForked([&] {
                          UseWallMachine(machine);
                          if (c.unseen) HookFileCalls({nullptr, nullptr, [](const std::string& name) { return name == WallLockName; }});
                          ProgramMain();
                      }),
                      0);
            EXPECT_EQ(ReadWall(), Stored(18));
            EXPECT_EQ(SimElapsedMilliseconds(), c.waited);
            EXPECT_FALSE(HostExists(WallLockName));
            EXPECT_FALSE(HostExists(WallGuardName));
        }
    }
}

// Linux with one file handle left for the program: no handle for BOPSLATE.NEW beside the
// open wall, so the store rotates in place, as on DOS, rather than not at all.
TEST_F(BopslateStore, WithNoHandleForANewWallTheStoreGoesInPlace) {
    Begin(18);
    EXPECT_EQ(SimRunForked([] {
                  int next = dup(0);  // the lowest free descriptor: the one the program may open
                  close(next);
                  struct rlimit one = {static_cast<rlim_t>(next + 1), static_cast<rlim_t>(next + 1)};
                  setrlimit(RLIMIT_NOFILE, &one);
                  ProgramMain();
              }),
              0);
    EXPECT_EQ(ReadWall(), Stored(18));
    EXPECT_FALSE(HostExists("BOPSLATE.NEW"));
    EXPECT_FALSE(HostExists(WallLockName));
}

// Two doors that both showed 17 lines: the second counts 18 under the lock and rotates, so the
// wall stays at 18 and the first door's line is in it. (Rotating by the count shown made 19
// records here, and the next add cut the first door's line unseen.) The other node's line goes
// in while the door asks its questions, or while it holds the lock the door waits for: only a
// count taken after the lock is taken sees that one.
TEST_F(BopslateStore, TheCountIsTheFilesAtTheMomentOfTheStore) {
    const WallLine other = {"the other node's", "Jane Roe", "Jane Roe"};
    std::vector<WallLine> want = NumberedWall(17);
    want.erase(want.begin());
    want.push_back(other);
    want.push_back(Added);
    for (const WallMachine& machine : WallMachines) {
        for (bool underTheLock : {false, true}) {
            SCOPED_TRACE(std::string(machine.name) + (underTheLock ? ": under the other node's lock" : ": at the question"));
            Begin(17);
            if (underTheLock) {
                OtherNodeLock holder(machine.RegionLocks());
                ASSERT_TRUE(holder.Holds());
                UseWallMachine(machine);
                EXPECT_EQ(RunWhileOtherNodeHoldsTheLock(holder, [&] { AppendToWall(other); }), 0);
            } else {
                EXPECT_EQ(SimRunForked([&] {
                              UseWallMachine(machine);
                              WhenScreenShows("Wanna Add A Line?", [&] { AppendToWall(other); });
                              ProgramMain();
                          }),
                          0);
            }
            EXPECT_EQ(ReadWall(), want);
        }
    }
}

// A signal before any file operation of the run in turn. SIGTERM (every machine): the door
// dies there, or, inside the store, at its end. SIGKILL, which nothing holds off (Linux, where
// the store writes a new wall and puts it in the old one's place): the door dies right there.
// Either way the wall is as it was or fully stored, never half rotated, and the next door on a
// wall that a killed store left locked takes the lock over and stores.
TEST_F(BopslateStore, ASignalAtAnyMomentNeverLeavesAHalfRotatedWall) {
    struct Case {
        const WallMachine& machine;
        int signal;
    } cases[] = {
        {WallMachines[0], SIGTERM},
        {WallMachines[1], SIGTERM},
        {WallMachines[2], SIGTERM},
        {WallMachines[2], SIGKILL},
    };
    for (const Case& c : cases) {
        const std::string name = std::string(c.machine.name) + (c.signal == SIGKILL ? ", SIGKILL" : ", SIGTERM");
        Begin(18);
        UseWallMachine(c.machine);
        EXPECT_EQ(SimRunForked([] { ProgramMain(); }), 0);
        const uint32_t operations = SimFileOperations();
        const std::string before = WallFileBytes(NumberedWall(18)), after = WallFileBytes(Stored(18));
        std::string ends;
        bool nextTookOver = false;
        for (uint32_t nth = 1; nth <= operations; ++nth) {
            SCOPED_TRACE(name + " before operation " + std::to_string(nth));
            Begin(18);
            UseWallMachine(c.machine);
            int code = SimRunForked([&] {
                HoldTerminationWhileStoring();  // as the host start-up does
                SimSignalAtFileOperation(nth, c.signal);
                ProgramMain();
            });
            EXPECT_EQ(code, -c.signal);
            const std::string wall = ReadWallBytes();
            EXPECT_TRUE(wall == before || wall == after) << wall.size() / 117 << " records, neither before nor after";
            ends += wall == before ? 'b' : wall == after ? 'a' : 'X';
            if (c.signal == SIGKILL && HostExists(WallLockName) && !nextTookOver) {
                // The killed store left its lock: the next caller's door waits 10 s, takes it over.
                nextTookOver = true;
                const std::string left = ReadWallBytes();
                Caller({{AtFirstQuestion, "ynstored\r"}});
                EXPECT_EQ(SimRunForked([] { ProgramMain(); }), 0);
                EXPECT_GE(SimElapsedMilliseconds(), 10000u);
                EXPECT_EQ(ReadWallBytes().substr(ReadWallBytes().size() - 117), RecordBytes(Added));
                EXPECT_FALSE(HostExists(WallLockName));
            }
        }
        // Before the store the door dies at once; from the store's open (SIGTERM) or its
        // replace (SIGKILL) on, the wall is stored.
        EXPECT_TRUE(ends.find("ba") != std::string::npos && ends.find("ab") == std::string::npos) << name << ": " << ends;
        if (c.signal == SIGKILL) {
            EXPECT_TRUE(nextTookOver) << "no kill left the lock held";
        }
        std::cout << "[ signals  ] " << name << " before each of " << operations << " file operations: " << ends << "\n";
    }
}

}  // namespace
