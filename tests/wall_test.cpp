// wall_test.cpp — BOPSLATE.DAT: record layout, seeds, whole-record count, rotation, append, failures.
#include <gtest/gtest.h>
#include <stddef.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <functional>

#include <string>
#include <vector>

#include "door/wall.h"
#include "platform/host/testbench/testbench.h"
#include "tests/support/door_support.h"
#include "tests/support/sim_support.h"
#include "tools/remove.h"

namespace {

TextView View(const std::string& s) {
    return TextView(reinterpret_cast<const uint8_t*>(s.data()), static_cast<uint8_t>(s.size()));
}

class WallTest : public DoorTest {};

TEST_F(WallTest, RecordLayoutIsTheFilesLayout) {
    EXPECT_EQ(offsetof(WallRecord, LineText), 0u);
    EXPECT_EQ(offsetof(WallRecord, ShownName), 60u);
    EXPECT_EQ(offsetof(WallRecord, AuthorName), 76u);
    EXPECT_EQ(sizeof(WallRecord), 117u);
}

TEST_F(WallTest, CreateWallWritesTheFourSeedsOverAnyOldFile) {
    PutWall(NumberedWall(9));
    EXPECT_EQ(SimRun([] { CreateWall(); }), 0);
    const std::string bytes = ReadWallBytes();
    ASSERT_EQ(bytes.size(), 468u);
    EXPECT_EQ(bytes.substr(0, 22), std::string("\x15Welcome to this wall!"));
    EXPECT_EQ(bytes.substr(60, 8), std::string("\x07QUORViN"));
    EXPECT_EQ(bytes.substr(76, 8), std::string("\x07QUORViN"));
    // "K", four zero digits, "LER", and the ring-A as CP437 byte 8Fh.
    EXPECT_EQ(bytes.substr(234, 41), std::string("\x28Yep, sure does! K0000LER THAN P\x8F" "VEN!? ;)"));
    EXPECT_EQ(ReadWall().back(), (WallLine{"A-doggi-dog!", "Wempel!", "Wempel!"}));
}

// A hidden or system wall is found, so it is never seeded over; a folder or a device by that
// name is found too, and told apart from a file.
TEST_F(WallTest, TheSearchFindsHiddenWallsAndTellsWhatIsNoFile) {
    struct Case {
        const char* what;
        std::function<void()> make;
        WallSearch found;
    } cases[] = {
        {"missing", [] {}, WallMissing},
        {"a file", [] { PutWall(NumberedWall(1)); }, WallIsFile},
        {"hidden", [] { PutWall(NumberedWall(1)); setxattr("BOPSLATE.DAT", "user.DOSATTRIB", "0x2", 3, 0); }, WallIsFile},
        {"system", [] { PutWall(NumberedWall(1)); setxattr("BOPSLATE.DAT", "user.DOSATTRIB", "0x4", 3, 0); }, WallIsFile},
        {"read-only", [] { PutWall(NumberedWall(1)); MakeReadOnly("BOPSLATE.DAT"); }, WallIsFile},
        {"a folder", [] { mkdir("BOPSLATE.DAT", 0755); }, WallNotAFile},
        {"a FIFO", [] { mkfifo("BOPSLATE.DAT", 0644); }, WallNotAFile},
        {"a link to /dev/zero", [] { symlink("/dev/zero", "BOPSLATE.DAT"); }, WallNotAFile},
    };
    for (const Case& c : cases) {
        chmod("BOPSLATE.DAT", 0644);
        unlink("BOPSLATE.DAT");
        rmdir("BOPSLATE.DAT");
        c.make();
        WallSearch found = WallMissing;
        EXPECT_EQ(SimRun([&] { found = FindWall(); }), 0) << c.what;
        EXPECT_EQ(found, c.found) << c.what;
    }
}

TEST_F(WallTest, WallExistsLooksInTheCurrentDirectoryOnly) {
    EXPECT_FALSE(WallExists());
    mkdir("elsewhere", 0755);
    WriteHostFile("elsewhere/BOPSLATE.DAT", WallFileBytes(NumberedWall(1)));
    EXPECT_FALSE(WallExists());
    WriteHostFile("bopslate.dat", "");  // DOS names match in any case; an empty wall is a wall
    EXPECT_TRUE(WallExists());
}

TEST_F(WallTest, RecordCountIsWholeRecordsOnly) {
    struct Case {
        size_t bytes;
        uint16_t records;
    } cases[] = {{0, 0}, {116, 0}, {117, 1}, {118, 1}, {117 * 25 + 116, 25}};
    for (const auto& c : cases) {
        WriteHostFile("BOPSLATE.DAT", std::string(c.bytes, 'x'));
        uint16_t counted = 0xFFFF;
        EXPECT_EQ(SimRun([&] {
                      uint16_t handle = WallOpen();
                      counted = WallRecordCount(handle);
                      WallClose(handle);
                  }),
                  0);
        EXPECT_EQ(counted, c.records) << c.bytes << " bytes";
    }
}

TEST_F(WallTest, AppendCutsNamesAndWritesOverATornTail) {
    WriteHostFile("BOPSLATE.DAT", WallFileBytes(NumberedWall(2)) + std::string(80, 'T'));
    const std::string longName = "A Twenty Char Name!!";  // 20 characters
    EXPECT_EQ(SimRun([&] {
                  uint16_t handle = WallOpen();
                  AppendWallRecord(handle, View(std::string(70, 'L')), View(longName), View(longName));
                  WallClose(handle);
              }),
              0);
    std::vector<WallLine> expected = NumberedWall(2);
    expected.push_back({std::string(59, 'L'), "A Twenty Char N", longName});
    EXPECT_EQ(ReadWall(), expected);
    EXPECT_EQ(ReadWallBytes().size(), 3u * 117);
    EXPECT_EQ(ReadWallBytes().substr(2 * 117 + 60, 16), std::string("\x0F" "A Twenty Char N"));
}

TEST_F(WallTest, RotateDropsTheOldestAndEverythingPast18) {
    for (int n : {18, 25}) {
        PutWall(NumberedWall(n));
        EXPECT_EQ(SimRun([] {
                      uint16_t handle = WallOpen();
                      RotateWall(handle);
                      WallClose(handle);
                  }),
                  0);
        std::vector<WallLine> all = NumberedWall(18);
        EXPECT_EQ(ReadWall(), std::vector<WallLine>(all.begin() + 1, all.end())) << n << " records";
        EXPECT_EQ(ReadWallBytes().size(), 17u * 117);
    }
}

TEST_F(WallTest, RemoveMovesLaterRecordsForward) {
    struct Case {
        int records, line;
    } cases[] = {{18, 1}, {18, 7}, {18, 18}, {1, 1}};
    for (const auto& c : cases) {
        PutWall(NumberedWall(c.records));
        EXPECT_EQ(SimRun([&] {
                      uint16_t handle = WallOpen();
                      RemoveWallRecord(handle, static_cast<uint16_t>(c.line));
                      WallClose(handle);
                  }),
                  0);
        std::vector<WallLine> expected = NumberedWall(c.records);
        expected.erase(expected.begin() + (c.line - 1));
        EXPECT_EQ(ReadWall(), expected) << c.records << " records, line " << c.line;
        EXPECT_EQ(ReadWallBytes().size(), expected.size() * 117);
    }
}

TEST_F(WallTest, AnonymousIsExactlyTheTenCharacters) {
    struct Case {
        std::string shown;
        bool anonymous;
    } cases[] = {{"Anonymous!", true}, {"anonymous!", false}, {"Anonymous", false}, {"Anonymous! ", false}, {"", false}};
    for (const auto& c : cases) {
        WallRecord record{};
        record.ShownName.Assign(View(c.shown));
        EXPECT_EQ(IsAnonymous(record), c.anonymous) << c.shown;
    }
}

TEST_F(WallTest, ReadOnlyWallCannotBeOpenedEvenToRead) {
    PutWall(NumberedWall(3));
    MakeReadOnly("BOPSLATE.DAT");
    EXPECT_EQ(SimRunForked([] { WallOpen(); }), 5);  // forked: the console starts at (1, 1)
    EXPECT_EQ(SimScreenRow(1).substr(0, 32), "Runtime error 5 at BOPSLATE.DAT.");
}

// Every operation is checked, and a failure stops at once: what was already moved stays moved.
TEST_F(WallTest, FailureHalfwayThroughRotationLeavesTheMovesMade) {
    PutWall(NumberedWall(18));
    // The open, then per record a seek, a read, a seek and a write: the 17th is the fourth write.
    SimFailFileOperation(17, SimFault::Error, 29);  // 29: write fault
    EXPECT_EQ(SimRun([] { RotateWall(WallOpen()); }), 29);
    std::vector<WallLine> all = NumberedWall(18), expected = all;
    for (int i = 0; i < 3; ++i) expected[i] = all[i + 1];
    EXPECT_EQ(ReadWall(), expected);
}

// Another node's open (a sharing violation) or lock (a lock violation) is tried again after a
// BIOS wait, with the wait hook run in between; any other answer is the file-failure rule's.
// Without SHARE the lock directory stands in: a make refused while nothing of the name can be
// seen (the holder let go just then, or DOSBox's stale listing hides it) is waited for too; a folder where nothing can be made
// means no lock, as doors always went on without SHARE; a remove that fails is the rule's.
TEST_F(WallTest, BusyAnswersAreTriedAgainOthersEndTheProgram) {
    static int hookRuns;
    struct Case {
        const char* what;
        bool share;
        uint32_t nth;     // the failing operation: 1 the open, 2 the region lock, 3 the make, 4 the remove
        uint16_t error;
        int code;         // the program's exit code
        uint32_t waited;  // emulated milliseconds
    } cases[] = {
        {"open refused by another node's sharing mode", true, 1, 32, 0, WallRetryMilliseconds},
        {"lock held by another node", true, 2, 33, 0, WallRetryMilliseconds},
        {"open fails", true, 1, 5, 5, 0},
        {"lock fails", true, 2, 21, 21, 0},
        {"lock directory refused, then free", false, 3, 5, 0, WallRetryMilliseconds},
        {"no directory can be made", false, 3, 3, 0, 0},
        {"lock directory cannot be removed", false, 4, 21, 21, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SimReset();
        SimMapDrive('C', TempFolder());
        PutWall(NumberedWall(3));
        SimSetReplacing(false);  // DOS
        SimSetLocking(c.share);
        hookRuns = 0;
        SetWallWaitHook([] { ++hookRuns; });
        SimFailFileOperation(c.nth, SimFault::Error, c.error);
        EXPECT_EQ(SimRun([] {
                      uint16_t handle = WallOpen();
                      WallUnlock(handle, WallLock(handle));
                      WallClose(handle);
                  }),
                  c.code);
        EXPECT_EQ(SimElapsedMilliseconds(), c.waited);
        EXPECT_EQ(hookRuns, c.waited ? 1 : 0);
        EXPECT_FALSE(HostExists(WallLockName)) << "every end takes the lock directory away";
    }
    SetWallWaitHook([] {});
}

// Which lock the wall takes on each machine, and that it is gone after the unlock: SHARE's
// region on DOS with SHARE; the lock directory on DOS without it and on Linux (whose store
// replaces the wall, so a region on the old file would guard nothing); no lock and no wait
// where neither can be had (no SHARE, and a file in the lock directory's place).
TEST_F(WallTest, EachMachineTakesItsLock) {
    struct Case {
        const char* what;
        bool share, replaces, fileInTheWay;
        bool locked, directory;
    } cases[] = {
        {"DOS with SHARE", true, false, false, true, false},
        {"DOS without SHARE", false, false, false, true, true},
        {"Linux", true, true, false, true, true},
        {"DOS without SHARE, a file named BOPSLATE.LCK", false, false, true, false, false},
        {"Linux, a file named BOPSLATE.LCK", true, true, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SimReset();
        SimMapDrive('C', TempFolder());
        unlink(WallLockName);
        PutWall(NumberedWall(3));
        if (c.fileInTheWay) WriteHostFile(WallLockName, "");
        SimSetLocking(c.share);
        SimSetReplacing(c.replaces);
        bool locked = !c.locked, directory = !c.directory, directoryThere = false;
        EXPECT_EQ(SimRun([&] {
                      uint16_t handle = WallOpen();
                      locked = WallLock(handle);
                      directory = WallLockIsDirectory();
                      directoryThere = HostExists(WallLockName) && !c.fileInTheWay;
                      WallUnlock(handle, locked);
                      WallClose(handle);
                  }),
                  0);
        EXPECT_EQ(locked, c.locked);
        EXPECT_EQ(directory, c.directory);
        EXPECT_EQ(directoryThere, c.directory);
        EXPECT_EQ(HostExists(WallLockName), c.fileInTheWay) << "the lock directory went with the unlock";
        EXPECT_EQ(SimElapsedMilliseconds(), 0u);
    }
    unlink(WallLockName);
}

// Another node, in a process of its own, beside a program that holds the wall's lock: it
// reads every record (SHARE refuses reads inside a locked region, so the region lies past any
// record), it cannot take the lock (its store would wait), and once the holder has let go it
// can. On each machine with its own lock.
TEST_F(WallTest, ReadersNeverMeetTheLockAndTheUnlockFreesIt) {
    struct Case {
        const char* what;
        bool share, replaces;
    } cases[] = {{"DOS with SHARE", true, false}, {"DOS without SHARE", false, false}, {"Linux", true, true}};
    // The other node's answer: 100 + the error that stopped its reading; else the error of its
    // lock; else (it took the lock and gave it back) 10 + the records it read whole.
    auto otherNode = [](bool region) {
        pid_t child = fork();
        if (child == 0) {
            uint16_t h = 0;
            if (DosOpen(WallFileName, OpenReadWrite | ShareDenyNone, &h) != 0) _exit(90);
            uint16_t got = 0, records = 0;
            WallRecord record;
            uint16_t error = 0;
            while ((error = DosRead(h, &record, WallRecordBytes, &got)) == 0 && got == WallRecordBytes) ++records;
            if (error) _exit(100 + error);
            uint16_t lock = region ? DosLockRegion(h, WallLockOffset, WallLockBytes) : DosMakeDirectory(WallLockName);
            if (lock == 0) region ? DosUnlockRegion(h, WallLockOffset, WallLockBytes) : DosRemoveDirectory(WallLockName);
            _exit(lock ? lock : 10 + records);
        }
        int status = 0;
        waitpid(child, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SimReset();
        SimMapDrive('C', TempFolder());
        PutWall(NumberedWall(3));
        SimSetLocking(c.share);
        SimSetReplacing(c.replaces);
        const bool region = c.share && !c.replaces;
        int whileHeld = -1, afterwards = -1;
        EXPECT_EQ(SimRun([&] {
                      uint16_t handle = WallOpen();
                      bool locked = WallLock(handle);
                      whileHeld = otherNode(region);
                      WallUnlock(handle, locked);
                      afterwards = otherNode(region);
                      WallClose(handle);
                  }),
                  0);
        EXPECT_EQ(whileHeld, region ? 33 : 5) << "the other node read, and then could not lock";
        EXPECT_EQ(afterwards, 13) << "the other node read all three records and took the lock";
    }
}

// The store counts what the file holds under the lock: 17 appends, 18 and more rotate first.
TEST_F(WallTest, StoreRotatesByTheCountInTheFile) {
    for (int n : {0, 17, 18, 25}) {
        PutWall(NumberedWall(n));
        EXPECT_EQ(SimRun([] { StoreWallLine(TextView("new"), TextView("Me"), TextView("Me")); }), 0);
        std::vector<WallLine> expected = NumberedWall(n < 18 ? n : 18);
        if (n >= 18) expected.erase(expected.begin());
        expected.push_back({"new", "Me", "Me"});
        EXPECT_EQ(ReadWall(), expected) << n << " records";
    }
}

// A reader that takes no lock stops at the end of the wall: a torn tail is no record, and a
// short read is the end too, whatever the file holds by now (another node's rotation cut the
// file, and its store grew it again before the reader could look at the size).
TEST_F(WallTest, ReadersStopWhereTheFileWasCut) {
    int whole = -1;
    auto readAll = [&] {
        uint16_t handle = WallOpen();
        WallRecord record;
        whole = 0;
        while (WallReadWhole(handle, record)) ++whole;
        WallClose(handle);
    };
    PutWall(NumberedWall(3));
    EXPECT_EQ(SimRun(readAll), 0);
    EXPECT_EQ(whole, 3);
    WriteHostFile("BOPSLATE.DAT", WallFileBytes(NumberedWall(2)) + std::string(50, 'T'));
    EXPECT_EQ(SimRun(readAll), 0);
    EXPECT_EQ(whole, 2) << "a torn tail is no record";
    PutWall(NumberedWall(3));
    SimFailFileOperation(3, SimFault::ShortRead);  // the open, the first read, the second
    EXPECT_EQ(SimRun(readAll), 0);
    EXPECT_EQ(whole, 1) << "the short read is the end";
}

// A reader under the lock (a rotation, a removal) reads records the file holds: short is 100.
TEST_F(WallTest, ShortReadEndsWithRuntimeError100) {
    PutWall(NumberedWall(2));
    SimFailFileOperation(2, SimFault::ShortRead);  // the open, then the read
    EXPECT_EQ(SimRun([] {
                  uint16_t handle = WallOpen();
                  WallRecord record;
                  WallReadRecord(handle, record);
              }),
              100);
}

}  // namespace
