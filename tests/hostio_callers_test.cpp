// hostio_callers_test.cpp — the Linux door with the callers of today: real telnet clients in
// tmux (directly and behind socat), a UTF-8 terminal (libvterm) as the caller's screen, typing
// ahead, pastes and floods, callers who never read or ask without end, and the writes a wall
// screen costs.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/host/devices/devices.h"
#include "tests/support/bbs_support.h"
#include "tests/support/doorcall_support.h"
#include "tests/support/hostio_support.h"
#include "tests/support/vterm_support.h"

namespace {

bool Installed(const char* program) {
    std::string command = std::string("command -v ") + program + " >/dev/null 2>&1";
    return system(command.c_str()) == 0;
}

// The characters of a screen dump (80x25 cells of character and attribute) as a UTF-8
// terminal shows them.
std::string DumpRowShown(const std::string& dump, int row1) {
    std::string text;
    for (int column = 0; column < 80; ++column) {
        size_t at = static_cast<size_t>(((row1 - 1) * 80 + column) * 2);
        uint8_t ch = at < dump.size() ? static_cast<uint8_t>(dump[at]) : ' ';
        text += ch == 0 ? " " : Cp437ToUtf8(ch);
    }
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

// Whether something listens on 127.0.0.1:port, without calling it (a listener that takes one
// call would take the probe for it): the kernel's table of TCP sockets.
bool Listening(int port) {
    char wanted[32];
    snprintf(wanted, sizeof wanted, ":%04X 00000000:0000 0A", port);
    std::string table = ReadHostFile("/proc/net/tcp");
    return table.find(wanted) != std::string::npos;
}

std::string Trimmed(std::string text) {
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

// A wall with what a UTF-8 caller's terminal must draw one cell each: boxes, shades, accents.
const std::vector<WallLine> GlyphWall = {
    {"K0000LER THAN P\x8F" "VEN!", "gL4ZuR!", "gL4ZuR!"},
    {"\xC9\xCD\xCD\xBB \xB0\xB1\xB2\xDB \xDA\xC4\xBF \x81\xE1\x84 \xAB\xF8\xE3", "Gl\x81" "ck", "Gl\x81" "ck"},
    {"\xBA box \xBA ~1colour~2 \xFE", "Wempel!", "Wempel!"},
};

class CallerTest : public HostDoorTest {
protected:
    void SetUp() override {
        HostDoorTest::SetUp();
        if (IsSkipped()) return;
        PutDropFile();
    }

    // The door headless on node 1, its standard error in door.log; `handles` as Spawn takes them.
    void StartDoor(const std::string& line, const std::vector<std::string>& more = {},
                   const std::vector<std::pair<int, int>>& handles = {}) {
        std::vector<std::string> env = {"PCSIM_COM1=" + line, "PCSIM_HEADLESS=1", "PCSIM_SCREEN=screen.bin"};
        env.insert(env.end(), more.begin(), more.end());
        SpawnDoor(env, handles);
    }

    // A TCP caller of the door on `line` ("listen:PORT..." or "telnet:PORT..." with PORT left out).
    void CallOverTcp(Peer* peer, const std::string& kind, const std::string& options, const std::vector<std::string>& more = {}) {
        int port = FreePort();
        StartDoor(kind + ":127.0.0.1:" + std::to_string(port) + options, more);
        int fd = -1;
        ASSERT_TRUE(WaitFor([&] { return (fd = TryConnect(port)) >= 0; }, CallMs)) << "the door never listened";
        peer->in = peer->out = fd;
        peer->telnet = kind == "telnet";
    }

    // The caller on the door's standard input and output (pipes, whose size may be given), with
    // bytes already typed before the door starts.
    void CallOverStdio(Peer* peer, const std::string& options, const std::vector<std::string>& more = {},
                       const std::string& typedAhead = "", int pipeBytes = 0) {
        int toDoor[2], fromDoor[2];
        ASSERT_EQ(pipe2(toDoor, O_CLOEXEC), 0);
        ASSERT_EQ(pipe2(fromDoor, O_CLOEXEC), 0);
        if (pipeBytes > 0) {
            ASSERT_GT(fcntl(fromDoor[1], F_SETPIPE_SZ, pipeBytes), 0);
        }
        if (!typedAhead.empty()) {
            ASSERT_EQ(write(toDoor[1], typedAhead.data(), typedAhead.size()), (ssize_t)typedAhead.size());
        }
        StartDoor("stdio" + options, more, {{0, toDoor[0]}, {1, fromDoor[1]}});
        close(toDoor[0]);
        close(fromDoor[1]);
        peer->in = fromDoor[0];
        peer->out = toDoor[1];
    }

    // Through the dialog to the line editor.
    void ToTheLineEditor(Peer& peer) {
        ASSERT_TRUE(peer.ReadUntil("Wanna Add A Line?")) << ReadHostFile("door.log");
        size_t at = peer.seen.size();
        peer.Send("y");
        ASSERT_TRUE(peer.ReadUntil("Wanna be Anonymous?", at));
        peer.Send("n");
        ASSERT_TRUE(peer.ReadUntil("Demo Caller", at));
    }
};

// ---- Real telnet clients in tmux ----------------------------------------------------------------

// A tmux server of our own (its own socket in the test's folder), in a UTF-8 locale.
struct Tmux {
    std::string socket;
    bool started = false;

    explicit Tmux(const std::string& folder) : socket(folder + "/tmux.sock") {}
    ~Tmux() {
        if (started) Run("kill-server");
    }

    int Run(const std::string& arguments) {
        std::string command = "LC_ALL=C.UTF-8 tmux -S '" + socket + "' -f /dev/null " + arguments + " >/dev/null 2>&1";
        return system(command.c_str());
    }
    bool Start(const std::string& command) {
        started = Run("new-session -d -x 80 -y 25 -s call \"" + command + "\"") == 0;
        return started;
    }
    void Keys(const std::string& keys) { Run("send-keys -t call " + keys); }
    std::string Pane() {
        std::string command = "LC_ALL=C.UTF-8 tmux -S '" + socket + "' capture-pane -p -t call 2>/dev/null";
        std::string text;
        if (FILE* pipe = popen(command.c_str(), "r")) {
            char buffer[4096];
            size_t n;
            while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) text.append(buffer, n);
            pclose(pipe);
        }
        return text;
    }
    bool PaneShows(const std::string& text, const std::function<void()>& meanwhile = [] {}) {
        for (long end = NowMs() + CallMs; NowMs() < end; usleep(20000)) {
            meanwhile();
            if (Pane().find(text) != std::string::npos) return true;
        }
        return false;
    }
};

// What a caller on a Linux terminal does with inetutils' and busybox's telnet, straight to the
// door and through socat to a door on standard input and output: the wall in UTF-8 (the
// clients name an xterm), Backspace (DEL from the terminal) erasing, cursor and function keys
// storing nothing, and "Grüße" stored as CP437 and shown so on the sysop's screen.
TEST_F(CallerTest, RealTelnetClientsOnAUtf8Terminal) {
    struct Case {
        const char* what;
        const char* client;
        bool viaSocat;
    } cases[] = {
        {"inetutils telnet", "inetutils-telnet", false},
        {"busybox telnet", "busybox telnet", false},
        {"inetutils telnet, socat, stdio,telnet", "inetutils-telnet", true},
    };
    if (!Installed("tmux")) GTEST_SKIP() << "tmux is not installed";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (!Installed(std::string(c.client).substr(0, std::string(c.client).find(' ')).c_str()) ||
            (c.viaSocat && !Installed("socat"))) {
            ADD_FAILURE() << c.client << " or socat is not installed (scripts/install-deps)";
            continue;
        }
        PutWall(SeedWall);
        int port = FreePort();
        std::unique_ptr<PtyChild> sysop;  // the door's own terminal, the sysop's screen
        pid_t socat = -1;
        if (c.viaSocat) {
            // socat splits EXEC's command at spaces: the door by a path without any.
            std::string door = TempFolder() + "/bopslate";
            EXPECT_EQ(symlink(door_.c_str(), door.c_str()), 0);
            std::string exec = "EXEC:" + door + " /N1";
            socat = SpawnLogged("/usr/bin/socat", {"TCP-LISTEN:" + std::to_string(port) + ",bind=127.0.0.1,reuseaddr", exec},
                                Environment({"PCSIM_COM1=stdio,telnet", "PCSIM_HEADLESS=1"}));
        } else {
            std::vector<std::string> env = Environment({"PCSIM_COM1=telnet:127.0.0.1:" + std::to_string(port), "TERM=xterm"});
            std::vector<char*> envp;
            for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
            envp.push_back(nullptr);
            std::string path = door_;
            sysop = std::make_unique<PtyChild>(80, 25, [&] {
                alarm(ChildSeconds);
                char* argv[] = {const_cast<char*>(path.c_str()), const_cast<char*>("/N1"), nullptr};
                execve(argv[0], argv, envp.data());
            });
        }
        auto pumpSysop = [&] {
            if (sysop) sysop->ReadUntil("\x01never", 0, 10);
        };
        Tmux tmux(TempFolder());
        ASSERT_TRUE(WaitFor([&] { pumpSysop(); return Listening(port); }, CallMs)) << "nobody listens for the call";
        ASSERT_TRUE(tmux.Start(std::string("TERM=xterm-256color ") + c.client + " 127.0.0.1 " + std::to_string(port)));
        ASSERT_TRUE(tmux.PaneShows("Wanna Add A Line?", pumpSysop)) << tmux.Pane() << ReadHostFile("door.log");
        EXPECT_NE(tmux.Pane().find("K0000LER THAN PÅVEN!? ;)"), std::string::npos) << tmux.Pane();
        tmux.Keys("y");
        ASSERT_TRUE(tmux.PaneShows("Wanna be Anonymous?", pumpSysop));
        tmux.Keys("n");
        ASSERT_TRUE(tmux.PaneShows("Demo Caller", pumpSysop));
        tmux.Keys("'Grüßex' BSpace Left Up F1 Right Down '!'");
        ASSERT_TRUE(tmux.PaneShows("Grüße!", pumpSysop)) << tmux.Pane();
        if (sysop) {  // the sysop sees the same characters, in the same cells
            std::unique_ptr<VtermScreen> screen;
            EXPECT_TRUE(WaitFor([&] {
                pumpSysop();
                screen = std::make_unique<VtermScreen>(25, 80, true);
                screen->Write(sysop->output);
                return screen->ShowsAnywhere(" Grüße!");
            })) << "not on the sysop's screen";
        }
        tmux.Keys("Enter");
        if (sysop) {
            int status = sysop->Wait(CallMs);
            ASSERT_TRUE(WIFEXITED(status)) << status;
            EXPECT_EQ(WEXITSTATUS(status), 0);
        } else {
            EXPECT_EQ(ExitCode(socat), 0) << ReadHostFile("door.log");
        }
        std::vector<WallLine> wall = ReadWall();
        ASSERT_EQ(wall.size(), 5u);
        EXPECT_EQ(testing::PrintToString(wall[4].text), testing::PrintToString(std::string("Gr\x81\xe1" "e!")));
    }
}

// ---- A UTF-8 terminal as the caller's screen ------------------------------------------------------

// What a UTF-8 caller's terminal (libvterm) draws is the sysop's screen cell for cell: each CP437
// byte one cell, so the relative cursor moves of the dialog land where they land on the PC.
TEST_F(CallerTest, Utf8CallerSeesThePcScreenCellForCell) {
    for (const char* options : {",utf8", ""}) {
        SCOPED_TRACE(*options ? "forced with ,utf8" : "an xterm's terminal type");
        PutWall(GlyphWall);
        Peer peer;
        CallOverTcp(&peer, *options ? "listen" : "telnet", options);
        if (!*options)
            peer.Send(Cmd(Do, 1) + Cmd(Do, 3) + Cmd(Will, 24) + "\xff\xfa\x18" + std::string(1, '\0') + "xterm-256color\xff\xf0");
        ToTheLineEditor(peer);
        size_t at = peer.seen.size();
        peer.Send("Gr\xc3\xbc\xc3\x9f" "e \xe2\x96\x91");  // "Grüße ░" from a UTF-8 keyboard
        ASSERT_TRUE(peer.ReadUntil("░", at));
        usleep(100000);
        peer.HangUp();  // a lost carrier leaves the screen as it was
        EXPECT_EQ(ExitCode(pid_), 0) << ReadHostFile("door.log");
        std::string dump = ReadHostFile("screen.bin");
        ASSERT_EQ(dump.size(), 4003u);
        VtermScreen caller(25, 80, true);
        caller.Write(peer.seen);
        for (int row = 1; row <= 25; ++row) EXPECT_EQ(Trimmed(caller.Row(row)), DumpRowShown(dump, row)) << "row " << row;
        EXPECT_TRUE(caller.ShowsAnywhere("K0000LER THAN PÅVEN!"));
        EXPECT_TRUE(caller.ShowsAnywhere("╔══╗ ░▒▓█ ┌─┐ üßä ½°π"));
        EXPECT_TRUE(caller.ShowsAnywhere("Glück"));
        EXPECT_TRUE(caller.ShowsAnywhere("Grüße ░"));
        bool typedOnTheSysopsScreen = false;
        for (int row = 1; row <= 25; ++row) typedOnTheSysopsScreen |= DumpRowShown(dump, row).find("Grüße ░") != std::string::npos;
        EXPECT_TRUE(typedOnTheSysopsScreen);
        EXPECT_EQ(ReadWallBytes(), WallFileBytes(GlyphWall)) << "something was stored";
    }
}

// The door's /U on the Linux lines: the door converts and the line passes its bytes, so a line
// that would convert by itself (forced with ,utf8, or told "xterm" by the telnet client) never
// converts a second time; the caller's terminal draws the sysop's screen cell for cell, and what
// they type is stored as CP437.
TEST_F(CallerTest, TheDoorsOwnConversionIsTheOnlyOne) {
    struct Case {
        const char* what;
        const char* kind;
        const char* options;
    } cases[] = {
        {"a raw line", "listen", ""},
        {"a line forced to UTF-8", "listen", ",utf8"},
        {"a telnet client that names an xterm", "telnet", ""},
    };
    doorArgs_ = {"/N1", "/U"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PutWall(GlyphWall);
        Peer peer;
        CallOverTcp(&peer, c.kind, c.options);
        if (peer.telnet)
            peer.Send(Cmd(Do, 1) + Cmd(Do, 3) + Cmd(Will, 24) + "\xff\xfa\x18" + std::string(1, '\0') + "xterm\xff\xf0");
        ToTheLineEditor(peer);
        EXPECT_NE(peer.seen.find("P\xc3\x85VEN"), std::string::npos) << testing::PrintToString(peer.seen);
        EXPECT_EQ(peer.seen.find("\xc3\x83"), std::string::npos) << "converted twice: " << testing::PrintToString(peer.seen);
        EXPECT_TRUE(std::none_of(peer.commands.begin(), peer.commands.end(),
                                 [](const std::string& command) { return command == Cmd(Do, 24); }))
            << "the line asked the terminal type though the door converts";
        size_t at = peer.seen.size();
        peer.Send("Gr\xc3\xbc\xc3\x9f" "e \xe2\x96\x91\r");  // "Grüße ░" from a UTF-8 keyboard
        EXPECT_TRUE(peer.ReadToEnd());
        EXPECT_NE(peer.seen.find("Grüße ░", at), std::string::npos) << "the echo";
        EXPECT_EQ(ExitCode(pid_), 0) << ReadHostFile("door.log");
        std::vector<WallLine> wall = ReadWall();
        ASSERT_EQ(wall.size(), GlyphWall.size() + 1);
        EXPECT_EQ(testing::PrintToString(wall.back().text), testing::PrintToString(std::string("Gr\x81\xe1" "e \xb0")));
        VtermScreen caller(25, 80, true);
        caller.Write(peer.seen.substr(0, at));
        std::string dump = ReadHostFile("screen.bin");
        ASSERT_EQ(dump.size(), 4003u);
        EXPECT_TRUE(caller.ShowsAnywhere("K0000LER THAN PÅVEN!"));
        EXPECT_TRUE(caller.ShowsAnywhere("╔══╗ ░▒▓█ ┌─┐ üßä ½°π"));
    }
}

// ---- Typing ahead, pastes and floods --------------------------------------------------------------

// Keys typed before the door opened the port are the first keys: both questions answered.
TEST_F(CallerTest, TypedAheadOnStdioAnswersBothQuestions) {
    PutWall(SeedWall);
    Peer peer;
    CallOverStdio(&peer, "", {}, "yn");
    ASSERT_TRUE(peer.ReadUntil("Demo Caller")) << testing::PrintToString(peer.seen) << ReadHostFile("door.log");
    size_t yes = peer.seen.find("Yepp!"), no = peer.seen.find("Nope!");
    EXPECT_NE(yes, std::string::npos) << "the first question got no answer";
    EXPECT_NE(no, std::string::npos) << "the second question got no answer";
    EXPECT_LT(yes, no);
    peer.Send("typed ahead\r");
    EXPECT_TRUE(peer.ReadToEnd());
    EXPECT_EQ(ExitCode(pid_), 0) << ReadHostFile("door.log");
    std::vector<WallLine> wall = ReadWall();
    ASSERT_EQ(wall.size(), 5u);
    EXPECT_EQ(wall[4].text, "typed ahead");
    EXPECT_EQ(wall[4].shown, "Demo Caller");
}

// 2,000 characters pasted at once, then Enter: the line keeps its first 59, and the Enter is
// not lost with the rest; the line's rate brings them in as a modem would.
TEST_F(CallerTest, APastedLineKeepsItsEnter) {
    for (const char* kind : {"listen", "telnet"}) {
        SCOPED_TRACE(kind);
        PutWall(SeedWall);
        Peer peer;
        CallOverTcp(&peer, kind, "", {});
        if (peer.telnet) peer.Send(Cmd(Do, 1) + Cmd(Wont, 24));
        ToTheLineEditor(peer);
        std::string paste;
        for (int i = 0; i < 2000; ++i) paste += static_cast<char>('A' + i % 26);
        peer.Send(paste + (peer.telnet ? "\r\n" : "\r"));
        EXPECT_TRUE(peer.ReadToEnd()) << "the door did not take the Enter";
        EXPECT_EQ(ExitCode(pid_), 0) << ReadHostFile("door.log");
        std::vector<WallLine> wall = ReadWall();
        ASSERT_EQ(wall.size(), 5u);
        EXPECT_EQ(wall[4].text, paste.substr(0, 59));
        EXPECT_EQ(ReadHostFile("bbs/NODE1/DOOR.SYS"), WithDropLine(dropFile_, 19, "45")) << "not the normal end";
    }
}

// Megabytes thrown at the door, in the line editor and at a question (NUL bytes, which are no
// keys): the door still checks the time and ends the call when it is up (one minute, run fast).
TEST_F(CallerTest, AFloodLeavesTheDoorItsTimeChecks) {
    struct Case {
        const char* what;
        bool inEditor;
        char flood;
    } cases[] = {{"in the line editor", true, 'x'}, {"at the question", false, '\0'}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PutWall(SeedWall);
        PutDropFile("COM1:", "1", "115200");
        Peer peer;
        CallOverTcp(&peer, "listen", "", {"PCSIM_SPEED=120"});  // the minute is half a second
        if (c.inEditor) ToTheLineEditor(peer);
        else ASSERT_TRUE(peer.ReadUntil("Wanna Add A Line?")) << ReadHostFile("door.log");
        fcntl(peer.out, F_SETFL, O_NONBLOCK);
        std::string chunk(64 << 10, c.flood);
        size_t flooded = 0;
        bool ended = false;
        long start = NowMs();
        for (long end = NowMs() + CallMs; NowMs() < end && !ended;) {
            ssize_t n = write(peer.out, chunk.data(), chunk.size());
            if (n > 0) flooded += static_cast<size_t>(n);
            if (!peer.ReadSome(n > 0 ? 0 : 5)) ended = true;
        }
        EXPECT_TRUE(ended) << "the door stayed on the line after its time was up, " << flooded << " bytes in";
        const double lineBytesPerMs = 115200 / 10 / 1000.0;  // what the line itself carries
        EXPECT_GT(flooded, 10 * lineBytesPerMs * static_cast<double>(NowMs() - start)) << "no flood";
        EXPECT_EQ(ExitCode(pid_), 0) << ReadHostFile("door.log");
        EXPECT_EQ(ReadWallBytes(), WallFileBytes(SeedWall));
    }
}

// ---- Callers who hold the line --------------------------------------------------------------------

// A caller who types on and never reads: the door's sends never wait for them, and once
// nothing of what waits has been taken for the inactivity limit, the line counts as hung up.
TEST_F(CallerTest, ACallerWhoNeverReadsIsLetGo) {
    PutWall(SeedWall);
    PutDropFile("COM1:", "060", "115200");
    Peer peer;
    CallOverStdio(&peer, "", {"PCSIM_SPEED=300"}, "", 4096);  // the 300 s limit is one second
    ToTheLineEditor(peer);
    fcntl(peer.out, F_SETFL, O_NONBLOCK);
    std::string typing;
    for (int i = 0; i < 4096; ++i) typing += "x\x7f";  // each pair echoes four bytes, without end
    long start = NowMs();
    int status = -1;
    while (NowMs() - start < 8000) {
        ssize_t n = write(peer.out, typing.data(), typing.size());
        (void)n;
        if (waitpid(pid_, &status, WNOHANG) == pid_) break;
        usleep(2000);
    }
    ASSERT_TRUE(WIFEXITED(status)) << "the door was held by a caller who never read";
    pid_ = -1;
    EXPECT_EQ(WEXITSTATUS(status), 0) << ReadHostFile("door.log");
    EXPECT_EQ(ReadWallBytes(), WallFileBytes(SeedWall));
    EXPECT_EQ(ReadHostFile("bbs/NODE1/DOOR.SYS"), dropFile_) << "ended as if normally";
}

// The same caller over TCP, where the kernel's buffers grow to megabytes and every send of the
// door succeeds for minutes: what counts is what the caller's end took, and that stops once its
// own buffer is full. Five minutes (one second here) later the line counts as hung up.
TEST_F(CallerTest, ACallerWhoTypesAndNeverReadsOverTcpIsLetGo) {
    PutWall(SeedWall);
    PutDropFile("COM1:", "060", "38400");
    Peer peer;
    CallOverTcp(&peer, "listen", "", {"PCSIM_SPEED=300"});  // the 300 s limit is one second
    // The window was offered at the connect; a buffer made small now fills within seconds, while
    // the door's own buffer still grows to megabytes and takes every send.
    int small = 4096;
    setsockopt(peer.in, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    ToTheLineEditor(peer);
    fcntl(peer.out, F_SETFL, O_NONBLOCK);
    std::string typing;
    for (int i = 0; i < 4096; ++i) typing += "x\x7f";
    long start = NowMs();
    int status = -1;
    size_t typed = 0;
    while (NowMs() - start < 20000) {
        ssize_t n = write(peer.out, typing.data(), typing.size());
        if (n > 0) typed += static_cast<size_t>(n);
        if (waitpid(pid_, &status, WNOHANG) == pid_) break;
        usleep(2000);
    }
    ASSERT_TRUE(WIFEXITED(status)) << "held for 20 s by a caller who typed " << typed << " bytes and read none";
    pid_ = -1;
    EXPECT_EQ(WEXITSTATUS(status), 0) << ReadHostFile("door.log");
    EXPECT_EQ(ReadWallBytes(), WallFileBytes(SeedWall));
    EXPECT_NE(ReadHostFile("door.log").find("hung up"), std::string::npos) << ReadHostFile("door.log");
}

// A client that asks for an option again and again and never reads: refused once, then
// nothing more piles up, and the call ends by the door's inactivity rule.
TEST_F(CallerTest, RepeatedOptionRequestsEndByInactivity) {
    PutWall(SeedWall);
    Peer peer;
    CallOverTcp(&peer, "telnet", ",cp437", {"PCSIM_SPEED=200"});  // five minutes in a second and a half
    std::string asks;
    for (int i = 0; i < 30000; ++i) asks += Cmd(Do, 5);
    fcntl(peer.out, F_SETFL, O_NONBLOCK);
    size_t sent = 0;
    long start = NowMs();
    int status = -1;
    while (NowMs() - start < 8000 && waitpid(pid_, &status, WNOHANG) != pid_) {
        ssize_t n = write(peer.out, asks.data(), asks.size());
        if (n > 0) sent += static_cast<size_t>(n);
        usleep(5000);
    }
    ASSERT_TRUE(WIFEXITED(status)) << "the door stayed on the line";
    pid_ = -1;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_GT(sent, 100000u);
    fcntl(peer.out, F_SETFL, 0);
    EXPECT_TRUE(peer.ReadToEnd());
    size_t refusals = 0;
    for (const std::string& command : peer.commands) refusals += command == Cmd(Wont, 5);
    EXPECT_EQ(refusals, 1u);
    EXPECT_NE(peer.seen.find("\a\a\a"), std::string::npos) << "no inactivity warning";
}

// ---- What a wall screen costs -----------------------------------------------------------------------

// The system calls the door makes, counted by strace: a full wall screen (18 lines) in at most
// 10 writes to a TCP caller, and while the door waits for the key, one sleep until its clock
// falls due (the next minute of the time of day at the latest): in a second, at most the call
// it was in and the one after.
TEST_F(CallerTest, AWallScreenIsAFewWritesAndAWaitingDoorSleeps) {
    if (!Installed("strace") || system("strace -o /dev/null true >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "strace is missing or may not trace here";
    std::vector<WallLine> full = NumberedWall(18);
    for (WallLine& line : full) line.text += " \xB0\xB1\xB2 \x8F and some more words to fill it";
    for (const char* kind : {"listen", "telnet"}) {
        SCOPED_TRACE(kind);
        PutWall(full);
        int port = FreePort();
        std::string trace = TempFolder() + "/trace.txt";
        pid_ = SpawnLogged("/usr/bin/strace", {"-f", "-qq", "-o", trace, door_, "/N1"},
                           Environment({"PCSIM_COM1=" + std::string(kind) + ":127.0.0.1:" + std::to_string(port),
                                        "PCSIM_HEADLESS=1"}));
        Peer peer;
        ASSERT_TRUE(WaitFor([&] { return (peer.in = peer.out = TryConnect(port)) >= 0; }, CallMs));
        peer.telnet = std::string(kind) == "telnet";
        if (peer.telnet)
            peer.Send(Cmd(Do, 1) + Cmd(Do, 3) + Cmd(Do, 0) + Cmd(Will, 3) + Cmd(Will, 0) + Cmd(Will, 24) + "\xff\xfa\x18" +
                      std::string(1, '\0') + "XTERM\xff\xf0");
        ASSERT_TRUE(peer.ReadUntil("Wanna Add A Line?")) << ReadHostFile("door.log");
        ASSERT_TRUE(WaitFor([&] { size_t before = peer.raw.size(); peer.ReadSome(200); return peer.raw.size() == before; }));
        size_t shown = peer.raw.size();
        std::string before = ReadHostFile("trace.txt");
        before.resize(before.rfind('\n') + 1);  // whole lines: the call in progress belongs to the wait
        usleep(1000000);  // one second of a door that waits for a key
        std::string waiting = ReadHostFile("trace.txt").substr(before.size());
        peer.Send("n");
        EXPECT_TRUE(peer.ReadToEnd());
        EXPECT_EQ(ExitCode(pid_), 0) << ReadHostFile("door.log");
        pid_ = -1;

        // Writes of the wall: every write, send or sendmsg until then that was not to door.log.
        size_t writes = 0, lineStart = 0;
        std::map<std::string, int> calls;
        for (size_t at; (at = before.find('\n', lineStart)) != std::string::npos; lineStart = at + 1) {
            std::string line = before.substr(lineStart, at - lineStart);
            size_t name = line.find_first_not_of("0123456789 ");
            if (name == std::string::npos) continue;
            std::string call = line.substr(name, line.find('(', name) - name);
            bool toLog = line.find("(1,", name) != std::string::npos || line.find("(2,", name) != std::string::npos;
            if ((call == "write" || call == "sendto" || call == "sendmsg" || call == "writev") && !toLog) ++writes;
        }
        EXPECT_LE(writes, 10u) << shown << " bytes of wall screen";
        EXPECT_GT(shown, 2000u);
        lineStart = 0;
        size_t waitingCalls = 0;
        for (size_t at; (at = waiting.find('\n', lineStart)) != std::string::npos; lineStart = at + 1) {
            std::string line = waiting.substr(lineStart, at - lineStart);
            size_t name = line.find_first_not_of("0123456789 ");
            if (name == std::string::npos || line.compare(name, 3, "---") == 0 || line.compare(name, 3, "+++") == 0) continue;
            ++calls[line.substr(name, line.find('(', name) - name)];
            ++waitingCalls;
        }
        std::string seen;
        for (const auto& c : calls) seen += c.first + " " + std::to_string(c.second) + ", ";
        EXPECT_LE(waitingCalls, 2u) << seen;
        EXPECT_LE(calls.size(), 1u) << "more than the wake-ups: " << seen;
    }
}

}  // namespace
