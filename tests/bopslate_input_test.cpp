// bopslate_input_test.cpp — what real BBSes and callers hand the door: drop files written on
// Linux, huge minute counts, bad node options, names with colour codes, old lines with XON and
// XOFF, hidden walls, FIFOs and devices, a caller's last burst before the hang-up, a caller who
// holds the output with XOFF, and a drop-file rewrite that cannot finish.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/host/testbench/testbench.h"
#include "tests/support/door_support.h"
#include "tests/support/proof_support.h"

namespace {

const std::string Esc = "\x1b[";
const std::string AtFirstQuestion = Esc + "2A" + Esc + "20C" + Esc + "0;32m";

class BopslateInput : public DoorCallTest {
protected:
    std::vector<WallLine> WallWith(const WallLine& added, int records = 5) {
        std::vector<WallLine> wall = NumberedWall(records);
        wall.push_back(added);
        return wall;
    }
};

// ---- The caller's last bytes ----------------------------------------------------------------------

// "y", "n", the line and Enter in one burst, and the hang-up right behind it: the line is the
// caller's and is stored. A line without its Enter is not.
TEST_F(BopslateInput, BytesSentBeforeTheHangUpAreTaken) {
    struct Case {
        const char* name;
        std::string burst;
        bool stored;
    } cases[] = {
        {"whole line", "ynlast words\r", true},
        {"anonymous", "yyhidden\r", true},
        {"no Enter", "yncut off mid", false},
        {"answers only", "yn", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Begin();
        Caller({{AtFirstQuestion, c.burst, true}});
        EXPECT_EQ(RunDoor(), 0);
        if (c.stored) {
            bool anonymous = c.burst[1] == 'y';
            std::string line = c.burst.substr(2, c.burst.size() - 3);
            EXPECT_EQ(ReadWall(), WallWith({line, anonymous ? "Anonymous!" : "John Doe", "John Doe"}));
        } else {
            EXPECT_EQ(ReadWall(), NumberedWall(5));
            EXPECT_EQ(DoorSysNow(), doorSys_) << "a lost carrier is an early end";
        }
        ExpectLinkGivenBack();
    }
}

// ---- XOFF from the caller -------------------------------------------------------------------------

// A caller who sends XOFF and then nothing holds the output, but not the node: the wait gives
// up the time slice on every pass and ends as inactivity does (or when the time is up).
TEST_F(BopslateInput, XoffAndSilenceDoNotHoldTheNode) {
    for (const char* minutes : {"60", "1"}) {
        SCOPED_TRACE(std::string(minutes) + " minutes");
        Begin();
        PutDoorSys("COM1:", "John Doe", minutes);
        doorSys_ = DoorSysNow();
        Caller({{"line 2", "\x13"}});
        EXPECT_EQ(RunDoor(), 0);
        EXPECT_EQ(ReadWall(), NumberedWall(5));
        EXPECT_EQ(DoorSysNow(), doorSys_);
        const std::string sent = SimLineReceived(1);
        EXPECT_EQ(sent.find("Wanna Add A Line?"), std::string::npos) << "output went on without XON";
        // One tick passes per halt here: 300 s are 5462 ticks, a minute about 1092.
        uint32_t halts = SimSlices().halts;
        if (minutes[0] == '6') {
            EXPECT_GE(halts, 5400u);
            EXPECT_LE(halts, 5600u);
        } else {
            EXPECT_GE(halts, 500u);
            EXPECT_LE(halts, 1200u);
        }
        ExpectLinkGivenBack();
    }
}

// ---- DOOR.SYS and the command line ----------------------------------------------------------------

// A DOOR.SYS with LF line ends (written by a Linux BBS or tool) is read line by line and
// rewritten with its own line ends; 40000 or 99999 minutes (an unlimited account) go back as
// they came, less the call's minutes (none here).
TEST_F(BopslateInput, LinuxDropFilesAndLargeMinuteCounts) {
    struct Case {
        const char* name;
        std::string end, minutes, written;
    } cases[] = {
        {"LF ends", "\n", "060", "60"},
        {"CR LF ends", "\r\n", "060", "60"},
        {"40000 minutes", "\r\n", "40000", "40000"},
        {"99999 minutes", "\n", "99999", "99999"},
        {"32768 minutes", "\r\n", "32768", "32768"},
        {"past 32 bits", "\r\n", "99999999999", "99999999999"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Begin();
        WriteHostFile("bbs/node1/door.sys", DropFileText(DoorSysLines("COM1:", "38400", "John Doe", c.minutes), c.end));
        Caller({{AtFirstQuestion, "ynstill here\r"}});
        EXPECT_EQ(RunDoor(), 0);
        EXPECT_EQ(ReadWall(), WallWith({"still here", "John Doe", "John Doe"}));
        EXPECT_EQ(DoorSysNow(), DropFileText(DoorSysLines("COM1:", "38400", "John Doe", c.written), c.end));
    }
}

// An option that names no node stops the door before it reads any drop file: node 1's
// DOOR.SYS, wall and caller stay out of it.
TEST_F(BopslateInput, BadNodeOptionStopsTheDoor) {
    for (const char* option : {"/N1000", "/N0", "/N-1", "/N../../etc", "/Nx"}) {
        SCOPED_TRACE(option);
        Begin();
        SimSetArguments({option});
        Caller({{AtFirstQuestion, "ynnot mine\r"}});
        EXPECT_EQ(RunDoor(), 99);
        EXPECT_TRUE(ScreenShows(std::string("Bad node number: ") + option));
        EXPECT_EQ(SimLineReceived(1), "");
        EXPECT_EQ(ReadWall(), NumberedWall(5));
        EXPECT_EQ(DoorSysNow(), doorSys_);
    }
}

// A rewrite that the disk cannot finish (a file-size limit halfway) leaves DOOR.SYS exactly as
// the BBS wrote it: one beep, exit 0, no new file behind.
TEST_F(BopslateInput, DropFileRewriteThatCannotFinishLeavesItWhole) {
    Begin();
    std::vector<std::string> lines = DoorSysLines("COM1:", "38400", "John Doe", "45");
    for (int i = 41; i < 52; ++i) lines[i] += std::string(280, '.');  // BBS data past what the door reads
    const std::string original = DropFileText(lines);
    WriteHostFile("bbs/node1/door.sys", original);
    Caller({{AtFirstQuestion, "n"}});
    EXPECT_EQ(RunDoor(), 0);  // the clean run: line 19 rewritten (45 at noon), long lines whole
    EXPECT_EQ(DoorSysNow(), original);

    Begin();
    WriteHostFile("bbs/node1/door.sys", original);
    Caller({{AtFirstQuestion, "n"}});
    EXPECT_EQ(SimRunForked([&] {
                  alarm(RunLimitSeconds);
                  signal(SIGXFSZ, SIG_IGN);  // a write past the limit then fails instead
                  struct rlimit limit = {original.size() / 2, original.size() / 2};
                  setrlimit(RLIMIT_FSIZE, &limit);
                  ProgramMain();
              }),
              0);
    EXPECT_EQ(DoorSysNow(), original);
    EXPECT_EQ(ReadHostFile("bbs/node1/DOOR.TMP"), "");
    EXPECT_EQ(SimSpeakerLog().size(), 2u) << "one beep: on and off";
    EXPECT_EQ(SimSysopTroubles(), "DOOR.SYS not rewritten, the minutes left not in it: c:\\bbs\\NODE1\\DOOR.SYS\n");
    ExpectLinkGivenBack();
}

// ---- What the caller sees -------------------------------------------------------------------------

// The colour code in "~1Bob" takes no column: the way back to the line counts 3 characters,
// so the caller types from column 3, inside the box.
TEST_F(BopslateInput, ColourCodesInTheCallersNameMoveNoTyping) {
    Begin();
    PutDoorSys("COM1:", "~1Bob");
    Caller({{AtFirstQuestion, "y"}, {"Wanna be Anonymous?", "n"}, {Esc + "63D" + Esc + "0;37m", "hi"}, {"hi", "", true}});
    EXPECT_EQ(RunDoor(), 0);
    EXPECT_EQ(SimScreenRow(10).substr(0, 4), "| hi");  // the answer row below 5 wall lines
    EXPECT_EQ(SimScreenRow(10).substr(62, 3), "Bob");
    EXPECT_EQ(SimCellAttr(63, 10), 0x0F);  // ~1 is ColorSequences' first colour, 15
    EXPECT_EQ(SimCursorColumn(), 5);
}

// XON and XOFF in stored lines (from before the line editor dropped control bytes, or from
// another tool) never reach the caller; each shows as a space, on both screens, and every
// column stays where it was. The file keeps them.
TEST_F(BopslateInput, StoredXonAndXoffShowAsSpaces) {
    NextCase();
    // Each in a different place of the four bytes tested together, and past the last four.
    const std::vector<WallLine> wall = {{"stop\x13here\x11go", "Odd\x13Name", "Odd"}, {"plain", "Plain", "Plain"},
                                        {"ab\x11", "Tail\x13", "Tail"}};
    PutWall(wall);
    PutDoorSys();
    Caller({{AtFirstQuestion, "", true}});
    EXPECT_EQ(RunDoor(), 0);
    const std::string sent = SimLineReceived(1);
    EXPECT_EQ(sent.find('\x13'), std::string::npos);
    EXPECT_EQ(sent.find('\x11'), std::string::npos);
    EXPECT_NE(sent.find("stop here go" + std::string(49, ' ') + Esc + "0;32mOdd Name\r\n"), std::string::npos);
    EXPECT_EQ(SimScreenRow(4).substr(0, 13), " stop here go");
    EXPECT_EQ(SimScreenRow(4).substr(62, 8), "Odd Name");
    EXPECT_EQ(SimScreenRow(6).substr(0, 5), " ab  ");
    EXPECT_EQ(SimScreenRow(6).substr(62, 6), "Tail  ");
    EXPECT_EQ(ReadWall(), wall);
}

// Control bytes in a caller's name (ESC[2J, BEL, DEL, a cut escape sequence) never reach a
// later caller: stored as spaces in place, as the line editor keeps them out of a typed line,
// and shown as spaces where an older record holds them. The file keeps what it holds.
TEST_F(BopslateInput, ControlBytesInNamesAreStoredAndShownAsSpaces) {
    struct Case {
        const char* what;
        std::string name, shownStored, authorStored;
    } cases[] = {
        {"clear screen and a beep", "Evil\x1b[2J\x07Guy", "Evil [2J Guy", "Evil [2J Guy"},
        {"a sequence the cut to 15 would split", "0123456789ab\x1b[2J", "0123456789ab [2", "0123456789ab [2J"},
        {"DEL, TAB and BS", "A\x7f" "B\tC\bD", "A B C D", "A B C D"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        NextCase();
        const std::vector<WallLine> old = {{"older line", "Old\x1b[2J\x07\x7f", "Old\x1b[2J"}, {"plain", "Plain", "Plain"}};
        PutWall(old);
        PutDoorSys("COM1:", c.name);
        Caller({{AtFirstQuestion, "yntyped\r"}});
        EXPECT_EQ(RunDoor(), 0);
        std::vector<WallLine> want = old;
        want.push_back({"typed", c.shownStored, c.authorStored});
        EXPECT_EQ(ReadWall(), want);
        const std::string sent = SimLineReceived(1);
        EXPECT_EQ(sent.find('\x07'), std::string::npos);
        EXPECT_EQ(sent.find('\x7f'), std::string::npos);
        EXPECT_NE(sent.find(Esc + "0;32mOld [2J  \r\n"), std::string::npos)
            << "the old name with spaces in place";
        EXPECT_EQ(sent.find("Evil" + Esc), std::string::npos);
        EXPECT_EQ(sent.find("ab" + Esc), std::string::npos);
    }
}

// ---- The wall file as the search finds it ---------------------------------------------------------

// A wall the sysop hid (or marked system) is found and shown, never seeded over.
TEST_F(BopslateInput, HiddenOrSystemWallIsUsedNotSeeded) {
    for (const char* attribute : {"0x2", "0x4", "0x6"}) {
        SCOPED_TRACE(attribute);
        Begin();
        ASSERT_EQ(setxattr("BOPSLATE.DAT", "user.DOSATTRIB", attribute, 3, 0), 0);
        Caller({{AtFirstQuestion, "ynstill mine\r"}});
        EXPECT_EQ(RunDoor(), 0);
        EXPECT_EQ(ReadWall(), WallWith({"still mine", "John Doe", "John Doe"}));
    }
}

// Only regular files: a DOOR.SYS that is a FIFO or a link to /dev/zero is a drop file that
// cannot be read (the fatal screen, at once); a BOPSLATE.DAT that is one ends the door by
// the file-failure rule instead of "storing" the line nowhere.
TEST_F(BopslateInput, FifosAndDevicesAreNoFiles) {
    struct Case {
        const char* name;
        const char* path;
        bool fifo;
        int code;
    } cases[] = {
        {"DOOR.SYS a FIFO", "bbs/node1/door.sys", true, 99},
        {"DOOR.SYS a link to /dev/zero", "bbs/node1/door.sys", false, 99},
        {"BOPSLATE.DAT a FIFO", "BOPSLATE.DAT", true, 5},
        {"BOPSLATE.DAT a link to /dev/zero", "BOPSLATE.DAT", false, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Begin();
        unlink(c.path);
        if (c.fifo)
            ASSERT_EQ(mkfifo(c.path, 0644), 0);
        else
            ASSERT_EQ(symlink("/dev/zero", c.path), 0);
        Caller({{AtFirstQuestion, "ynnowhere\r"}});
        EXPECT_EQ(RunDoor(), c.code);
        if (c.code == 99) {
            EXPECT_TRUE(ScreenShows("Can't read: c:\\bbs\\NODE1\\DOOR.SYS"));
            EXPECT_EQ(ReadWall(), NumberedWall(5));
        } else {
            EXPECT_TRUE(RuntimeErrorShown(5));
            EXPECT_EQ(DoorSysNow(), doorSys_);
        }
        ExpectLinkGivenBack();
        unlink(c.path);  // the next case writes its own
    }
}

}  // namespace
