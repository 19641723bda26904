// door32_test.cpp — the drop file named with /D, DOOR32.SYS and its fields, the node's DOOR32.SYS
// where DOOR.SYS is missing, a socket handed over by the BBS, and DOOR32.SYS left as it was.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "doorkit/call.h"
#include "doorkit/door32.h"
#include "doorkit/doorconsole.h"
#include "doorkit/dropfile.h"
#include "platform/host/testbench/testbench.h"
#include "serial/serial.h"
#include "tests/support/doorkit_support.h"

namespace {

// Copies exactly length bytes, so the text needs no terminating zero and a std::string comparison
// sees every byte of it.
std::string Str(TextView s) { return std::string(reinterpret_cast<const char*>(s.text), s.length); }
// The fatal screen's first row: 16 characters of title and 60 of rule, 76 in all. It is compared
// whole, so the mixed case of the title counts.
const std::string GuruLine = "-GURU-MEDiTATiON" + std::string(60, '\xC4');

// A BBS's socket as the test hands it over: any handle from 0 up is an open socket with a
// caller on it, except NotOpenHandle; the handle joined last is kept.
constexpr int32_t NotOpenHandle = 99;
// Stays -1 until a socket is joined. A refused handle never gets here, so -1 after StartCall
// proves that none was taken.
int32_t JoinedHandle = -1;
// A caller who stays connected and never types: Receive has no byte to give, sent bytes are
// dropped, and Connected never reports a hang-up that could end a call in the middle of a test.
struct HandedSocket : LineBackend {
    bool Receive(uint8_t*) override { return false; }
    void Transmit(uint8_t) override {}
    bool Connected() override { return true; }
};
HandedSocket TheSocket;
// Returns null for a refused handle before JoinedHandle is touched; the door turns that into its
// "Can't use socket handle" screen. Each accepted handle gets the same static object, so the
// pointer stays good for the whole run and nobody has to free it.
LineBackend* OpenHandedSocket(int32_t handle) {
    if (handle < 0 || handle == NotOpenHandle) return nullptr;
    JoinedHandle = handle;
    return &TheSocket;
}

// DOOR32.SYS of a telnet caller on socket 7, node 3, as BBS packages write it.
std::vector<std::string> Door32Lines() {
    return {"2", "7", "38400", "Demo BBS", "42", "Jane Caller", "Jane", "100", "45", "1", "3"};
}

class Door32Test : public DoorkitTest {
protected:
    void SetUp() override {
        DoorkitTest::SetUp();
        Restart();
    }
    // Table tests call this for each case, so that no screen row, joined handle or drop file
    // choice carries over from the case before. DOOR.SYS has to go because it wins over DOOR32.SYS
    // in the same node directory; left there, it would be read instead of the file under test.
    void Restart() {
        RestartDoor();
        SimSetSocketLines(OpenHandedSocket);
        JoinedHandle = -1;
        ::unlink("bbs/node1/door.sys");
    }
    void PutDoor32(const std::vector<std::string>& lines) { WriteHostFile("bbs/node1/door32.sys", DropFileText(lines)); }
    // Goes through DropNameLine, which picks the line, so it checks the choice between handle name
    // and real name as well as the text. Call it before FreeDropFile.
    std::string ShownName() { return Str(DropLine(DropNameLine())); }
};

// ---- The command line ------------------------------------------------------------------------------

TEST_F(Door32Test, DropFileOptionTable) {
    struct Case {
        std::vector<std::string> args;
        std::string path;  // "": no drop file named
        // Both parsers read the same arguments, so a word taken as the path of /D must not count
        // as a node option too: "-d /N5/door32.sys /N2" gives node 2, not 5. Without a node option
        // the answer is 1.
        int16_t node;      // what NodeFromCommandLine still finds
    };
    const std::vector<Case> cases = {
        {{}, "", 1},
        {{"/D:C:\\BBS\\NODE2\\DOOR32.SYS"}, "C:\\BBS\\NODE2\\DOOR32.SYS", 1},
        {{"-d", "/srv/bbs/node2/door32.sys"}, "/srv/bbs/node2/door32.sys", 1},
        {{"-D:door.sys", "/N4"}, "door.sys", 4},
        {{"/dDOOR32.SYS"}, "DOOR32.SYS", 1},
        {{"/D", "a.sys", "/D:b.sys"}, "b.sys", 1},      // the last one wins
        {{"-d", "/N5/door32.sys", "/N2"}, "/N5/door32.sys", 2},  // the path is no node option
        {{"/N2", "-d", "-n7"}, "-n7", 2},
        {{"-d", "-d", "/N3"}, "-d", 3},                 // the second -d is the first one's path
        {{"/Dx", "/N6"}, "x", 6},
    };
    for (const auto& c : cases) {
        SimSetArguments(c.args);
        EXPECT_EQ(Str(DropFileFromCommandLine()), c.path) << (c.args.empty() ? "(none)" : c.args[0]);
        EXPECT_EQ(NodeFromCommandLine(), c.node) << (c.args.empty() ? "(none)" : c.args[0]);
    }
}

TEST_F(Door32Test, OptionWithoutAPathIsFatal) {
    for (const char* option : {"/D", "-d", "/d:"}) {
        Restart();
        // The option comes last, so there is no following argument that could be taken as its
        // path.
        SimSetArguments({"/N1", option});
        // A fatal error ends the program with exit code 99, which SimRun catches and returns; the
        // message is then on row 2 of the screen.
        EXPECT_EQ(SimRun([] { DropFileFromCommandLine(); }), 99) << option;
        EXPECT_EQ(ScreenRowTrimmed(2), "No drop file named after the /D option.") << option;
    }
}

TEST_F(Door32Test, KindFromTheFileName) {
    struct Case {
        std::string path;
        int kind;  // -1: not a drop file's name
    };
    // Only the part after the last slash, backslash or drive colon counts, in any case of letters,
    // and it must match in full. So a folder called DOOR32.SYS does not decide the kind, and
    // MYDOOR.SYS is refused although it ends in DOOR.SYS.
    const std::vector<Case> cases = {
        {"DOOR32.SYS", Door32Sys},
        {"/srv/bbs/node2/door32.sys", Door32Sys},
        {"C:\\BBS\\NODE1\\Door32.Sys", Door32Sys},
        {"d:door32.sys", Door32Sys},
        {"DOOR.SYS", DoorSys},
        {"/tmp/door.sys", DoorSys},
        {"C:\\DOOR32.SYS\\DOOR.SYS", DoorSys},
        {"DORINFO1.DEF", -1},
        {"/srv/door32.sys.bak", -1},
        {"/srv/node1/", -1},
        {"MYDOOR.SYS", -1},
    };
    for (const auto& c : cases) {
        Restart();
        ShortString<DropPathRoom> path{};
        path.Assign(TextView(c.path.c_str()));
        // Starts at -2, which is no expected kind, so a KindFromName that ended the program cannot
        // pass for one that returned a value.
        int kind = -2;
        int code = SimRun([&] { kind = KindFromName(path); });
        if (c.kind < 0) {
            EXPECT_EQ(code, 99) << c.path;
            EXPECT_EQ(ScreenRowTrimmed(2), "Not a drop file (DOOR.SYS or DOOR32.SYS): " + c.path);
        } else {
            EXPECT_EQ(code, 0) << c.path;
            EXPECT_EQ(kind, c.kind) << c.path;
        }
    }
}

// ---- DOOR32.SYS's fields, good and damaged ---------------------------------------------------------------

TEST_F(Door32Test, FieldTable) {
    struct Case {
        const char* what;
        // Changes are applied in order, so a cut to fewer lines must come before a change to a
        // line that is kept.
        std::vector<std::pair<int, std::string>> changes;  // line (1-based) and its text; line 0: keep only that many lines
        std::string message;  // "": the call goes on
        // The defaults from here on are what the unchanged Door32Lines gives. A row spells out
        // values only up to the last one that differs.
        bool local = false;
        // A telnet call counts as port 1 although it runs over a socket; a local call has port 0.
        uint8_t port = 1;
        int32_t handle = 7;   // -1: no socket joined
        int32_t rate = 38400;
        int16_t minutes = 45;
        std::string node = "3";
        std::string name = "Jane";
    };
    // Several rows hold values that a narrow conversion would turn into valid ones: port 260 cut
    // to 8 bits is 4, and 99999 minutes must stop at 32767 instead of wrapping. A bad rate is
    // forgiven on telnet, where 115200 is used, but is fatal on a serial port.
    const std::vector<Case> cases = {
        {"a telnet caller", {}, ""},
        {"telnet, handle 0 (standard input)", {{2, "0"}}, "", false, 1, 0},
        {"telnet, a handle with blanks around it", {{2, " 7 "}}, ""},
        {"telnet, a handle that is not open", {{2, "99"}}, "Can't use socket handle: 99"},
        {"telnet, a negative handle", {{2, "-3"}}, "Can't use socket handle: -3"},
        {"telnet, rate 0: the UART's fastest", {{3, "0"}}, "", false, 1, 7, 115200},
        {"telnet, a rate that is not a number", {{3, "fast"}}, "", false, 1, 7, 115200},
        {"telnet, rate 115200", {{3, "115200"}}, "", false, 1, 7, 115200},
        {"serial on COM2", {{1, "1"}, {2, "2"}, {3, "19200"}}, "", false, 2, -1, 19200},
        {"serial, port 0", {{1, "1"}, {2, "0"}}, "Can't open com port: 0"},
        {"serial, port 5", {{1, "1"}, {2, "5"}}, "Can't open com port: 5"},
        {"serial, port 260 (no 8-bit fold to 4)", {{1, "1"}, {2, "260"}}, "Can't open com port: 260"},
        {"serial, no rate", {{1, "1"}, {2, "2"}, {3, ""}}, "Can't open com port: 2"},
        {"local", {{1, "0"}}, "", true, 0, -1},
        {"comm type with a trailing blank", {{1, "2 "}}, ""},
        {"comm type after a byte-order mark", {{1, "\xEF\xBB\xBF" "2"}}, ""},
        {"comm type local after a byte-order mark and blanks", {{1, "\xEF\xBB\xBF 0  "}}, "", true, 0, -1},
        {"comm type 3", {{1, "3"}}, "Can't use comm type: 3"},
        {"comm type -1", {{1, "-1"}}, "Can't use comm type: -1"},
        {"no handle name: the real name", {{7, ""}}, "", false, 1, 7, 38400, 45, "3", "Jane Caller"},
        {"a handle name of spaces is a name", {{7, "  "}}, "", false, 1, 7, 38400, 45, "3", "  "},
        {"names are cut to 40", {{7, std::string(45, 'n')}}, "", false, 1, 7, 38400, 45, "3", std::string(40, 'n')},
        {"minutes not a number", {{9, "lots"}}, "", false, 1, 7, 38400, 0},
        {"minutes past 16 bits", {{9, "99999"}}, "", false, 1, 7, 38400, 32767},
        {"minutes overdrawn", {{9, "-5"}}, "", false, 1, 7, 38400, -5},
        {"node 0 keeps the command line's", {{11, "0"}}, "", false, 1, 7, 38400, 45, "1"},
        {"node 1000 keeps the command line's", {{11, "1000"}}, "", false, 1, 7, 38400, 45, "1"},
        {"node 999", {{11, "999"}}, "", false, 1, 7, 38400, 45, "999"},
        {"only 9 lines", {{0, "9"}}, "", false, 1, 7, 38400, 45, "1"},
        {"only the comm type: local, no time, no name", {{0, "1"}, {1, "0"}}, "", true, 0, -1, 0, 0, "1", ""},
    };
    for (const auto& c : cases) {
        Restart();
        std::vector<std::string> lines = Door32Lines();
        for (const auto& change : c.changes) {
            if (change.first == 0)
                lines.resize(std::stoul(change.second));
            else
                lines[change.first - 1] = change.second;
        }
        PutDoor32(lines);
        int code = SimRun([] { StartCall(1); });
        if (!c.message.empty()) {
            EXPECT_EQ(code, 99) << c.what;
            EXPECT_EQ(ScreenRowTrimmed(1), GuruLine) << c.what;
            EXPECT_EQ(ScreenRowTrimmed(2), c.message) << c.what;
            // After a fatal end there is no call whose fields could be compared.
            continue;
        }
        ASSERT_EQ(code, 0) << c.what << ": " << ScreenRowTrimmed(2);
        EXPECT_EQ(DropKind, Door32Sys) << c.what;
        EXPECT_EQ(LocalMode, c.local) << c.what;
        EXPECT_EQ(CallState.ComPort, c.port) << c.what;
        EXPECT_EQ(JoinedHandle, c.handle) << c.what;
        if (!c.local) { EXPECT_EQ(CallState.BaudRate, c.rate) << c.what; }
        // The UART holds a divisor of 115200, not the rate: 38400 gives 3, 19200 gives 6 and
        // 115200 gives 1. Telnet is checked at COM1's address because it runs as port 1.
        if (!c.local) { EXPECT_EQ(SimUartDivisor(c.port == 2 ? 0x2F8 : 0x3F8), 115200 / c.rate) << c.what; }
        EXPECT_EQ(CallState.MinutesAtStart, c.minutes) << c.what;
        EXPECT_EQ(Str(CallState.NodeNumber), c.node) << c.what;
        EXPECT_EQ(ShownName(), c.name) << c.what;
        for (int i = 0; i < 3; ++i) EXPECT_EQ(Str(ColorSequences[i]), Str(ColorCode(0))) << c.what << " colour " << i;
        // Closes the line and frees the drop file before the next row starts a call of its own.
        SerialClose();
        FreeDropFile();
    }
}

// A damaged comm type or handle line is never a local call or handle 0: the fatal screen says
// which line and what it held (its control bytes as spaces).
TEST_F(Door32Test, DamagedCommTypeOrHandleLineIsFatal) {
    struct Case {
        const char* what;
        int line;  // 0: keep no line at all
        std::string text, message;
    } cases[] = {
        {"empty comm type", 1, "", "Can't use comm type: \"\" (DOOR32.SYS line 1)"},
        {"a word", 1, "telnet", "Can't use comm type: \"telnet\" (DOOR32.SYS line 1)"},
        {"x", 1, "x", "Can't use comm type: \"x\" (DOOR32.SYS line 1)"},
        {"a number and text", 1, "2 x", "Can't use comm type: \"2 x\" (DOOR32.SYS line 1)"},
        {"a mark inside", 1, "2\xEF\xBB\xBF", "Can't use comm type: \"2\xEF\xBB\xBF\" (DOOR32.SYS line 1)"},
        {"a control byte", 1, "2\x1b", "Can't use comm type: \"2 \" (DOOR32.SYS line 1)"},
        {"past 32 bits", 1, "4294967298", "Can't use comm type: \"4294967298\" (DOOR32.SYS line 1)"},
        {"an empty file", 0, "", "Can't use comm type: \"\" (DOOR32.SYS line 1)"},
        {"handle not a number", 2, "five", "Can't use socket handle: \"five\" (DOOR32.SYS line 2)"},
        {"handle empty", 2, "", "Can't use socket handle: \"\" (DOOR32.SYS line 2)"},
        {"handle past 32 bits", 2, "4294967296", "Can't use socket handle: \"4294967296\" (DOOR32.SYS line 2)"},
        {"port not a number", -2, "COM2", "Can't open com port: \"COM2\" (DOOR32.SYS line 2)"},
    };
    // The numbers past 32 bits are chosen for what they would wrap to: 4294967298 would become 2,
    // a good telnet type, and 4294967296 would become 0, a good handle. Both must be refused, with
    // the text shown as it stood in the file.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Restart();
        std::vector<std::string> lines = Door32Lines();
        if (c.line == 0) lines.clear();
        if (c.line == -2) lines[0] = "1";  // a serial call
        // abs maps both 2 and -2 to index 1. An empty file has no line to change, hence the test
        // for 0.
        if (c.line != 0) lines[std::abs(c.line) - 1] = c.text;
        PutDoor32(lines);
        EXPECT_EQ(SimRun([] { StartCall(1); }), 99);
        EXPECT_EQ(ScreenRowTrimmed(1), GuruLine);
        EXPECT_EQ(ScreenRowTrimmed(2), c.message);
        EXPECT_EQ(JoinedHandle, -1) << "no socket joined";
        EXPECT_FALSE(LinkOpen);
    }
}

