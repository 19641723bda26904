// sniprow_tool_test.cpp — SNIPROW end to end on the simulated PC: argument, search, question, removal, screens.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "console/console.h"
#include "platform/host/testbench/testbench.h"
#include "tests/support/tool_support.h"
#include "tools/logo.h"

namespace {

// Runs the SNIPROW tool on the simulated PC and checks the screen, the exit code and the wall
// file's bytes for the ways a run can end. A typical case lays out the wall, queues the key that
// answers the question, runs the tool, then compares the picture it built with the machine's
// screen and the file with the expected records. State lives in the machine and in BOPSLATE.DAT in
// the current directory, so table-driven tests call Again before setting up a case, and a queued
// key must be there before Run. FoundPicture supplies the screen of the cases that reach the
// question.
const std::string Title = "SNIPROW - removes one line from the wall";

using SniprowTest = ToolTest;

// The screen with "Processing BOPSLATE.DAT!" and the line found in row 13.
ScreenPicture FoundPicture(const WallLine& line) {
    // The text must be at most 61 characters, or the padding count, being unsigned, wraps to a
    // huge number. Padded to 61 cells, it ends just before the name in column 62; a full text of
    // 59 leaves two blanks.
    ScreenPicture p = ToolPicture(Title);
    p.Put(30, 4, "Processing BOPSLATE.DAT!", 0x0F);
    p.Put(1, 13, line.text + std::string(61 - line.text.size(), ' '), 0x07).Put(62, 13, line.shown, 0x0F);
    // The question is 17 characters long, so the choice in the other colour starts in column 18.
    p.Put(1, 14, "Delete this line?", 0x0F).Put(18, 14, " [y/N]", 0x07);
    return p;
}

TEST_F(SniprowTest, BadArgumentsGetTheUsageTextAndLeaveTheWall) {
    // 20, -1 and 260 are refused as syntax, while 0 and 19 in LineThatIsNotThere get as far as the
    // wall. Cut to one byte, 260 would come out as 260 - 256 = 4, a line this wall of 18 does
    // have.
    const std::vector<std::vector<std::string>> cases = {{}, {"1", "2"}, {"abc"}, {"5x"}, {"20"}, {"-1"}, {"260"}};
    ScreenPicture usage = ToolPicture(Title);
    usage.Put(30, 4, "No parameters or wrong syntax on command line!", 0x0F);
    usage.Put(30, 5, "Example: SNIPROW 10    <--- Removes line 10", 0x0F);
    for (const auto& args : cases) {
        SCOPED_TRACE(args.empty() ? "no argument" : args[0] + (args.size() > 1 ? " and more" : ""));
        Again();
        PutWall(NumberedWall(18));
        // A waiting y would confirm a removal if the tool reached its question, so the unchanged
        // file below shows that it did not.
        SimTypeKeys("y");
        EXPECT_EQ(Run(args), 0);
        ExpectScreen(usage, 1, 15);
        EXPECT_EQ(ReadWallBytes(), WallFileBytes(NumberedWall(18)));
    }
}

TEST_F(SniprowTest, NoWallFileHere) {
    mkdir("other", 0755);
    WriteHostFile("other/BOPSLATE.DAT", WallFileBytes(NumberedWall(3)));
    EXPECT_EQ(Run({"2"}), 0);
    ScreenPicture p = ToolPicture(Title);
    p.Put(30, 4, "Can't find BOPSLATE.DAT! - Exiting!", 0x0F);
    ExpectScreen(p, 1, 15);
}

TEST_F(SniprowTest, LineThatIsNotThere) {
    struct Case {
        std::string file, arg;
    } cases[] = {
        {WallFileBytes(NumberedWall(18)), "0"},
        {WallFileBytes(NumberedWall(18)), "19"},
        {WallFileBytes(NumberedWall(3)) + std::string(100, 'T'), "4"},  // a torn record is no line
        {"", "1"},  // an empty wall has no lines
    };
    ScreenPicture p = ToolPicture(Title);
    p.Put(30, 4, "Processing BOPSLATE.DAT!", 0x0F);
    p.Put(1, 13, "Can't find the requested line!", 0x0F);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arg);
        Again();
        WriteHostFile("BOPSLATE.DAT", c.file);
        // No key is queued, since this end comes without a question.
        EXPECT_EQ(Run({c.arg}), 0);
        ExpectScreen(p, 1, 14);
        EXPECT_EQ(ReadWallBytes(), c.file);
    }
}

