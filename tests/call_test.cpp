// call_test.cpp — start and end of a call: node option, BBS directory, DOOR.SYS lines, minutes, fatal screen.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "console/console.h"
#include "doorkit/call.h"
#include "doorkit/doorconsole.h"
#include "doorkit/dropfile.h"
#include "platform/host/testbench/testbench.h"
#include "platform/pcports.h"
#include "serial/serial.h"
#include "tests/support/doorkit_support.h"

namespace {

// Takes the bytes by length, so the view needs no terminating zero, and bytes above 7Fh come
// through unchanged for comparison.
std::string Str(TextView s) { return std::string(reinterpret_cast<const char*>(s.text), s.length); }
// The view borrows the string's bytes, so the string must outlive it. The length is cut to 8 bits:
// 255 characters fit, while 256 would count as 0.
TextView View(const std::string& s) {
    return TextView(reinterpret_cast<const uint8_t*>(s.data()), static_cast<uint8_t>(s.size()));
}
// 16 characters and 60 line-drawing bytes make 76 columns, short of the 80 of a row. The message
// on row 2 is therefore there because of a line end, not because this row wrapped.
const std::string GuruLine = "-GURU-MEDiTATiON" + std::string(60, '\xC4');

// The door's world (DoorTest): drive C: is the test's folder, the BBS in C:\BBS, DOOR.SYS in its
// NODE1 folder.
using CallTest = DoorkitTest;
const std::string CallerName = "JOHN DOE";

// ---- Text helpers and the command line --------------------------------------------------------------

TEST_F(CallTest, TextHelpers) {
    // The z becomes Z, while the brace right after it in ASCII and the byte 84h stay as they are:
    // only a to z change.
    EXPECT_EQ(Str(UpperCase(TextView("c:\\bbs\\Node-z{}\x84"))), "C:\\BBS\\NODE-Z{}\x84");
    // A backslash is added only where the path is not empty and does not already end in a colon or
    // a backslash. "/SRV" gets one too, although its own separator is a slash.
    for (const auto& c : std::vector<std::pair<std::string, std::string>>{
             {"", ""}, {"C:", "C:"}, {"C:\\", "C:\\"}, {"C:\\BBS", "C:\\BBS\\"}, {"/SRV", "/SRV\\"}})
        EXPECT_EQ(Str(AddBackslash(View(c.first))), c.second) << c.first;
    // Leading spaces are accepted, but a trailing one makes the whole text no number. "$" starts a
    // hexadecimal number, so $1F is 31, and 99999999999, too large for 32 bits, gives 0 instead of
    // a wrapped value.
    for (const auto& c : std::vector<std::pair<std::string, int32_t>>{
             {"", 0}, {"30", 30}, {" 30", 30}, {"30 ", 0}, {"-3", -3}, {"$1F", 31}, {"x", 0}, {"99999999999", 0}})
        EXPECT_EQ(NumberOrZero(View(c.first)), c.second) << c.first;
}

// The option is a slash or a dash with N in either case, and its value must be in the same
// argument: "/N" followed by "2" finds no number. When there are several options the last one
// decides, even if it holds no number, so "-N9" and then "/n:" give 0.
TEST_F(CallTest, NodeFromCommandLineTable) {
    struct Case {
        std::vector<std::string> args;
        // 1 is the answer when no option is given, 0 when there is one without a usable number.
        // The two must stay apart, because StartCall accepts 1 and stops the door on 0.
        int16_t want;
    };
    // Four characters after the letter count, and a colon is one of them: "/N12345" is read as
    // 1234, but "/N:1234" as 123. Range is not checked here, so 1234 and -5 come back as they are
    // and are left for StartCall to refuse.
    const std::vector<Case> cases = {
        {{}, 1},
        {{"/N2"}, 2},
        {{"-n:7"}, 7},
        {{"/n:12"}, 12},
        {{"/N"}, 0},
        {{"/N:"}, 0},
        {{"/Nx"}, 0},
        {{"/N", "2"}, 0},
        {{"/N3", "/N4"}, 4},
        {{"/N3", "hello"}, 3},
        {{"/N:1234"}, 123},
        {{"/N12345"}, 1234},
        {{"/N-5"}, -5},
        {{"/X2", "N5", "-"}, 1},
        {{"-N9", "/n:"}, 0},
    };
    for (const auto& c : cases) {
        SimSetArguments(c.args);
        // The label tests for an empty list first, since back() on an empty vector is undefined.
        EXPECT_EQ(NodeFromCommandLine(), c.want) << (c.args.empty() ? "(none)" : c.args.back());
    }
}

// /U alone, with a slash or a dash, in either case: the caller's line carries UTF-8. The line of
// the call hears it before the driver first touches the port (a Linux telnet line then asks no
// terminal type); a path after -d that reads "/u" is the path.
struct RecordingLine : LineBackend {
    std::string events;
    void Open() override { events += "open "; }
    void PassBytes() override { events += "pass "; }
    bool Receive(uint8_t*) override { return false; }
    void Transmit(uint8_t) override {}
    bool Connected() override { return true; }
};

TEST_F(CallTest, Utf8OptionTable) {
    struct Case {
        std::vector<std::string> args;
        std::string port;
        uint8_t exitCode;
        bool utf8;
        const char* events;
    };
    const std::vector<Case> cases = {
        {{"/N1"}, "COM1:", 0, false, "open "},
        {{"/N1", "/U"}, "COM1:", 0, true, "pass open "},
        {{"-u", "/N1"}, "COM1:", 0, true, "pass open "},
        {{"/u"}, "COM1:", 0, true, "pass open "},
        {{"-U"}, "COM1:", 0, true, "pass open "},
        {{"/U:"}, "COM1:", 0, false, "open "},
        {{"/Ux"}, "COM1:", 0, false, "open "},
        {{"U"}, "COM1:", 0, false, "open "},
        {{"/U"}, "COM0:", 0, true, ""},  // a local call: no line to tell
        {{"-d", "/u"}, "COM1:", 99, false, ""},  // "Not a drop file": the path was not /U
    };
    for (const auto& c : cases) {
        std::string what = testing::PrintToString(c.args) + " " + c.port;
        RestartDoor();
        RecordingLine line;
        SimAttachLine(1, &line);
        PutDoorSysLines(DoorSysLines(c.port, "38400", CallerName, "30", "15 7 8"));
        SimSetArguments(c.args);
        EXPECT_EQ(SimRun([] { StartCall(1); }), c.exitCode) << what;
        EXPECT_EQ(Utf8Line, c.utf8) << what;
        EXPECT_EQ(line.events, c.events) << what;
        SimAttachLine(1, nullptr);
    }
}

// ---- StartCall: the BBS directory ------------------------------------------------------------------

TEST_F(CallTest, BbsPathTable) {
    struct Case {
        std::string value;
        std::string bbsPath;
        std::string dropFile;
    };
    const std::string longValue = "c:\\" + std::string(70, 'd');
    const std::string longUpper = "c:\\" + std::string(60, 'd');  // as written, cut to 63
    const std::vector<Case> cases = {
        {"c:\\bbs", "c:\\bbs\\", "c:\\bbs\\NODE1\\DOOR.SYS"},
        {"c:\\bbs\\", "c:\\bbs\\", "c:\\bbs\\NODE1\\DOOR.SYS"},
        {"C:\\Bbs", "C:\\Bbs\\", "C:\\Bbs\\NODE1\\DOOR.SYS"},
        {"D:", "D:", "D:NODE1\\DOOR.SYS"},
        {longValue, longUpper, longUpper + "NODE1\\DOOR.SYS"},
        {longValue.substr(0, 62), longUpper.substr(0, 62) + "\\", longUpper.substr(0, 62) + "\\NODE1\\DOOR.SYS"},
    };
    for (const auto& c : cases) {
        RestartDoor();
        SimSetEnvironment("vORTaLiX", c.value);
        EXPECT_EQ(SimRun([] { StartCall(1); }), 99) << c.value;  // no DOOR.SYS there
        EXPECT_EQ(Str(CallState.BbsPath), c.bbsPath);
        EXPECT_EQ(Str(DropFilePath()), c.dropFile);
    }
}

// Two BBS folders whose names differ in case only (Linux keeps both): the door reads and
// rewrites the drop file in the one vORTaLiX names, exactly as written.
TEST_F(CallTest, BbsDirectoryOfExactlyThatCaseFirst) {
    struct Case {
        std::string value, name, file;
    } cases[] = {
        {"C:\\bbs", "Lower Case", "bbs/node1/door.sys"},
        {"C:\\BBS\\", "Upper Case", "BBS/node1/door.sys"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        RestartDoor();
        MakeHostDirs("bbs/node1");
        MakeHostDirs("BBS/node1");
        WriteHostFile("bbs/node1/door.sys", DropFileText(DoorSysLines("COM0:", "0", "Lower Case", "30")));
        WriteHostFile("BBS/node1/door.sys", DropFileText(DoorSysLines("COM0:", "0", "Upper Case", "30")));
        SimSetEnvironment("vORTaLiX", c.value);
        std::string name;
        EXPECT_EQ(SimRun([&] {
                      StartCall(1);
                      name = Str(DropLine(10));
                      SimAdvanceTicks(5 * 1092 + 10);  // five minutes of the call
                      EndCall();
                  }),
                  0);
        EXPECT_EQ(name, c.name);
        EXPECT_EQ(ReadHostFile(c.file), DropFileText(DoorSysLines("COM0:", "0", c.name, "25")));
        const std::string other = c.file[0] == 'b' ? "BBS/node1/door.sys" : "bbs/node1/door.sys";
        const std::string otherName = c.file[0] == 'b' ? "Upper Case" : "Lower Case";
        EXPECT_EQ(ReadHostFile(other), DropFileText(DoorSysLines("COM0:", "0", otherName, "30"))) << "left alone";
    }
}

TEST_F(CallTest, NodeNumberOnlyFromOneTo999) {
    // The files for all three nodes are written before the first run, so each run must pick its
    // own folder by number.
    for (int node : {1, 2, 999}) PutDoorSysLines(DoorSysLines("COM0:", "0", CallerName, "30", "15 7 8"), node);
    for (int16_t node : {1, 2, 999}) {
        RestartDoor();
        EXPECT_EQ(SimRun([&] { StartCall(node); }), 0);
        // The number is kept as text without padding: node 1 is "1", not "001".
        EXPECT_EQ(Str(CallState.NodeNumber), std::to_string(node));
    }
}

// A node option that names no node stops the door: taken for node 1, it would read node 1's
// DOOR.SYS (there is one here), store the line under node 1's caller and rewrite his minutes.
TEST_F(CallTest, BadNodeOptionIsAFatalError) {
    PutDoorSysLines(DoorSysLines("COM0:", "0", CallerName, "30", "15 7 8"));
    // Kept to compare with the file after the last run.
    const std::string doorSys = DoorSysNow();
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    // The message repeats the option as typed, not the number read from it. "/N1000" fits the four
    // characters but is above 999, "/N../../etc" is no number and gives 0, and "/N12345" is shown
    // in full although only 1234 was read.
    const std::vector<Case> cases = {
        {{"/N0"}, "Bad node number: /N0"},
        {{"/N1000"}, "Bad node number: /N1000"},
        {{"/N-1"}, "Bad node number: /N-1"},
        {{"/N../../etc"}, "Bad node number: /N../../etc"},
        {{"/N"}, "Bad node number: /N"},
        {{"-n:"}, "Bad node number: -n:"},
        {{"/N12345"}, "Bad node number: /N12345"},  // cut to /N1234 by the option rule: 1234
        {{"/N", "2"}, "Bad node number: /N"},
        {{"/N3", "/Nx"}, "Bad node number: /Nx"},   // the last option counts
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.back());
        RestartDoor();
        SimSetArguments(c.args);
        // Both calls run inside SimRun, which turns the door's exit into a return value. Outside
        // it, a fatal error would not come back to the test as a code.
        EXPECT_EQ(SimRun([] { StartCall(NodeFromCommandLine()); }), 99);
        EXPECT_EQ(ScreenRowTrimmed(1), GuruLine);
        EXPECT_EQ(ScreenRowTrimmed(2), c.message);
        // An empty line list shows that the node number is checked before the drop file is read.
        EXPECT_EQ(DropFile.first, nullptr) << "node 1's DOOR.SYS was read";
    }
    // Without an option the call is node 1's, as always; a number from elsewhere says itself.
    RestartDoor();
    SimSetArguments({"hello"});
    EXPECT_EQ(SimRun([] { StartCall(NodeFromCommandLine()); }), 0);
    EXPECT_EQ(Str(CallState.NodeNumber), "1");
    RestartDoor();
    // No node option is on the command line here, so the message has only the number itself to
    // show.
    EXPECT_EQ(SimRun([] { StartCall(1000); }), 99);
    EXPECT_EQ(ScreenRowTrimmed(2), "Bad node number: 1000");
    // One comparison covers all the runs above, including the one that succeeded for node 1:
    // StartCall alone does not change DOOR.SYS; the minutes are written back by EndCall.
    EXPECT_EQ(DoorSysNow(), doorSys);
}

TEST_F(CallTest, LinuxBbsDirectoryFindsLowerCaseFolders) {
    // vORTaLiX=/srv/bbs on Linux: upper-cased to /SRV/BBS\, still found through the host's
    // case-insensitive path resolution.
    struct Case {
        // folder and file are spelled as on the disk, variable as the sysop would set it. In the
        // second row even these two differ in case.
        std::string folder, file, variable;
    };
    for (const Case& c : std::vector<Case>{{"srv/bbs/node2", "door.sys", "/srv/bbs"},
                                           {"Opt/Bbs/NODE2", "DOOR.SYS", "/opt/bbs"}}) {
        RestartDoor();
        SimMapDrive('C', "");  // no drive mapped: the current drive is the host's root
        const std::string& folder = c.folder;
        std::string dir = TempFolder() + "/" + c.folder;
        MakeHostDirs(dir);
        std::string file = dir + "/" + c.file;
        WriteHostFile(file, DropFileText(DoorSysLines("COM0:", "0", CallerName, "45", "15 7 8")));
        // The value is a full host path, so the temporary folder's own name is upper-cased as well
        // and must be found again without regard to case. The whole of it has to fit the 63
        // characters of BbsPath.
        SimSetEnvironment("vORTaLiX", TempFolder() + c.variable);
        EXPECT_EQ(SimRun([] { StartCall(2); }), 0) << folder << ": " << ScreenRowTrimmed(2);
        EXPECT_EQ(CallState.MinutesAtStart, 45);
        EXPECT_TRUE(LocalMode);
        ::unlink(file.c_str());
    }
}

// ---- StartCall: port, rate, minutes, colours ------------------------------------------------------

TEST_F(CallTest, PortLineTable) {
    struct Case {
        std::string line1;  // "(none)": an empty DOOR.SYS
        int exitCode;
        bool local;
        uint8_t port;
        std::string message;
    };
    // The digit after COM is the port. No digit, other text or no line at all gives port 0, which
    // means a local call. COM5 and COM9 are taken as ports and refused only on opening, so ComPort
    // holds 5 or 9 and LocalMode is false when the door stops.
    const std::vector<Case> cases = {
        {"COM2", 0, false, 2, ""},  {"COM1:", 0, false, 1, ""}, {"COM4:", 0, false, 4, ""},
        {"COM0:", 0, true, 0, ""},  {"LOCAL", 0, true, 0, ""},  {"COM", 0, true, 0, ""},
        {"(none)", 0, true, 0, ""}, {"COM5", 99, false, 5, "Can't open com port: 5"},
        {"COM9:", 99, false, 9, "Can't open com port: 9"},
    };
    for (const auto& c : cases) {
        RestartDoor();
        if (c.line1 == "(none)") {
            // Written directly because the file must have no lines at all, which is different from
            // a file whose first line is empty.
            MakeHostDirs("bbs/node1");
            WriteHostFile("bbs/node1/door.sys", "");
        } else {
            PutDoorSysLines(DoorSysLines(c.line1, "38400", CallerName, "30", "15 7 8"));
        }
        // These two carry the state out of the run. After a fatal error StartCall does not return,
        // so they keep their starting values and are checked only when the exit code is 0.
        bool open = false;
        uint16_t base = 0;
        EXPECT_EQ(SimRun([&] {
                      StartCall(1);
                      open = LinkOpen;  // the end of the run closes it again
                      base = PortBase;
                  }),
                  c.exitCode)
            << c.line1;
        EXPECT_EQ(LocalMode, c.local) << c.line1;
        EXPECT_EQ(CallState.ComPort, c.port) << c.line1;
        if (c.exitCode == 0) {
            EXPECT_EQ(open, !c.local) << c.line1;
            if (!c.local) {
                // Ports count from 1 and the table from 0: COM2 is ComBases[1].
                EXPECT_EQ(base, ComBases[c.port - 1]);
            }
        } else {
            EXPECT_EQ(ScreenRowTrimmed(1), GuruLine);
            EXPECT_EQ(ScreenRowTrimmed(2), c.message);
        }
    }
}

TEST_F(CallTest, RateLineTable) {
    struct Case {
        std::string line5;
        int exitCode;
        uint16_t divisor;
    };
    // The divisor is 115200 divided by the rate: 38400 gives 3, 2400 gives 48. An empty line, a
    // trailing space and a word all read as 0, and a serial port is not opened with rate 0.
    const std::vector<Case> cases = {
        {"38400", 0, 3}, {"115200", 0, 1}, {"2400", 0, 48}, {"", 99, 0}, {"38400 ", 99, 0}, {"fast", 99, 0},
    };
    for (const auto& c : cases) {
        RestartDoor();
        PutDoorSysLines(DoorSysLines("COM1:", c.line5, CallerName, "30", "15 7 8"));
        EXPECT_EQ(SimRun([] { StartCall(1); }), c.exitCode) << c.line5;
        if (c.exitCode == 0) {
            EXPECT_EQ(SimUartDivisor(Com1Base), c.divisor) << c.line5;
            EXPECT_EQ(CallState.BaudRate, NumberOrZero(View(c.line5)));
        } else {
            // The message names the port even though the rate is at fault, and nothing has been
            // sent to the caller by then.
            EXPECT_EQ(ScreenRowTrimmed(2), "Can't open com port: 1") << c.line5;
            EXPECT_EQ(SimLineReceived(1), "");
        }
    }
}

TEST_F(CallTest, MinutesLeftTable) {
    struct Case {
        uint8_t startHour, startMinute;
        std::string line19;
        uint8_t hour, minute;
        int16_t want;
    };
    const std::vector<Case> cases = {
        {10, 15, "30", 10, 15, 30},  {10, 15, "30", 10, 44, 1},   {10, 15, "30", 10, 45, 0},
        {10, 15, "30", 11, 0, -15},  {23, 50, "30", 0, 10, 10},   {22, 50, "120", 0, 10, 40},
        {23, 59, "5", 0, 0, 4},      {0, 0, "1440", 23, 59, 1},   {12, 0, "", 12, 0, 0},
        {12, 0, "x", 12, 5, -5},     {12, 0, "-20", 12, 0, -20},
        // A BBS's large counts are the most 16 bits hold, never a negative time.
        {12, 0, "32767", 12, 0, 32767}, {12, 0, "32768", 12, 0, 32767}, {12, 0, "40000", 12, 10, 32757},
        {12, 0, "99999", 12, 0, 32767}, {12, 0, "70000", 12, 0, 32767}, {12, 0, "-40000", 12, 0, -32768},
        // Past 32 bits: still all digits, still unlimited; anything else past them is no number.
        {12, 0, "99999999999", 12, 0, 32767}, {12, 0, " +4294967296", 12, 3, 32764},
        {12, 0, "2147483648", 12, 0, 32767}, {12, 0, "-99999999999", 12, 0, 0}, {12, 0, "99999999999x", 12, 0, 0},
        {10, 0, "1440", 9, 30, 30},  // almost a day: still past midnight, not 30 minutes back
    };
    for (const auto& c : cases) {
        RestartDoor();
        PutDoorSysLines(DoorSysLines("COM0:", "0", CallerName, c.line19, "15 7 8"));
        SimSetTimeOfDay(c.startHour, c.startMinute);
        ASSERT_EQ(SimRun([] { StartCall(1); }), 0);
        EXPECT_EQ(CallState.StartHour, c.startHour);
        EXPECT_EQ(CallState.StartMinute, c.startMinute);
        SimSetTimeOfDay(c.hour, c.minute);
        EXPECT_EQ(MinutesLeft(), c.want) << int(c.startHour) << ":" << int(c.startMinute) << " " << c.line19
                                         << " at " << int(c.hour) << ":" << int(c.minute);
    }
}

TEST_F(CallTest, ColourLineTable) {
    struct Case {
        std::string line41;  // "(none)": a DOOR.SYS of 40 lines
        uint8_t colours[3];
    };
    // Each single space ends a field, so two in a row enclose an empty one: "1  2 3" reads as 1,
    // nothing, 2, and the 3 is a fourth field that is ignored. Fields that are missing or no
    // number are 0, and of larger values the low byte counts: -1 is FFh. The last field of "1 2
    // 34567890" is cut to 345678, whose low byte is 78.
    const std::vector<Case> cases = {
        {"15 7 8", {15, 7, 8}},          {"12", {12, 0, 0}},          {"1  2 3", {1, 0, 2}},
        {"(none)", {0, 0, 0}},           {"", {0, 0, 0}},             {"  3", {0, 0, 3}},
        {"$0E 1 142", {14, 1, 142}},     {"15 7 8 9 10", {15, 7, 8}}, {"1 2 34567890", {1, 2, 345678 & 0xFF}},  // only 10 characters count
        {"x 7 -1", {0, 7, 0xFF}},
    };
    for (const auto& c : cases) {
        RestartDoor();
        std::vector<std::string> lines = DoorSysLines("COM0:", "0", CallerName, "30", c.line41);
        // With 40 lines the colour line is absent, not empty; both must give colour 0 three times.
        if (c.line41 == "(none)") lines.resize(40);
        PutDoorSysLines(lines);
        ColorSequences[0] = ColorCode(4);  // all three are replaced whatever they held
        ASSERT_EQ(SimRun([] { StartCall(1); }), 0);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(Str(ColorSequences[i]), Str(ColorCode(c.colours[i]))) << c.line41 << " entry " << i + 1;
    }
}

// ---- EndCall ---------------------------------------------------------------------------------------------

TEST_F(CallTest, EndCallWritesTheMinutesBackAndReleasesTheLink) {
    struct Case {
        std::string line19;
        uint8_t hour, minute;  // the end; every call starts at 10:15
        std::string written;
    };
    // An unlimited account's count goes back less the call, whatever the door's own arithmetic
    // held it to; one past 32 bits goes back as the BBS wrote it.
    for (const Case& c : std::vector<Case>{{"30", 10, 33, "12"},
                                           {"5", 10, 23, "-3"},
                                           {"30", 10, 15, "30"},
                                           {"99999", 10, 15, "99999"},
                                           {"99999", 10, 25, "99989"},
                                           {"32768", 10, 16, "32767"},
                                           {"32767", 10, 16, "32766"},
                                           {"$186A0", 10, 16, "99999"},
                                           {"2147483647", 11, 15, "2147483587"},
                                           {"99999999999", 10, 45, "99999999999"},
                                           {" 4294967296", 10, 45, " 4294967296"}}) {
        RestartDoor();
        std::vector<std::string> lines = DoorSysLines("COM1:", "38400", CallerName, c.line19, "15 7 8");
        lines[29] = "C:\\A\\VERY\\LONG\\PATH\\THAT\\THE\\BBS\\WROTE\\FOR\\ITS\\OWN\\USE\\ONLY";  // 60 characters
        lines[31] = "";
        PutDoorSysLines(lines);
        FarAddress vectorBefore = SimVector(0x0C);
        uint8_t maskBefore = SimPicMaskValue();
        SimSetCarrier(1, true);
        SimSetTimeOfDay(10, 15);
        StartCall(1);
        ASSERT_TRUE(LinkOpen);
        SimSetTimeOfDay(c.hour, c.minute);
        EndCall();
        lines[18] = c.written;
        EXPECT_EQ(DoorSysNow(), DropFileText(lines)) << c.line19;
        EXPECT_FALSE(LinkOpen);
        EXPECT_EQ(SimVector(0x0C), vectorBefore);
        EXPECT_EQ(SimPicMaskValue(), maskBefore);
        EXPECT_EQ(DropFile.first, nullptr);
        EXPECT_EQ(SimLineReceived(1), "");
    }
}

TEST_F(CallTest, EndCallOnAShortDropFileAddsNoLine) {
    std::vector<std::string> lines = {"COM0:", "x", "x", "x", "0", "x", "x", "x", "x", "JOHN DOE"};
    PutDoorSysLines(lines);
    ASSERT_EQ(SimRun([] { StartCall(1); }), 0);
    EndCall();
    EXPECT_EQ(DoorSysNow(), DropFileText(lines));
}

TEST_F(CallTest, EndCallOnAReadOnlyDropFileBeepsOnceAndStillCloses) {
    // What one console beep looks like in the speaker log.
    ConsoleWrite(7);
    size_t oneBeep = SimSpeakerLog().size();
    ASSERT_GT(oneBeep, 0u);

    RestartDoor();
    std::vector<std::string> lines = DoorSysLines("COM1:", "38400", CallerName, "30", "15 7 8");
    PutDoorSysLines(lines);
    ::chmod("bbs/node1/door.sys", 0444);
    SimSetCarrier(1, true);
    StartCall(1);
    ASSERT_TRUE(LinkOpen);
    LocalBellOff = true;  // does not apply to this beep
    EXPECT_EQ(SimRun([] { EndCall(); }), 0);
    EXPECT_EQ(SimSpeakerLog().size(), oneBeep);
    EXPECT_FALSE(LinkOpen);
    EXPECT_EQ(DropFile.first, nullptr);
    EXPECT_EQ(SimLineReceived(1), "");  // the caller hears nothing of it
    EXPECT_EQ(DoorSysNow(), DropFileText(lines));
    // ... and the machine's sysop reads it (on Linux standard error), beside the beep.
    EXPECT_EQ(SimSysopTroubles(), "DOOR.SYS not rewritten, the minutes left not in it: c:\\bbs\\NODE1\\DOOR.SYS\n");
}

// ---- FatalError --------------------------------------------------------------------------------------

TEST_F(CallTest, FatalErrorScreens) {
    struct Case {
        const char* name;
        // Tells a variable that is not set from one set to an empty text; both lead to the same
        // message.
        bool setVariable;
        std::string value;
        bool writeDropFile;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"not set", false, "", false, "No \"vORTaLiX\" enviroment variable."},
        {"empty", true, "", false, "No \"vORTaLiX\" enviroment variable."},
        // The path as the sysop wrote vORTaLiX: its case, its kind of separator.
        {"no DOOR.SYS", true, "c:\\bbs", false, "Can't read: c:\\bbs\\NODE1\\DOOR.SYS"},
        {"no door.sys, Linux path", true, "/tmp/ubbs/bbs", false, "Can't read: /tmp/ubbs/bbs/NODE1/DOOR.SYS"},
        {"no door.sys, Linux path ending in /", true, "/srv/Bbs/", false, "Can't read: /srv/Bbs/NODE1/DOOR.SYS"},
        {"no DOOR.SYS, drive only", true, "d:", false, "Can't read: d:NODE1\\DOOR.SYS"},
        {"port", true, "c:\\bbs", true, "Can't open com port: 1"},
    };
    for (const auto& c : cases) {
        RestartDoor();
        // Other tests start calls without setting the variable, so the fixture's own value has to
        // be removed before the first row can mean "not set".
        SimClearEnvironment();
        if (c.setVariable) SimSetEnvironment("vORTaLiX", c.value);
        ::unlink("bbs/node1/door.sys");
        // The empty text is the rate line. COM1 with rate 0 is refused, which brings up the port
        // message without any hardware fault.
        if (c.writeDropFile) PutDoorSysLines(DoorSysLines("COM1", "", CallerName, "30", "15 7 8"));
        // An attribute other than the usual 07h, so that the check of the first cell can tell
        // whether the fatal screen kept it.
        SetTextAttribute(0x1E);
        EXPECT_EQ(SimRun([] { StartCall(1); }), 99) << c.name;
        EXPECT_EQ(ScreenRowTrimmed(1), GuruLine) << c.name;
        EXPECT_EQ(ScreenRowTrimmed(2), c.message) << c.name;
        EXPECT_EQ(SimCellAttr(1, 1), 0x1E);  // the console's own attribute, not the ANSI screen's
        // Row 3, column 1: both lines of the fatal screen end with a line end.
        EXPECT_EQ(SimCursorRow(), 3);
        EXPECT_EQ(SimCursorColumn(), 1);
        EXPECT_EQ(SimLineReceived(1), "") << c.name;
    }
}

TEST_F(CallTest, OutOfMemoryWhileReadingEndsWith203) {
    PutDoorSysLines(DoorSysLines("COM1:", "38400", CallerName, "30", "15 7 8"));
    SimFailAllocation(10);
    // 203 instead of 99: running out of memory ends the program as a runtime error, without the
    // fatal screen.
    EXPECT_EQ(SimRun([] { StartCall(1); }), 203);
    EXPECT_NE(ScreenRowTrimmed(1).find("Runtime error 203"), std::string::npos);
    EXPECT_FALSE(LinkOpen);
}

}  // namespace