TEST_F(Door32Test, ALine41IsNoColourLine) {
    std::vector<std::string> lines = Door32Lines();
    while (lines.size() < 45) lines.push_back("15 7 8");
    PutDoor32(lines);
    ASSERT_EQ(SimRun([] { StartCall(1); }), 0);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(Str(ColorSequences[i]), Str(ColorCode(0)));
}

TEST_F(Door32Test, WithoutSocketsTelnetIsFatal) {
    // Must follow SetUp, whose Restart installs OpenHandedSocket.
    SimSetSocketLines(nullptr);  // as on DOS
    PutDoor32(Door32Lines());
    EXPECT_EQ(SimRun([] { StartCall(1); }), 99);
    EXPECT_EQ(ScreenRowTrimmed(2), "No sockets in DOS: DOOR32.SYS comm type 2 needs the Linux door.");
    // The program ends before anything goes out on the first serial line.
    EXPECT_EQ(SimLineReceived(1), "");
}

// ---- Which file: /D, the node's DOOR.SYS, its DOOR32.SYS ---------------------------------------------------

TEST_F(Door32Test, TheNodesDoor32SysOnlyWhereDoorSysIsMissing) {
    struct Case {
        const char* what;
        bool doorSys;      // a DOOR.SYS (local, "John Doe") in NODE1
        bool door32Sys;    // a DOOR32.SYS (local, "Jane") in NODE1
        // A folder of that name exists but can't be read as a file, which separates "missing" from
        // "unreadable". Only a missing DOOR.SYS lets DOOR32.SYS have its turn.
        bool doorSysDir;   // DOOR.SYS is a folder: there, but unreadable
        int code;
        std::string nameOrMessage;
    };
    const std::vector<Case> cases = {
        {"DOOR.SYS alone", true, false, false, 0, "John Doe"},
        {"both: DOOR.SYS wins", true, true, false, 0, "John Doe"},
        {"DOOR32.SYS alone", false, true, false, 0, "Jane"},
        {"neither", false, false, false, 99, "Can't read: c:\\bbs\\NODE1\\DOOR.SYS"},
        {"DOOR.SYS unreadable: no turn to DOOR32.SYS", false, true, true, 99, "Can't read: c:\\bbs\\NODE1\\DOOR.SYS"},
        {"DOOR32.SYS unreadable", false, false, false, 99, "Can't read: c:\\bbs\\NODE1\\DOOR32.SYS"},
    };
    for (const auto& c : cases) {
        // Restart removes only a DOOR.SYS that is a file. The calls after it clear what else an
        // earlier row may have left: a DOOR32.SYS file, or a folder under either name, which needs
        // rmdir.
        Restart();
        ::unlink("bbs/node1/door32.sys");
        ::rmdir("bbs/node1/door.sys");
        ::rmdir("bbs/node1/door32.sys");
        if (c.doorSys) PutDoorSysLines(DoorSysLines("COM0:"));
        std::vector<std::string> local = Door32Lines();
        // Comm type 0 makes the call local, so the rows depend on neither a socket nor a port.
        local[0] = "0";
        if (c.door32Sys) PutDoor32(local);
        if (c.doorSysDir) MakeHostDirs("bbs/node1/door.sys");
        if (std::string(c.what) == "DOOR32.SYS unreadable") MakeHostDirs("bbs/node1/door32.sys");
        int code = SimRun([] { StartCall(1); });
        EXPECT_EQ(code, c.code) << c.what;
        if (code == 0)
            EXPECT_EQ(ShownName(), c.nameOrMessage) << c.what;
        else
            EXPECT_EQ(ScreenRowTrimmed(2), c.nameOrMessage) << c.what;
        FreeDropFile();
    }
}

