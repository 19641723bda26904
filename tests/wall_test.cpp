// wall_test.cpp — BOPSLATE.DAT: record layout, seeds, whole-record count, rotation, append, failures.
#include <gtest/gtest.h>
#include <stddef.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "door/wall.h"
#include "platform/host/testbench/testbench.h"
#include "tests/support/door_support.h"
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
    EXPECT_EQ(SimRun([&] { AppendWallRecord(View(std::string(70, 'L')), View(longName), View(longName)); }), 0);
    std::vector<WallLine> expected = NumberedWall(2);
    expected.push_back({std::string(59, 'L'), "A Twenty Char N", longName});
    EXPECT_EQ(ReadWall(), expected);
    EXPECT_EQ(ReadWallBytes().size(), 3u * 117);
    EXPECT_EQ(ReadWallBytes().substr(2 * 117 + 60, 16), std::string("\x0F" "A Twenty Char N"));
}

TEST_F(WallTest, RotateDropsTheOldestAndEverythingPast18) {
    for (int n : {18, 25}) {
        PutWall(NumberedWall(n));
        EXPECT_EQ(SimRun([] { RotateWall(); }), 0);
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
    EXPECT_EQ(SimRun([] { RotateWall(); }), 29);
    std::vector<WallLine> all = NumberedWall(18), expected = all;
    for (int i = 0; i < 3; ++i) expected[i] = all[i + 1];
    EXPECT_EQ(ReadWall(), expected);
}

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