TEST_F(SniprowTest, YesRemovesTheLine) {
    struct Case {
        std::string arg, key;
        int line;  // 1-based
    } cases[] = {{"18", "y", 18}, {"1", "Y", 1}, {"$0A", "y", 10}, {"+7", "y", 7}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arg);
        Again();
        std::vector<WallLine> wall = NumberedWall(18);
        PutWall(wall);
        SimTypeKeys(c.key);
        EXPECT_EQ(Run({c.arg}), 0);
        ScreenPicture p = FoundPicture(wall[c.line - 1]);
        p.Put(1, 15, "Line deleted!", 0x0F);
        ExpectScreen(p, 1, 16);
        wall.erase(wall.begin() + (c.line - 1));
        EXPECT_EQ(ReadWall(), wall);
        // ReadWall ignores an incomplete last record, so the size is checked as well: 17 records
        // of 117 bytes make 1989.
        EXPECT_EQ(ReadWallBytes().size(), 1989u);
    }
}

TEST_F(SniprowTest, AnyOtherKeyKeepsTheFileByteForByte) {
    // The low byte of a key word is the character, the high byte the scan code: 0x316E is n (6Eh).
    // For the arrow and Alt-2 the low byte is 0; it is the high byte of 0x7900 that equals the
    // letter y (79h), and that must not count as a yes.
    struct Case {
        const char* name;
        uint16_t key;  // BIOS key word
    } cases[] = {{"n", 0x316E}, {"Enter", 0x1C0D}, {"Escape", 0x011B}, {"Up arrow", 0x4800},
                 {"Alt-2, whose scan code is a y", 0x7900}};
    // Room bytes that are not zero must survive too.
    std::string file = WallFileBytes(NumberedWall(18));
    for (size_t at = 0; at < file.size(); at += 117) file[at + 50] = '\x5A';
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Again();
        WriteHostFile("BOPSLATE.DAT", file);
        SimPressKey(c.key);
        EXPECT_EQ(Run({"5"}), 0);
        ScreenPicture p = FoundPicture(NumberedWall(18)[4]);
        p.Put(1, 15, "Line not deleted!", 0x0F);
        ExpectScreen(p, 1, 17);
        EXPECT_EQ(ReadWallBytes(), file);
        // The key must have been taken, or it would be left for whatever reads the keyboard next.
        EXPECT_EQ(SimKeysWaiting(), 0u);
    }
}