TEST_F(Door32Test, NamedDropFileNeedsNoBbsDirectory) {
    MakeHostDirs("drops");
    WriteHostFile("drops/Door32.Sys", DropFileText(Door32Lines()));
    // A decoy: if it were read, the name shown would be John Doe and no socket would be joined.
    PutDoorSysLines(DoorSysLines("COM0:"));  // the node's own file is not read
    // With the environment empty, the path after /D is all the door has to find its file.
    SimClearEnvironment();
    SimSetArguments({"/D:c:\\drops\\DOOR32.SYS"});
    ASSERT_EQ(SimRun([] { StartCall(NodeFromCommandLine()); }), 0) << ScreenRowTrimmed(2);
    EXPECT_EQ(ShownName(), "Jane");
    EXPECT_EQ(JoinedHandle, 7);
    EXPECT_EQ(Str(CallState.NodeNumber), "3");

    // A missing file is named as it was typed.
    Restart();
    SimClearEnvironment();
    SimSetArguments({"-d", "c:\\Drops\\Node9\\door32.sys"});
    EXPECT_EQ(SimRun([] { StartCall(NodeFromCommandLine()); }), 99);
    EXPECT_EQ(ScreenRowTrimmed(2), "Can't read: c:\\Drops\\Node9\\door32.sys");
}

