// bopslate_calllog_test.cpp — what the sysop learns of a call: the status beside the screen,
// the end the door says, and the call log's one line per call (/L, /L:path), which never
// costs the caller anything when it cannot be written.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/host/testbench/testbench.h"
#include "tests/support/door_support.h"

namespace {

const std::string Day = "2026-12-24 ";

// The sysop's Ctrl-Break, once, at the first look at the keyboard.
bool BreakOnce(uint16_t*, bool* breakKey) {
    static bool given = false;
    if (given) return false;
    given = true;
    *breakKey = true;
    return true;
}
int NoKeyHandle() { return -1; }

class CallLogTest : public DoorTest {
protected:
    void Begin(const std::vector<std::string>& arguments = {"/N1", "/L"}) {
        NextCase();
        unlink("bbs/node1/door.sys");
        SimSetArguments(arguments);
        SimSetDate(2026, 12, 24);
    }
    int RunDoor(bool breakKey = false) {
        return SimRunForked([breakKey] {
            if (breakKey) SimSetKeySource(BreakOnce, NoKeyHandle);
            ProgramMain();
        });
    }
};

// ---- Every end, its words and its log line --------------------------------------------------------

TEST_F(CallLogTest, EachEndOfACallWritesItsOneLine) {
    struct Case {
        const char* name;
        std::function<void()> setUp;  // DOOR.SYS, wall, INI, the caller or the typist
        bool breakKey;
        int exitCode;
        std::string time, how;  // the log line after the node and the name
        std::string said;       // the end the door tells the machine
    } cases[] = {
        {"a named line", [this] { PutWall(SeedWall); PutDoorSys("COM0:"); SimTypeKeys("ynHello there\r"); }, false, 0,
         "12:00", "added a line (named): Hello there", "node 1, John Doe: added a line (named)"},
        {"an anonymous line, colour codes and CP437 as stored",
         [this] { PutWall(SeedWall); PutDoorSys(); Caller({{"Wanna Add A Line?", "yY~1K\x8Fse\r"}}); }, false, 0,
         "12:00", "added a line (anonymous): ~1K\x8Fse", "node 1, John Doe: added a line (anonymous)"},
        {"declined", [this] { PutWall(SeedWall); PutDoorSys("COM0:"); SimTypeKeys("x"); }, false, 0, "12:00",
         "declined", "node 1, John Doe: declined"},
        {"hung up at the question", [this] { PutWall(SeedWall); PutDoorSys(); Caller({{"Wanna Add A Line?", "", true}}); },
         false, 0, "12:00", "hung up", "node 1, John Doe: hung up"},
        {"hung up in the line editor",
         [this] { PutWall(SeedWall); PutDoorSys(); Caller({{"Wanna Add A Line?", "ynhalf a"}, {"half a", "", true}}); },
         false, 0, "12:00", "hung up", "node 1, John Doe: hung up"},
        // Five minutes of silence on a clock that moves a tick per idle pass.
        {"inactivity", [this] { PutWall(SeedWall); PutDoorSys("COM0:"); }, false, 0, "12:05", "inactivity",
         "node 1, John Doe: inactivity"},
        {"held by the caller's XOFF", [this] { PutWall(SeedWall); PutDoorSys(); Caller({{"\x1b[2J", "\x13"}}); }, false, 0,
         "12:05", "inactivity", "node 1, John Doe: inactivity"},
        {"time used up", [this] { PutWall(SeedWall); PutDoorSys("COM0:", "John Doe", "0"); }, false, 0, "12:00",
         "time used up", "node 1, John Doe: time used up"},
        {"Ctrl-Break", [this] { PutWall(SeedWall); PutDoorSys("COM0:"); }, true, 255, "12:00", "Ctrl-Break",
         "node 1, John Doe: Ctrl-Break"},
        {"no DOOR.SYS", [] {}, false, 99, "12:00", "fatal: Can't read: c:\\bbs\\NODE1\\DOOR.SYS",
         "node 1: fatal: Can't read: c:\\bbs\\NODE1\\DOOR.SYS"},
        {"a read-only wall", [this] { PutWall(SeedWall); MakeReadOnly("BOPSLATE.DAT"); PutDoorSys(); Caller({}); }, false,
         5, "12:00", "runtime error 5 at BOPSLATE.DAT", "node 1, John Doe: runtime error 5 at BOPSLATE.DAT"},
        {"a bad BOPSLATE.INI", [this] { PutWall(SeedWall); PutDoorSys("COM0:"); WriteHostFile("BOPSLATE.INI", "12a\r\n3\r\n"); },
         false, 0, "12:00", "error in BOPSLATE.INI", "node 1, John Doe: error in BOPSLATE.INI"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Begin();
        unlink("BOPSLATE.LOG");
        c.setUp();
        EXPECT_EQ(RunDoor(c.breakKey), c.exitCode);
        const std::string name = c.exitCode == 99 ? "" : "John Doe";
        EXPECT_EQ(ReadHostFile("BOPSLATE.LOG"), Day + c.time + " node 1 | " + name + " | " + c.how + "\r\n");
        EXPECT_EQ(SimSysopEnd(), c.said);
        if (std::string(c.name) == "held by the caller's XOFF") {  // held from the first bytes on, not at a question
            EXPECT_EQ(SimLineReceived(1).find("Wanna Add A Line?"), std::string::npos) << "the XOFF did not hold the door";
        }
    }
}

// While the call runs, beside the screen: who is on, where, and the minutes the caller has.
TEST_F(CallLogTest, StatusNamesTheCallerTheNodeAndTheMinutesLeft) {
    struct Case {
        std::string name, minutes, status;
    } cases[] = {
        {"John Doe", "45", "John Doe on node 1, 45 minutes left"},
        {"J\x8Frgen", "1", "J\x8Frgen on node 1, 1 minute left"},
        {"", "30", "node 1, 30 minutes left"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        Begin({"/N1"});
        PutWall(SeedWall);
        PutDoorSys("COM0:", c.name, c.minutes);
        SimTypeKeys("n");
        EXPECT_EQ(RunDoor(), 0);
        EXPECT_EQ(SimSysopStatus(), c.status);
    }
}

// ---- The option, the file ------------------------------------------------------------------------

TEST_F(CallLogTest, OptionNamesTheLogAndALogIsOnlyEverAppendedTo) {
    struct Case {
        std::vector<std::string> arguments;
        std::string file;  // where the line goes; "" for no log at all
    } cases[] = {
        {{"/N1", "/L"}, "BOPSLATE.LOG"},
        {{"/l", "/N1"}, "BOPSLATE.LOG"},
        {{"/N1", "/L:"}, "BOPSLATE.LOG"},
        {{"/N1", "-L:C:\\LOGS\\WALL.LOG"}, "logs/WALL.LOG"},
        {{"/N1", "/l:wall.log"}, "wall.log"},
        {{"/N1", "/L:first.log", "/L"}, "BOPSLATE.LOG"},  // the last option wins
        {{"/N1"}, ""},
        {{"/N1", "/Lx"}, ""},  // no option of the door
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.arguments));
        Begin(c.arguments);
        for (const char* file : {"BOPSLATE.LOG", "wall.log", "first.log", "logs/WALL.LOG"}) unlink(file);
        MakeHostDirs("logs");
        PutWall(SeedWall);
        PutDoorSys("COM0:");
        if (!c.file.empty()) WriteHostFile(c.file, "an earlier line\r\n");
        SimTypeKeys("n");
        EXPECT_EQ(RunDoor(), 0);
        for (const char* file : {"BOPSLATE.LOG", "wall.log", "first.log", "logs/WALL.LOG"}) {
            if (c.file == file)
                EXPECT_EQ(ReadHostFile(file), "an earlier line\r\n" + Day + "12:00 node 1 | John Doe | declined\r\n");
            else
                EXPECT_EQ(ReadHostFile(file), "") << file;
        }
    }
}

// The log is the one file the door does not stop for: whatever keeps it from being written, the
// caller's line is stored, DOOR.SYS rewritten, the screens and the exit code are the call's own.
TEST_F(CallLogTest, ALogThatCannotBeWrittenChangesNothingElse) {
    auto call = [this](const std::vector<std::string>& arguments) {
        Begin(arguments);
        PutWall(SeedWall);
        PutDoorSys();
        Caller({{"Wanna Add A Line?", "ynstill stored\r"}});
        return RunDoor();
    };
    EXPECT_EQ(call({"/N1"}), 0);
    const std::string wall = ReadWallBytes(), doorSys = DoorSysNow(), sent = SimLineReceived(1);
    const ScreenPicture screen = ScreenPicture::FromMachine();
    const std::string said = SimSysopEnd();
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        std::function<void()> spoil;
        std::string logAfter;  // BOPSLATE.LOG
        std::string trouble;   // what the sysop is told on the machine's side
    } cases[] = {
        {"a read-only log", {"/N1", "/L"}, [] { WriteHostFile("BOPSLATE.LOG", "kept\r\n"); MakeReadOnly("BOPSLATE.LOG"); },
         "kept\r\n", "call log not written: BOPSLATE.LOG (DOS error 5)\n"},
        {"a folder that is not there", {"/N1", "/L:C:\\NOWHERE\\WALL.LOG"}, [] {}, "",
         "call log not written: C:\\NOWHERE\\WALL.LOG (DOS error 3)\n"},
        {"a folder by the log's name", {"/N1", "/L:adir"}, [] { MakeHostDirs("adir"); }, "",
         "call log not written: adir (DOS error 5)\n"},
        {"a device, as /dev/full", {"/N1", "/L:full.log"}, [] { symlink("/dev/full", "full.log"); }, "",
         "call log not written: full.log (DOS error 5)\n"},
        {"the wall", {"/N1", "/L:bopslate.dat"}, [] {}, "",
         "call log refused, the wall's or a drop file's name: bopslate.dat\n"},
        {"the drop file", {"/N1", "/L:C:\\BBS\\NODE1\\Door.Sys"}, [] {}, "",
         "call log refused, the wall's or a drop file's name: C:\\BBS\\NODE1\\Door.Sys\n"},
        {"a DOOR32.SYS", {"/N1", "/L:bbs/node1/DOOR32.SYS"}, [] {}, "",
         "call log refused, the wall's or a drop file's name: bbs/node1/DOOR32.SYS\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        chmod("BOPSLATE.LOG", 0644);
        unlink("BOPSLATE.LOG");
        c.spoil();
        EXPECT_EQ(call(c.arguments), 0);
        EXPECT_EQ(ReadWallBytes(), wall);
        EXPECT_EQ(DoorSysNow(), doorSys);
        EXPECT_EQ(SimLineReceived(1), sent);
        EXPECT_TRUE(ScreensEqual(screen, ScreenPicture::FromMachine()));
        EXPECT_TRUE(SimSpeakerLog().empty()) << "a beep: the door took something for a failure of its own";
        EXPECT_EQ(SimSysopEnd(), said);
        EXPECT_EQ(SimSysopTroubles(), c.trouble);
        EXPECT_EQ(ReadHostFile("BOPSLATE.LOG"), c.logAfter);
        EXPECT_EQ(ReadHostFile("bbs/node1/DOOR32.SYS"), "") << "no file made under a drop file's name";
    }
    chmod("BOPSLATE.LOG", 0644);
}

}  // namespace
