// hostio_e2e_test.cpp — the built host programs run whole, as a BBS on Linux runs them: a call over
// every kind of line with a real peer, hang-ups, a clock run fast, the sysop's screen on a pty,
// and the tools taking their keys from a pipe.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/bbs_support.h"
#include "tests/support/doorcall_support.h"
#include "tests/support/hostio_support.h"
#include "tests/support/vterm_support.h"

namespace {

enum class Line { Listen, Telnet, Connect, Stdio, Fd, Tty };

const char* LineName(Line kind) {
    static const char* const names[] = {"listen", "telnet", "connect", "stdio", "fd", "tty"};
    return names[static_cast<int>(kind)];
}

class HostE2eTest : public HostDoorTest {
protected:
    // The door started on node 1 for a remote call on COM1 over this kind of line, and the
    // caller's end connected to it (for telnet, with the client's answers to the door's offers).
    void StartRemoteCall(Line kind, Peer* peer, const std::vector<std::string>& settings = {"PCSIM_HEADLESS=1"}) {
        std::vector<std::pair<int, int>> handles;  // in place of SpawnLogged's, or besides them
        std::string setting;
        int port = 0, server = -1, childEnd = -1, toDoor[2] = {-1, -1}, fromDoor[2] = {-1, -1};
        switch (kind) {
            case Line::Listen:
            case Line::Telnet:
                port = FreePort();
                setting = std::string(kind == Line::Listen ? "listen" : "telnet") + ":127.0.0.1:" + std::to_string(port);
                break;
            case Line::Connect: {
                server = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
                struct sockaddr_in a = {};
                a.sin_family = AF_INET;
                a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
                ASSERT_EQ(bind(server, (struct sockaddr*)&a, sizeof a), 0);
                ASSERT_EQ(listen(server, 1), 0);
                socklen_t size = sizeof a;
                getsockname(server, (struct sockaddr*)&a, &size);
                setting = "connect:127.0.0.1:" + std::to_string(ntohs(a.sin_port));
                break;
            }
            case Line::Stdio:
                ASSERT_EQ(pipe2(toDoor, O_CLOEXEC), 0);
                ASSERT_EQ(pipe2(fromDoor, O_CLOEXEC), 0);
                handles = {{0, toDoor[0]}, {1, fromDoor[1]}};
                setting = "stdio";
                break;
            case Line::Fd: {
                int pair[2];
                ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
                peer->in = peer->out = pair[0];
                childEnd = pair[1];
                handles.push_back({3, childEnd});
                setting = "fd:3";
                break;
            }
            case Line::Tty: {
                int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
                ASSERT_GE(master, 0);
                ASSERT_EQ(grantpt(master), 0);
                ASSERT_EQ(unlockpt(master), 0);
                setting = ptsname(master);
                peer->in = peer->out = master;
                peer->pty = true;
                break;
            }
        }
        std::vector<std::string> env = settings;
        env.push_back("PCSIM_COM1=" + setting);
        SpawnDoor(env, handles);
        close(childEnd);
        close(toDoor[0]);
        close(fromDoor[1]);
        if (kind == Line::Stdio) peer->in = fromDoor[0], peer->out = toDoor[1];
        if (kind == Line::Connect) {
            struct pollfd p = {server, POLLIN, 0};
            ASSERT_EQ(poll(&p, 1, CallMs), 1) << "the door never called";
            peer->in = peer->out = accept4(server, nullptr, nullptr, SOCK_CLOEXEC);
            close(server);
        }
        if (kind == Line::Listen || kind == Line::Telnet) {
            int fd = -1;
            ASSERT_TRUE(WaitFor([&] { return (fd = TryConnect(port)) >= 0; }, CallMs)) << "the door never listened";
            peer->in = peer->out = fd;
        }
        if (kind == Line::Telnet) {
            peer->telnet = true;
            // What a telnet client answers to a server that will echo, suppress go-ahead and
            // speak binary: yes to each; no terminal type to tell; and its own offer of its
            // window size.
            peer->Send(Cmd(Do, 1) + Cmd(Do, 3) + Cmd(Do, 0) + Cmd(Will, 3) + Cmd(Will, 0) + Cmd(Wont, 24) + Cmd(Will, 31));
        }
    }
};

void ExpectWallShown(const Peer& peer) {
    for (const char* text : {"BOPSLATE", "the graffiti wall", "Welcome to this wall!", "QUORViN", "Looks kinda cool!",
                             "K0000LER THAN P\x8FVEN!? ;)", "gL4ZuR!", "A-doggi-dog!", "Wempel!", "Wanna Add A Line?"})
        EXPECT_NE(peer.seen.find(text), std::string::npos) << "not on the caller's screen: " << text;
}

// ---- A whole call over each kind of line ----------------------------------------------------------

TEST_F(HostE2eTest, WholeCallOverEveryLine) {
    struct Case {
        Line kind;
        std::string typed, stored;  // the line as the caller's end sends it, and as the wall keeps it
    } cases[] = {
        {Line::Listen, "Hi by TCP", "Hi by TCP"},
        // FFh is doubled on a telnet line; the wall keeps the one byte.
        {Line::Telnet, "ya \xff\xff!", "ya \xff!"},
        {Line::Connect, "called", "called"},
        {Line::Stdio, "on stdio", "on stdio"},
        {Line::Fd, "fd 3 here", "fd 3 here"},
        {Line::Tty, "serial", "serial"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(LineName(c.kind));
        unlink("BOPSLATE.DAT");
        PutDropFile("COM1:", "045");
        Peer peer;
        StartRemoteCall(c.kind, &peer);
        ASSERT_TRUE(peer.ReadUntil("Wanna Add A Line?")) << testing::PrintToString(peer.seen) << ReadHostFile("door.log");
        ExpectWallShown(peer);
        if (c.kind == Line::Telnet) {
            for (const std::string& offer : {Cmd(Will, 1), Cmd(Will, 3), Cmd(Will, 0), Cmd(Do, 3), Cmd(Do, 0)}) {
                EXPECT_NE(std::find(peer.commands.begin(), peer.commands.end(), offer), peer.commands.end())
                    << testing::PrintToString(offer);
            }
            EXPECT_NE(std::find(peer.commands.begin(), peer.commands.end(), Cmd(Dont, 31)), peer.commands.end())
                << "the window-size offer was not refused";
        }

        size_t at = peer.seen.size();
        peer.Send("y");
        ASSERT_TRUE(peer.ReadUntil("Wanna be Anonymous?", at));
        at = peer.seen.size();
        peer.Send("n");
        ASSERT_TRUE(peer.ReadUntil("Demo Caller", at));
        at = peer.seen.size();
        peer.Send(c.typed + (c.kind == Line::Telnet ? "\r\n" : "\r"));
        EXPECT_TRUE(peer.ReadToEnd()) << "the door kept the line open";
        EXPECT_NE(peer.seen.find(c.stored, at), std::string::npos) << "no echo: " << testing::PrintToString(peer.seen.substr(at));
        EXPECT_NE(peer.seen.find("\x1b[2J", at), std::string::npos) << "the screen is cleared at the end";
        EXPECT_EQ(ExitCode(pid_), 0) << ReadHostFile("door.log");

        std::vector<WallLine> wall = ReadWall();
        ASSERT_EQ(wall.size(), 5u);
        EXPECT_EQ(ReadWallBytes().substr(0, 4 * WallRecordSize), WallFileBytes(SeedWall));
        EXPECT_EQ(wall[4].text, c.stored);
        EXPECT_EQ(wall[4].shown, "Demo Caller");
        EXPECT_EQ(wall[4].author, "Demo Caller");
        EXPECT_EQ(ReadHostFile("bbs/NODE1/DOOR.SYS"), WithDropLine(dropFile_, 19, "45"));
    }
}

// ---- The caller hangs up -----------------------------------------------------------------------------

TEST_F(HostE2eTest, HangUpEndsTheCallWithNothingStoredAndDoorSysUntouched) {
    enum Stage { AtQuestion, InLineEditor };
    struct Case {
        Line kind;
        Stage stage;
        bool reset;  // the peer's system resets the connection instead of closing it
    } cases[] = {
        {Line::Listen, AtQuestion, false}, {Line::Telnet, AtQuestion, false}, {Line::Connect, AtQuestion, false},
        {Line::Stdio, AtQuestion, false},  {Line::Fd, AtQuestion, false},     {Line::Tty, AtQuestion, false},
        {Line::Listen, AtQuestion, true},  {Line::Stdio, InLineEditor, false}, {Line::Tty, InLineEditor, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(LineName(c.kind)) + (c.stage == InLineEditor ? " in the line editor" : " at the question") +
                     (c.reset ? ", reset" : ""));
        unlink("BOPSLATE.DAT");
        PutDropFile("COM1:", "045");
        Peer peer;
        StartRemoteCall(c.kind, &peer);
        ASSERT_TRUE(peer.ReadUntil("Wanna Add A Line?")) << ReadHostFile("door.log");
        if (c.stage == InLineEditor) {
            size_t at = peer.seen.size();
            peer.Send("y");
            ASSERT_TRUE(peer.ReadUntil("Wanna be Anonymous?", at));
            peer.Send("n");
            ASSERT_TRUE(peer.ReadUntil("Demo Caller", at));
            peer.Send("half a li");
            ASSERT_TRUE(peer.ReadUntil("half a li", at)) << "the typing was not echoed";
        }
        if (c.reset) {
            struct linger now = {1, 0};
            setsockopt(peer.in, SOL_SOCKET, SO_LINGER, &now, sizeof now);
        }
        peer.HangUp();
        EXPECT_EQ(ExitCode(pid_), 0) << ReadHostFile("door.log");
        EXPECT_EQ(ReadHostFile("BOPSLATE.DAT"), WallFileBytes(SeedWall)) << "something was stored";
        EXPECT_EQ(ReadHostFile("bbs/NODE1/DOOR.SYS"), dropFile_);
    }
}

// "y", "n", a line and Enter in one packet, and the caller closes its sending side at once (a
// half-close; over stdio the end of standard input): the door takes every byte that came
// before the hang-up and stores the line.
TEST_F(HostE2eTest, LastPacketBeforeTheHangUpIsStored) {
    for (Line kind : {Line::Listen, Line::Telnet, Line::Stdio}) {
        SCOPED_TRACE(LineName(kind));
        unlink("BOPSLATE.DAT");
        PutDropFile("COM1:", "045");
        Peer peer;
        StartRemoteCall(kind, &peer);
        ASSERT_TRUE(peer.ReadUntil("Wanna Add A Line?")) << ReadHostFile("door.log");
        peer.Send("ynLast words\r");
        if (peer.in == peer.out)
            shutdown(peer.out, SHUT_WR);
        else
            close(peer.out), peer.out = -1;
        peer.ReadToEnd();
        EXPECT_EQ(ExitCode(pid_), 0) << ReadHostFile("door.log");
        std::vector<WallLine> wall = ReadWall();
        ASSERT_EQ(wall.size(), 5u) << "the line was not stored";
        EXPECT_EQ(wall[4].text, "Last words");
        EXPECT_EQ(ReadHostFile("bbs/NODE1/DOOR.SYS"), WithDropLine(dropFile_, 19, "45")) << "the call did not end normally";
    }
}

// A caller's XOFF holds the output, not the node: with nothing more from the caller the call
// ends as an inactive one after five minutes (half a second and a bit here), the door
// sleeping meanwhile.
TEST_F(HostE2eTest, XoffAndSilenceEndTheCallOnAFastClock) {
    PutDropFile("COM1:", "60");
    Peer peer;
    StartRemoteCall(Line::Listen, &peer, {"PCSIM_HEADLESS=1", "PCSIM_SPEED=400"});
    ASSERT_TRUE(peer.ReadUntil("BOPSLATE")) << ReadHostFile("door.log");
    peer.Send("\x13");
    long start = NowMs();
    EXPECT_TRUE(peer.ReadToEnd()) << "the door stayed on the line";
    EXPECT_EQ(ExitCode(pid_), 0) << ReadHostFile("door.log");
    EXPECT_GE(NowMs() - start, 500) << "ended before five minutes of the fast clock";
    EXPECT_EQ(ReadHostFile("bbs/NODE1/DOOR.SYS"), dropFile_);
}

// Only regular files: a DOOR.SYS that is a FIFO (nobody writes it) or a link to /dev/zero
// gives the fatal screen at once instead of a door that blocks or reads for ever.
TEST_F(HostE2eTest, DropFileThatIsNoFileIsTheFatalScreen) {
    for (bool fifo : {true, false}) {
        SCOPED_TRACE(fifo ? "a FIFO" : "a link to /dev/zero");
        unlink("bbs/NODE1/DOOR.SYS");
        if (fifo)
            ASSERT_EQ(mkfifo("bbs/NODE1/DOOR.SYS", 0644), 0);
        else
            ASSERT_EQ(symlink("/dev/zero", "bbs/NODE1/DOOR.SYS"), 0);
        SpawnDoor({"PCSIM_HEADLESS=1", "PCSIM_SCREEN=screen.bin"});
        EXPECT_EQ(ExitCode(pid_), 99) << ReadHostFile("door.log");
        EXPECT_EQ(DumpRow(ReadHostFile("screen.bin"), 2).substr(0, 12), "Can't read: ");
        unlink("bbs/NODE1/DOOR.SYS");
    }
}

// ---- A clock run fast: the time limit and the silent caller -------------------------------------

TEST_F(HostE2eTest, TimeLimitEndsTheCallOnAFastClock) {
    PutDropFile("COM1:", "1");
    long start = NowMs();
    Peer peer;
    StartRemoteCall(Line::Listen, &peer, {"PCSIM_HEADLESS=1", "PCSIM_SPEED=120"});  // the minute is half a second
    ASSERT_TRUE(peer.ReadUntil("Wanna Add A Line?")) << ReadHostFile("door.log");
    EXPECT_TRUE(peer.ReadToEnd()) << "the door stayed on the line after the time was up";
    EXPECT_EQ(ExitCode(pid_), 0) << ReadHostFile("door.log");
    // A lower bound only: the simulated minute cannot pass in less than 500 ms of real time.
    EXPECT_GE(NowMs() - start, 400) << "ended before the minute was up";
    EXPECT_EQ(ReadHostFile("bbs/NODE1/DOOR.SYS"), dropFile_);
    EXPECT_EQ(ReadHostFile("BOPSLATE.DAT"), WallFileBytes(SeedWall));
}

TEST_F(HostE2eTest, SilentCallerIsWarnedThenLetGoOnAFastClock) {
    PutDropFile("COM1:", "60");
    Peer peer;
    StartRemoteCall(Line::Stdio, &peer, {"PCSIM_HEADLESS=1", "PCSIM_SPEED=200"});  // five minutes in 1.5 s
    ASSERT_TRUE(peer.ReadUntil("Wanna Add A Line?")) << ReadHostFile("door.log");
    size_t at = peer.seen.size();
    ASSERT_TRUE(peer.ReadUntil("\a\a\a", at)) << "no warning";
    // Two minutes (600 ms here) lie between the warning and the end.
    EXPECT_TRUE(StillRunning(pid_)) << "the warning ended the call";
    size_t bells = peer.seen.find("\a\a\a", at);
    EXPECT_EQ(peer.seen.substr(at, bells - at).find('\a'), std::string::npos);
    EXPECT_TRUE(peer.ReadToEnd()) << "the door stayed on the line after the timeout";
    EXPECT_EQ(testing::PrintToString(peer.seen.substr(bells)), testing::PrintToString(std::string("\a\a\a\a")));
    EXPECT_EQ(ExitCode(pid_), 0) << ReadHostFile("door.log");
    EXPECT_EQ(ReadHostFile("bbs/NODE1/DOOR.SYS"), dropFile_);
}

// ---- The sysop's screen on a pty -----------------------------------------------------------------

// What a terminal (libvterm) shows after everything the renderer sent.
std::unique_ptr<VtermScreen> TerminalAfter(const std::string& bytes) {
    auto terminal = std::make_unique<VtermScreen>(25, 80, true);
    terminal->Write(bytes);
    return terminal;
}

// Reads the child's output until the screen it draws satisfies `ready`.
bool WaitForScreen(PtyChild& child, const std::function<bool(const VtermScreen&)>& ready) {
    for (long end = NowMs() + CallMs; NowMs() < end;) {
        child.ReadUntil("\x01never", 0, 30);
        if (ready(*TerminalAfter(child.output))) return true;
    }
    return false;
}

TEST_F(HostE2eTest, SysopScreenOnAPtyShowsTheWallAndIsGivenBackOnEveryEnd) {
    enum End { CallerAddsALine, CtrlC, LinePeerKilled };
    for (End end : {CallerAddsALine, CtrlC, LinePeerKilled}) {
        SCOPED_TRACE(end == CallerAddsALine ? "normal end" : end == CtrlC ? "Ctrl-C" : "line peer killed");
        unlink("BOPSLATE.DAT");
        int port = FreePort();
        PutDropFile(end == LinePeerKilled ? "COM1:" : "COM0:", "045");
        std::vector<std::string> env = Environment({"TERM=xterm"});
        if (end == LinePeerKilled) env.push_back("PCSIM_COM1=listen:127.0.0.1:" + std::to_string(port));
        std::vector<char*> argv{const_cast<char*>(door_.c_str()), const_cast<char*>("/N1"), nullptr}, envp;
        for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
        envp.push_back(nullptr);
        PtyChild child(80, 25, [&] {
            alarm(ChildSeconds);
            execve(argv[0], argv.data(), envp.data());
        });

        pid_t peer = -1;
        if (end == LinePeerKilled) {
            peer = fork();
            if (peer == 0) {  // a caller that reads everything, until it is killed
                alarm(ChildSeconds);
                int fd = -1;
                while ((fd = TryConnect(port)) < 0) usleep(5000);
                char buffer[4096];
                while (read(fd, buffer, sizeof buffer) > 0) {
                }
                _exit(0);
            }
        }

        ASSERT_TRUE(WaitForScreen(child, [](const VtermScreen& m) { return m.Shows(9, "Wanna Add A Line?"); }))
            << testing::PrintToString(child.output);
        std::unique_ptr<VtermScreen> shown = TerminalAfter(child.output);
        const VtermScreen& wall = *shown;
        EXPECT_TRUE(wall.Shows(2, "| BOPSLATE - the graffiti wall: read what callers wrote, then add yours")) << wall.Row(2);
        EXPECT_EQ(wall.Sgr(2, 1), "0;34;40");   // the frame, blue
        EXPECT_EQ(wall.Sgr(2, 3), "0;93;40");   // the name, bright yellow
        EXPECT_EQ(wall.Sgr(2, 12), "0;36;40");  // the subtitle, cyan
        EXPECT_EQ(wall.Row(4).substr(0, 22), " Welcome to this wall!");
        EXPECT_EQ(wall.Sgr(4, 2), "0;37;40");   // the wall text, grey
        EXPECT_EQ(wall.Row(4).substr(62, 7), "QUORViN");
        EXPECT_EQ(wall.Sgr(4, 63), "0;32;40");  // the names, green
        EXPECT_TRUE(wall.Shows(6, "K0000LER THAN PÅVEN!? ;)")) << wall.Row(6);  // CP437 8Fh as UTF-8
        EXPECT_EQ(wall.Sgr(9, 3), "0;33;40");   // the question, brown
        EXPECT_FALSE(child.ModesRestored()) << "the terminal was not raw while the door ran";

        int status = -1;
        if (end == CallerAddsALine) {
            ASSERT_EQ(write(child.master, "y", 1), 1);
            ASSERT_TRUE(WaitForScreen(child, [](const VtermScreen& m) { return m.Shows(9, "Wanna be Anonymous?"); }));
            ASSERT_EQ(write(child.master, "n", 1), 1);
            ASSERT_TRUE(WaitForScreen(child, [](const VtermScreen& m) { return m.Shows(9, "Demo Caller"); }));
            ASSERT_EQ(write(child.master, "on a pty\r", 9), 9);
            status = child.Wait(CallMs);
            ASSERT_TRUE(WIFEXITED(status)) << status;
            EXPECT_EQ(WEXITSTATUS(status), 0);
            std::vector<WallLine> records = ReadWall();
            ASSERT_EQ(records.size(), 5u);
            EXPECT_EQ(records[4].text, "on a pty");
        } else if (end == CtrlC) {
            ASSERT_EQ(write(child.master, "\x03", 1), 1);
            status = child.Wait(CallMs);
            ASSERT_TRUE(WIFEXITED(status)) << status;
            EXPECT_EQ(WEXITSTATUS(status), 255);
            EXPECT_TRUE(TerminalAfter(child.output)->ShowsAnywhere("^C"));
        } else {
            kill(peer, SIGKILL);
            waitpid(peer, nullptr, 0);
            status = child.Wait(CallMs);
            ASSERT_TRUE(WIFEXITED(status)) << status;
            EXPECT_EQ(WEXITSTATUS(status), 0);
            EXPECT_EQ(ReadHostFile("bbs/NODE1/DOOR.SYS"), dropFile_);
        }
        std::unique_ptr<VtermScreen> last = TerminalAfter(child.output);
        EXPECT_EQ(last->PenSgr(), "0") << "colours not reset";
        EXPECT_TRUE(last->CursorVisible()) << "cursor left hidden";
        EXPECT_TRUE(last->Autowrap()) << "autowrap left off";
        EXPECT_TRUE(child.ModesRestored()) << "raw mode left on";
    }
}

// ---- The tools' keys from a pipe -------------------------------------------------------------------

TEST_F(HostE2eTest, SniprowTakesItsAnswerFromStandardInput) {
    std::string sniprow = ProgramPath("sniprow");
    struct stat info;
    if (stat(sniprow.c_str(), &info) != 0) GTEST_SKIP() << "no sniprow built at " << sniprow;
    struct Case {
        std::string keys;
        std::vector<int> left;  // the seed lines still there, 0-based
        const char* says;
    } cases[] = {
        {"y\n", {0, 1, 3}, "Line deleted!"},
        {"Y", {0, 1, 3}, "Line deleted!"},
        {"n\n", {0, 1, 2, 3}, "Line not deleted!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.keys));
        PutWall(SeedWall);
        unlink("screen.bin");
        int keys[2];
        ASSERT_EQ(pipe2(keys, O_CLOEXEC), 0);
        int log = open("tool.log", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        pid_t tool = Spawn(sniprow, {"3"}, {"PCSIM_HEADLESS=1", "PCSIM_SCREEN=screen.bin"}, {{0, keys[0]}, {1, log}, {2, log}});
        close(keys[0]);
        close(log);
        ASSERT_EQ(write(keys[1], c.keys.data(), c.keys.size()), static_cast<ssize_t>(c.keys.size()));
        close(keys[1]);
        EXPECT_EQ(ExitCode(tool), 0) << ReadHostFile("tool.log");
        std::vector<WallLine> expected;
        for (int seed : c.left) expected.push_back(SeedWall[static_cast<size_t>(seed)]);
        std::string wall = ReadWallBytes();
        EXPECT_EQ(wall.size(), c.left.size() * WallRecordSize);
        EXPECT_EQ(wall, WallFileBytes(expected));
        std::string dump = ReadHostFile("screen.bin");
        bool said = false;
        for (int row = 1; row <= 25; ++row) said = said || DumpRow(dump, row).find(c.says) != std::string::npos;
        EXPECT_TRUE(said) << c.says;
    }
}

// ---- Standard output that is no terminal ----------------------------------------------------------

// The screen dump's characters as a script reads the same screen: CP437 as UTF-8, each row cut
// after its last character, down to the last row with one. (Independent of the programs' code.)
std::string DumpAsText(const std::string& dump) {
    static const char* const High[128] = {
        "Ç", "ü", "é", "â", "ä", "à", "å", "ç", "ê", "ë", "è", "ï", "î", "ì", "Ä", "Å", "É", "æ", "Æ", "ô", "ö", "ò",
        "û", "ù", "ÿ", "Ö", "Ü", "¢", "£", "¥", "₧", "ƒ", "á", "í", "ó", "ú", "ñ", "Ñ", "ª", "º", "¿", "⌐", "¬", "½",
        "¼", "¡", "«", "»", "░", "▒", "▓", "│", "┤", "╡", "╢", "╖", "╕", "╣", "║", "╗", "╝", "╜", "╛", "┐", "└", "┴",
        "┬", "├", "─", "┼", "╞", "╟", "╚", "╔", "╩", "╦", "╠", "═", "╬", "╧", "╨", "╤", "╥", "╙", "╘", "╒", "╓", "╫",
        "╪", "┘", "┌", "█", "▄", "▌", "▐", "▀", "α", "ß", "Γ", "π", "Σ", "σ", "µ", "τ", "Φ", "Θ", "Ω", "δ", "∞", "φ",
        "ε", "∩", "≡", "±", "≥", "≤", "⌠", "⌡", "÷", "≈", "°", "∙", "·", "√", "ⁿ", "²", "■", "\u00A0"};
    std::vector<std::string> rows;
    for (int row = 1; row <= 25; ++row) {
        std::string cells = DumpRow(dump, row);
        cells.erase(cells.find_last_not_of(' ') + 1);
        std::string text;
        for (char c : cells) text += (c & 0x80) ? High[c & 0x7F] : std::string(1, c);  // the tests' screens are ASCII below 80h
        rows.push_back(text);
    }
    while (!rows.empty() && rows.back().empty()) rows.pop_back();
    std::string text;
    for (const std::string& row : rows) text += row + "\n";
    return text;
}

// What a script gets from each program with its standard output in a file: the last screen as
// text (the same as the screen dump shows), the exit code as always, the door's end on stderr.
TEST_F(HostE2eTest, StandardOutputThatIsNoTerminalGetsTheLastScreenAsText) {
    struct Case {
        const char* name;
        const char* program;
        std::vector<std::string> args;
        std::string keys, port;  // on standard input; DOOR.SYS line 1 ("" for no drop file)
        bool readOnlyWall;
        int exitCode;
        std::string shows;  // in the text
        std::string err;    // standard error
    } cases[] = {
        {"sniprow, yes", "sniprow", {"3"}, "y\n", "", false, 0, "Delete this line? [y/N]\nLine deleted!\n", ""},
        {"sniprow, no", "sniprow", {"3"}, "n", "", false, 0, "Delete this line? [y/N]\nLine not deleted!\n", ""},
        {"sniprow without its argument", "sniprow", {}, "", "", false, 0, "Example: SNIPROW 10    <--- Removes line 10\n", ""},
        {"anonview", "anonview", {}, "", "", false, 0, "who wrote this?", ""},
        {"anonview, read-only wall", "anonview", {}, "", "", true, 5, "Runtime error 5 at BOPSLATE.DAT.\n", ""},
        // The door clears the screen at its normal end: nothing is left to write.
        {"door, declined", "bopslate", {"/N1"}, "n", "COM0:", false, 0, "", "bopslate: node 1, Demo Caller: declined\n"},
        {"door, no BBS directory", "bopslate", {"/N1"}, "", "COM0:", false, 99, "No \"vORTaLiX\" enviroment variable.\n",
         "bopslate: node 1: fatal: No \"vORTaLiX\" enviroment variable.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<WallLine> wall = SeedWall;
        wall.push_back({"who wrote this?", "Anonymous!", "Demo Caller"});
        chmod("BOPSLATE.DAT", 0644);
        PutWall(wall);
        if (c.readOnlyWall) MakeReadOnly("BOPSLATE.DAT");
        unlink("bbs/NODE1/DOOR.SYS");
        if (!c.port.empty()) PutDropFile(c.port, "045");
        int keys[2];
        ASSERT_EQ(pipe2(keys, O_CLOEXEC), 0);
        int out = open("out.txt", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        int err = open("err.txt", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        std::vector<std::string> env = Environment({"PCSIM_SCREEN=screen.bin"});
        if (c.exitCode == 99) env.erase(env.begin());  // vORTaLiX
        pid_t pid = Spawn(ProgramPath(c.program), c.args, env, {{0, keys[0]}, {1, out}, {2, err}});
        close(keys[0]);
        close(out);
        close(err);
        ASSERT_EQ(write(keys[1], c.keys.data(), c.keys.size()), static_cast<ssize_t>(c.keys.size()));
        close(keys[1]);
        EXPECT_EQ(ExitCode(pid), c.exitCode) << ReadHostFile("err.txt");
        const std::string text = ReadHostFile("out.txt");
        EXPECT_EQ(text, DumpAsText(ReadHostFile("screen.bin")));
        EXPECT_NE(text.find(c.shows), std::string::npos) << text;
        EXPECT_EQ(text.empty(), c.shows.empty());
        EXPECT_EQ(text.find(" \n"), std::string::npos) << "a row with its trailing blanks";
        EXPECT_EQ(ReadHostFile("err.txt"), c.err);
    }
    chmod("BOPSLATE.DAT", 0644);
}

// A BBS that runs the door with the caller on a socket and standard output in its log gets no
// screen per call there, only when it asks for it; the end line goes to standard error either way.
TEST_F(HostE2eTest, CallOnASocketLeavesNoScreenTextUnlessAsked) {
    struct Case {
        const char* name;
        std::vector<std::string> more;
        bool screen;
    } cases[] = {
        {"by default", {}, false},
        {"PCSIM_LAST_SCREEN=0", {"PCSIM_LAST_SCREEN=0"}, false},
        {"PCSIM_LAST_SCREEN=1", {"PCSIM_LAST_SCREEN=1"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PutDropFile("COM1:", "045");
        int pair[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
        int out = open("out.txt", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        int err = open("err.txt", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        std::vector<std::string> more = {"PCSIM_COM1=fd:3", "PCSIM_HEADLESS=1"};
        more.insert(more.end(), c.more.begin(), c.more.end());
        pid_t pid = Spawn(door_, {"/N1"}, Environment(more), {{1, out}, {2, err}, {3, pair[1]}});
        close(pair[1]);
        close(out);
        close(err);
        Peer peer;
        peer.in = peer.out = pair[0];
        ASSERT_TRUE(peer.ReadUntil("Wanna Add A Line?"));
        peer.HangUp();
        EXPECT_EQ(ExitCode(pid), 0);
        const std::string text = ReadHostFile("out.txt");
        EXPECT_EQ(text.find("Wanna Add A Line?") != std::string::npos, c.screen) << text;
        EXPECT_EQ(text.empty(), !c.screen) << text;
        EXPECT_EQ(ReadHostFile("err.txt"), "bopslate: node 1, Demo Caller: hung up\n");
    }
}

// With the caller on standard input and output the line is the door's only business there: no
// screen as text after the call, and the end line only on a standard error of its own.
TEST_F(HostE2eTest, CallerOnStdioGetsNoScreenTextAndNoEndLine) {
    PutDropFile("COM1:", "045");
    int toDoor[2], fromDoor[2];
    ASSERT_EQ(pipe2(toDoor, O_CLOEXEC), 0);
    ASSERT_EQ(pipe2(fromDoor, O_CLOEXEC), 0);
    int err = open("err.txt", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    pid_ = Spawn(door_, {"/N1"}, Environment({"PCSIM_COM1=stdio"}), {{0, toDoor[0]}, {1, fromDoor[1]}, {2, err}});
    close(toDoor[0]);
    close(fromDoor[1]);
    close(err);
    Peer peer;
    peer.in = fromDoor[0];
    peer.out = toDoor[1];
    ASSERT_TRUE(peer.ReadUntil("Wanna Add A Line?"));
    peer.Send("n");
    EXPECT_TRUE(peer.ReadToEnd());
    EXPECT_EQ(ExitCode(pid_), 0);
    const std::string end = "\x1b[2J\x1b[H";  // the door's last bytes: its clear screen, cursor home
    ASSERT_GE(peer.seen.size(), end.size());
    EXPECT_EQ(peer.seen.substr(peer.seen.size() - end.size()), end) << "more than the call on the caller's line";
    EXPECT_EQ(ReadHostFile("err.txt"), "bopslate: node 1, Demo Caller: declined\n");

    // One socket for all three, as inetd and systemd hand it: standard error is the caller's too.
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    pid_ = Spawn(door_, {"/N1"}, Environment({"PCSIM_COM1=stdio"}), {{0, pair[1]}, {1, pair[1]}, {2, pair[1]}});
    close(pair[1]);
    Peer socketPeer;
    socketPeer.in = socketPeer.out = pair[0];
    ASSERT_TRUE(socketPeer.ReadUntil("Wanna Add A Line?"));
    socketPeer.Send("n");
    EXPECT_TRUE(socketPeer.ReadToEnd());
    EXPECT_EQ(ExitCode(pid_), 0);
    EXPECT_EQ(socketPeer.seen.substr(socketPeer.seen.size() - end.size()), end) << "the end line went to the caller";
}

}  // namespace