TEST_F(SniprowTest, NameStandsInColumn62AndCodesShowAsTyped) {
    // The text fills its field, so a length held to 59 gives back exactly these letters. Taken as
    // it stands, 255 would run on through the name and past the end of the 117-byte record.
    std::string damaged = RecordBytes({std::string(59, 'D'), "Damaged", "Damaged"});
    damaged[0] = static_cast<char>(255);  // a length past the field reads as 59
    // The expected author stays empty because FoundPicture draws just the text and the shown name.
    struct Case {
        std::string record;
        WallLine shown;
    } cases[] = {
        {RecordBytes({std::string(59, 'x'), "Full", "Full"}), {std::string(59, 'x'), "Full", ""}},
        {RecordBytes({"", "Empty", "Empty"}), {"", "Empty", ""}},
        {RecordBytes({"~1red ~2green ~3", "Codes", "Codes"}), {"~1red ~2green ~3", "Codes", ""}},
        {damaged, {std::string(59, 'D'), "Damaged", ""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown.shown);
        Again();
        WriteHostFile("BOPSLATE.DAT", c.record);
        SimTypeKeys("n");
        EXPECT_EQ(Run({"1"}), 0);
        // FoundPicture paints the text in 07h throughout, so a code that was obeyed instead of
        // shown would fail the comparison.
        ScreenPicture p = FoundPicture(c.shown);
        p.Put(1, 15, "Line not deleted!", 0x0F);
        ExpectScreen(p, 1, 17);
    }
}

// Where each end leaves the cursor and in which colour DOS goes on writing.
TEST_F(SniprowTest, EveryEndLeavesCursorAndColour) {
    // `row` agrees with the last argument the other tests give ExpectScreen for the same end. The
    // line that is not found is the one end here that leaves 0Fh; the others go back to 07h.
    struct Case {
        const char* name;
        bool wall;
        std::vector<std::string> args;
        std::string key;
        int row, color;
    } cases[] = {
        {"no wall file", false, {"3"}, "y", 15, 0x07},
        {"bad argument", true, {"x"}, "y", 15, 0x07},
        {"line not found", true, {"19"}, "y", 14, 0x0F},
        {"line deleted", true, {"3"}, "y", 16, 0x07},
        {"line not deleted", true, {"3"}, "n", 17, 0x07},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Again();
        // The wall is removed by hand, so that a case with `wall` false does not depend on what an
        // earlier case left in the folder.
        unlink("BOPSLATE.DAT");
        if (c.wall) PutWall(NumberedWall(18));
        SimTypeKeys(c.key);
        EXPECT_EQ(Run(c.args), 0);
        EXPECT_EQ(SimCursorColumn(), 1);
        EXPECT_EQ(SimCursorRow(), c.row);
        EXPECT_EQ(EndColor(), c.color);
    }
}

TEST_F(SniprowTest, RemovingTheOnlyLineLeavesAnEmptyWall) {
    PutWall(NumberedWall(1));
    SimTypeKeys("y");
    EXPECT_EQ(Run({"1"}), 0);
    EXPECT_EQ(ReadWallBytes(), "");
    Again();
    EXPECT_EQ(Run({"1"}), 0);  // and the next run finds no line in it
    // This message tells an empty file from a missing one, which would give "Can't find
    // BOPSLATE.DAT!" in row 4 instead.
    EXPECT_EQ(SimScreenRow(13).substr(0, 30), "Can't find the requested line!");
}

TEST_F(SniprowTest, ReadOnlyWallEndsWithAccessDenied) {
    PutWall(NumberedWall(3));
    MakeReadOnly("BOPSLATE.DAT");
    SimTypeKeys("y");
    // The runtime error number is also the exit code. Its message stands in row 13, where the line
    // would be shown, so the run fails after the search and before the question.
    EXPECT_EQ(Run({"2"}), 5);
    EXPECT_EQ(SimScreenRow(4).substr(29, 24), "Processing BOPSLATE.DAT!");
    EXPECT_EQ(SimScreenRow(13).substr(0, 32), "Runtime error 5 at BOPSLATE.DAT.");
    EXPECT_EQ(ReadWall(), NumberedWall(3));
}

// While the sysop reads the line, a door on another node stores one. The removal takes the
// record that was shown, wherever the door's rotation moved it, and says so when it is gone.
// (By position it removed the line after the shown one, or the door's brand-new line.) The
// whole record is the shown one's, not its text: another author's line of the same text just
// below is where the shown line was before the rotation, and stays.
TEST_F(SniprowTest, RemovesTheLineItShowedThoughADoorStoredMeanwhile) {
    const WallLine stored = {"a door's new line", "Jane Roe", "Jane Roe"};
    auto after = [&](std::vector<WallLine> wall) {  // the wall once the door has stored
        size_t records = wall.size();
        if (records >= 18) wall.erase(wall.begin());
        wall.push_back(stored);
        return wall;
    };
    struct Case {
        const char* name;
        int records;
        std::string arg;
        bool gone;
        bool twinBelow = false;  // line arg+1 has the shown line's text, by another author
    } cases[] = {
        {"rotated: the line moved up one", 18, "5", false},
        {"rotated: the last line", 18, "18", false},
        {"appended: the line stayed", 17, "17", false},
        {"rotated out: line 1 is gone", 18, "1", true},
        {"rotated: the same text by another author below", 18, "5", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Again();
        std::vector<WallLine> wall = NumberedWall(c.records);
        if (c.twinBelow) wall[std::stoi(c.arg)] = {wall[std::stoi(c.arg) - 1].text, "Jane Roe", "Jane Roe"};
        PutWall(wall);
        const WallLine shown = wall[std::stoi(c.arg) - 1];
        SimSetArguments({c.arg});
        const std::vector<WallLine> stored18 = after(wall);
        EXPECT_EQ(SimRunForked([&] {
                      WhenScreenShows("Delete this line?", [&] { PutWall(stored18); }, 0x1579);  // then "y"
                      ProgramMain();
                  }),
                  0);
        std::vector<WallLine> want = stored18;
        if (!c.gone) want.erase(std::find(want.begin(), want.end(), shown));
        EXPECT_EQ(ReadWall(), want);
        EXPECT_EQ(SimScreenRow(13).substr(0, shown.text.size()), shown.text);
        EXPECT_EQ(SimScreenRow(15).substr(0, 52), c.gone ? "Line gone from the wall meanwhile - nothing deleted!"
                                                         : "Line deleted!" + std::string(39, ' '));
    }
}

// A damaged wall past 65535 records loses the one record removed, not everything past 65534.
TEST_F(SniprowTest, RemovalFromAHugeWallCutsOnlyTheOneRecord) {
    // This count does not fit in 16 bits: cut to a word it would read 65540 - 65536 = 4.
    constexpr int Records = 65540;
    std::vector<WallLine> wall = NumberedWall(Records);
    PutWall(wall);
    SimTypeKeys("y");
    EXPECT_EQ(Run({"3"}), 0);
    const std::string bytes = ReadWallBytes();
    // ASSERT ends the test on a wrong size, because the last check counts back from the end and
    // needs at least two records.
    ASSERT_EQ(bytes.size(), (Records - 1) * WallRecordSize);
    wall.erase(wall.begin() + 2);
    EXPECT_EQ(bytes.substr(0, 4 * WallRecordSize), WallFileBytes({wall.begin(), wall.begin() + 4}));
    EXPECT_EQ(bytes.substr(bytes.size() - 2 * WallRecordSize), WallFileBytes({wall.end() - 2, wall.end()}));
}

// A folder or a device named BOPSLATE.DAT is no wall, and the tool says so; a hidden wall is one.
TEST_F(SniprowTest, TellsWhatIsWrongWithBopslateDat) {
    ScreenPicture p = ToolPicture(Title);
    p.Put(30, 4, "BOPSLATE.DAT is not a file! - Exiting!", 0x0F);
    mkdir("BOPSLATE.DAT", 0755);
    EXPECT_EQ(Run({"1"}), 0);
    ExpectScreen(p, 1, 15);
    // The name must be free before mkfifo can create another kind of entry under it.
    rmdir("BOPSLATE.DAT");
    Again();
    // Opening a fifo for plain reading blocks until a writer comes, so the tool has to tell what
    // it is before such an open.
    ASSERT_EQ(mkfifo("BOPSLATE.DAT", 0644), 0);
    EXPECT_EQ(Run({"1"}), 0);
    ExpectScreen(p, 1, 15);
    unlink("BOPSLATE.DAT");

    Again();
    PutWall(NumberedWall(3));
    // The attribute belongs to the file, so it is set after PutWall. Length 3 leaves out the
    // terminating zero. The test folder's file system must support user attributes, or the ASSERT
    // ends the test.
    ASSERT_EQ(setxattr("BOPSLATE.DAT", "user.DOSATTRIB", "0x2", 3, 0), 0);
    SimTypeKeys("y");
    EXPECT_EQ(Run({"2"}), 0);
    EXPECT_EQ(ReadWall(), (std::vector<WallLine>{NumberedWall(3)[0], NumberedWall(3)[2]}));
}

}  // namespace
