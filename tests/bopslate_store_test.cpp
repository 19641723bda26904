// bopslate_store_test.cpp — the door's store on a wall that other nodes share: the lock's
// answers (no locking, held then freed, held past the bound), the count taken under the lock,
// and a termination signal at any moment of the store.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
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
#include "tests/support/proof_support.h"

namespace {

const std::string AtFirstQuestion = "\x1b[2A\x1b[20C\x1b[0;32m";
const WallLine Added = {"stored", "John Doe", "John Doe"};

// Another node's hold on the wall: the same lock the programs take, through a handle of this
// process (an open-file-description lock, so it excludes the door in its child).
class OtherNode {
public:
    OtherNode() {
        fd_ = open("BOPSLATE.DAT", O_RDWR | O_CLOEXEC);
        struct flock lock = {};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        lock.l_start = WallLockOffset;
        lock.l_len = WallLockBytes;
        held_ = fd_ >= 0 && fcntl(fd_, F_OFD_SETLK, &lock) == 0;
    }
    ~OtherNode() { Release(); }
    bool Holds() const { return held_; }
    // Unlocked first: a forked door holds a copy of the handle, which would keep the lock.
    void Release() {
        struct flock unlock = {};
        unlock.l_type = F_UNLCK;
        unlock.l_whence = SEEK_SET;
        unlock.l_start = WallLockOffset;
        unlock.l_len = WallLockBytes;
        if (held_) fcntl(fd_, F_OFD_SETLK, &unlock);
        if (fd_ >= 0) close(fd_);
        fd_ = -1;
        held_ = false;
    }

private:
    int fd_ = -1;
    bool held_ = false;
};

class BopslateStore : public DoorCallTest {
protected:
    void Begin(int records) {
        DoorCallTest::Begin(records);
        Caller({{AtFirstQuestion, "ynstored\r"}});
    }
    // The door's run while another node holds the lock for 450 ms (real time), doing `meanwhile`
    // just before it lets go; the door's exit code.
    int RunWhileOtherNodeHoldsTheLock(OtherNode& other, const std::function<void()>& meanwhile = [] {}) {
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

// DOS without SHARE answers the lock call with 1: the door stores without a lock, as doors
// always did there, even while another node "holds" a lock nobody can see.
TEST_F(BopslateStore, WithoutLockingTheDoorStoresAnyway) {
    Begin(18);
    OtherNode other;
    ASSERT_TRUE(other.Holds());
    EXPECT_EQ(SimRunForked([] {
                  SimSetLocking(false);
                  ProgramMain();
              }),
              0);
    EXPECT_EQ(ReadWall(), Stored(18));
    EXPECT_EQ(SimElapsedMilliseconds(), 0u) << "nothing was waited for";
}

// Another node stores for a while: the door tries again every 100 ms, with the BIOS wait
// between tries, and stores once the lock is free.
TEST_F(BopslateStore, LockHeldThenFreedIsWaitedFor) {
    Begin(18);
    OtherNode other;
    ASSERT_TRUE(other.Holds());
    EXPECT_EQ(RunWhileOtherNodeHoldsTheLock(other), 0);
    EXPECT_EQ(ReadWall(), Stored(18));
    EXPECT_GE(SimElapsedMilliseconds(), 100u);  // it waited, at least once
    EXPECT_LT(SimElapsedMilliseconds(), static_cast<uint32_t>(WallWaitMilliseconds));
    ExpectLinkGivenBack();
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
        OtherNode other;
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

// A lock that stays held: after WallWaitMilliseconds of tries the file-failure rule ends the
// door with DOS's lock violation, nothing stored, DOOR.SYS as the BBS wrote it.
TEST_F(BopslateStore, LockHeldPastTheBoundEndsByTheFileFailureRule) {
    Begin(18);
    OtherNode other;
    ASSERT_TRUE(other.Holds());
    EXPECT_EQ(SimRunForked([] { ProgramMain(); }), 33);
    EXPECT_TRUE(RuntimeErrorShown(33));
    EXPECT_EQ(ReadWall(), NumberedWall(18));
    EXPECT_EQ(DoorSysNow(), doorSys_);
    EXPECT_EQ(SimElapsedMilliseconds(), static_cast<uint32_t>(WallWaitMilliseconds));
    ExpectLinkGivenBack();
}

// Two doors that both showed 17 lines: the second counts 18 under the lock and rotates, so the
// wall stays at 18 and the first door's line is in it. (Rotating by the count shown made 19
// records here, and the next add cut the first door's line unseen.)
TEST_F(BopslateStore, TheCountIsTheFilesAtTheMomentOfTheStore) {
    Begin(17);
    const WallLine other = {"the other node's", "Jane Roe", "Jane Roe"};
    EXPECT_EQ(SimRunForked([&] {
                  WhenScreenShows("Wanna Add A Line?", [&] { AppendToWall(other); });
                  ProgramMain();
              }),
              0);
    std::vector<WallLine> want = NumberedWall(17);
    want.erase(want.begin());
    want.push_back(other);
    want.push_back(Added);
    EXPECT_EQ(ReadWall(), want);
}

// SIGTERM before any file operation of the run in turn: the door dies there, or, inside the
// store, at its end; the wall is either as it was or fully stored, never half rotated.
TEST_F(BopslateStore, TerminationSignalNeverLeavesAHalfRotatedWall) {
    Begin(18);
    EXPECT_EQ(SimRunForked([] { ProgramMain(); }), 0);
    const uint32_t operations = SimFileOperations();
    const std::string before = WallFileBytes(NumberedWall(18)), after = WallFileBytes(Stored(18));
    std::string ends;
    for (uint32_t nth = 1; nth <= operations; ++nth) {
        SCOPED_TRACE("SIGTERM before operation " + std::to_string(nth));
        Begin(18);
        int code = SimRunForked([nth] {
            HoldTerminationWhileStoring();  // as the host start-up does
            SimSignalAtFileOperation(nth, SIGTERM);
            ProgramMain();
        });
        EXPECT_EQ(code, -SIGTERM);
        const std::string wall = ReadWallBytes();
        EXPECT_TRUE(wall == before || wall == after) << wall.size() / 117 << " records, neither before nor after";
        ends += wall == before ? 'b' : wall == after ? 'a' : 'X';
    }
    // Before the store the door dies at once; from the store's open on, the wall is stored.
    EXPECT_TRUE(ends.find("ba") != std::string::npos && ends.find("ab") == std::string::npos) << ends;
    std::cout << "[ signals  ] SIGTERM before each of " << operations << " file operations: " << ends << "\n";
}

}  // namespace