TEST_F(Door32Test, EndCallLeavesDoor32SysAsTheBbsWroteIt) {
    std::vector<std::string> lines = Door32Lines();
    lines[0] = "0";
    PutDoor32(lines);
    const std::string before = ReadHostFile("bbs/node1/door32.sys");
    ASSERT_EQ(SimRun([] { StartCall(1); }), 0);
    // Ten minutes of the call pass, so a rewrite would have a new time left to store and the
    // comparison below would show it.
    SimSetTimeOfDay(12, 10);
    EndCall();
    EXPECT_EQ(ReadHostFile("bbs/node1/door32.sys"), before);
    EXPECT_TRUE(SimSpeakerLog().empty()) << "no failed rewrite to beep about";

    // A DOOR.SYS named with /D is rewritten as the node's own is.
    Restart();
    MakeHostDirs("drops");
    WriteHostFile("drops/door.sys", DropFileText(DoorSysLines("COM0:", "38400", "John Doe", "30")));
    SimSetArguments({"/D:c:\\drops\\door.sys"});
    ASSERT_EQ(SimRun([] { StartCall(NodeFromCommandLine()); }), 0) << ScreenRowTrimmed(2);
    SimSetTimeOfDay(12, 10);
    EndCall();
    // The 30 minutes less the ten used leave 20, and every other line must come back unchanged.
    EXPECT_EQ(ReadHostFile("drops/door.sys"), DropFileText(DoorSysLines("COM0:", "38400", "John Doe", "20")));
}

}  // namespace
