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
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/hostio_support.h"
#include "tests/support/sim_support.h"

namespace {

const int CallMs = 5000;            // any one wait for a program or its peer
const unsigned ChildSeconds = 15;   // a program still running then dies of SIGALRM
const size_t RecordBytes = 117;     // one wall line in BOPSLATE.DAT

// ---- Files -------------------------------------------------------------------------------------------

// The programs are built next to the tests folder: <build>/bopslate, <build>/tests/unit_tests.
std::string ProgramPath(const char* name) {
    char self[4096];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return "";
    std::string path(self, static_cast<size_t>(n));
    path = path.substr(0, path.rfind('/'));  // .../tests
    path = path.substr(0, path.rfind('/'));  // the build folder
    return path + "/" + name;
}

std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

void Spit(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// The demo node's DOOR.SYS: 52 lines, the caller "Demo Caller". Line 19 (minutes left) is
// written with a leading zero, so that the door's rewrite ("45") shows even when no minute passed.
std::string DropFile(const std::string& port, const std::string& minutes) {
    std::vector<std::string> lines = {
        "COM0:", "0", "8", "1", "38400", "Y", "Y", "Y", "Y", "Demo Caller", "Linux, Terminal", "555-0100",
        "555-0100", "", "100", "1", "01/01/94", "3600", "60", "GR", "25", "N", "1,2,3,4,5,6,7", "7",
        "12/31/99", "1", "Y", "0", "0", "0", "99999", "01/01/94", "C:\\BBS\\WORK", "C:\\BBS\\FILES", "Sysop",
        "Sysop", "00:05", "Y", "Y", "Y", "15 7 8", "0", "01/01/94", "00:00", "00:00", "32768", "0", "0", "0",
        "Demo", "0", "0"};
    lines[0] = port;
    lines[18] = minutes;
    std::string text;
    for (const auto& line : lines) text += line + "\r\n";
    return text;
}

std::string WithLine19(const std::string& dropFile, const std::string& minutes) {
    size_t at = 0;
    for (int line = 1; line < 19; ++line) at = dropFile.find("\r\n", at) + 2;
    return dropFile.substr(0, at) + minutes + dropFile.substr(dropFile.find("\r\n", at));
}

struct Record {
    std::string text, shown, author;
};

// Each field is a length byte and its room: 59, 15 and 40 characters.
std::string Field(const std::string& text, size_t room) {
    std::string field(1 + room, '\0');
    field[0] = static_cast<char>(text.size());
    field.replace(1, text.size(), text);
    return field;
}

std::string WallFile(const std::vector<Record>& records) {
    std::string file;
    for (const Record& r : records) file += Field(r.text, 59) + Field(r.shown, 15) + Field(r.author, 40);
    return file;
}

std::vector<Record> WallRecords(const std::string& file) {
    std::vector<Record> records;
    auto field = [&](size_t at) { return file.substr(at + 1, static_cast<uint8_t>(file[at])); };
    for (size_t at = 0; at + RecordBytes <= file.size(); at += RecordBytes)
        records.push_back({field(at), field(at + 60), field(at + 76)});
    return records;
}

const std::vector<Record> Seeds = {
    {"Welcome to this wall!", "QUORViN", "QUORViN"},
    {"Looks kinda cool!", "Plimber", "Plimber"},
    {"Yep, sure does! K0000LER THAN P\x8FVEN!? ;)", "gL4ZuR!", "gL4ZuR!"},
    {"A-doggi-dog!", "Wempel!", "Wempel!"},
};

// The characters of a screen dump (80x25 cells of character and attribute), row by row.
std::string DumpRow(const std::string& dump, int row1) {
    std::string text;
    for (int column = 0; column < 80 && static_cast<size_t>(((row1 - 1) * 80 + column) * 2) < dump.size(); ++column)
        text += dump[((row1 - 1) * 80 + column) * 2];
    return text;
}

// ---- Running a program ---------------------------------------------------------------------------

// Starts the program with exactly this environment; each pair puts a parent handle on a child
// handle. Every handle the tests open is close-on-exec, so the child holds only these: a peer
// that hangs up is then really gone.
pid_t Spawn(const std::string& path, const std::vector<std::string>& args, const std::vector<std::string>& env,
            const std::vector<std::pair<int, int>>& handles) {
    std::vector<char*> argv{const_cast<char*>(path.c_str())}, envp;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    argv.push_back(nullptr);
    envp.push_back(nullptr);
    pid_t child = fork();
    if (child == 0) {
        std::vector<int> high;  // first out of the way, so no dup2 below overwrites a source
        for (const auto& h : handles) high.push_back(fcntl(h.second, F_DUPFD_CLOEXEC, 100));
        for (size_t i = 0; i < handles.size(); ++i) dup2(high[i], handles[i].first);
        alarm(ChildSeconds);
        execve(path.c_str(), argv.data(), envp.data());
        _exit(127);
    }
    return child;
}

// The exit code; 128 + the signal when one ended it; -1 when it still ran at the deadline (it is
// then killed).
int ExitCode(pid_t pid, int waitMs = CallMs) {
    int status = 0;
    if (!WaitFor([&] { return waitpid(pid, &status, WNOHANG) == pid; }, waitMs)) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

bool StillRunning(pid_t pid) { return waitpid(pid, nullptr, WNOHANG) == 0; }

// ---- The caller's end of the line ------------------------------------------------------------------

enum : uint8_t { Iac = 255, Will = 251, Wont = 252, Do = 253, Dont = 254, Sb = 250, Se = 240 };

struct Peer {
    int in = -1, out = -1;  // the same socket, or two pipes
    bool telnet = false;    // strip telnet commands from what arrives, undouble FFh
    bool pty = false;       // a pty master reads EIO until the door has opened its side
    std::string raw, seen;  // everything that came; the same as the caller's terminal sees it
    std::vector<std::string> commands;  // telnet commands that came, three bytes each

    ~Peer() { HangUp(); }

    void Decode() {
        seen.clear();
        commands.clear();
        for (size_t i = 0; i < raw.size(); ++i) {
            uint8_t b = static_cast<uint8_t>(raw[i]);
            if (!telnet || b != Iac || i + 1 >= raw.size()) {
                seen += raw[i];
                continue;
            }
            uint8_t verb = static_cast<uint8_t>(raw[++i]);
            if (verb == Iac) seen += raw[i];
            else if (verb >= Will && i + 1 < raw.size()) commands.push_back(raw.substr(i - 1, 3)), ++i;
            else if (verb == Sb) i = raw.find(std::string("\xff\xf0"), i) + 1;
        }
    }

    // false at the end of the stream
    bool ReadSome(int waitMs) {
        struct pollfd p = {in, POLLIN, 0};
        if (poll(&p, 1, waitMs) <= 0) return true;
        char buffer[4096];
        ssize_t n = read(in, buffer, sizeof buffer);
        if (n <= 0) return false;
        raw.append(buffer, static_cast<size_t>(n));
        Decode();
        return true;
    }

    bool ReadUntil(const std::string& needle, size_t from = 0) {
        for (long end = NowMs() + CallMs; NowMs() < end;) {
            if (seen.find(needle, from) != std::string::npos) return true;
            if (!ReadSome(20)) {
                if (!pty) break;
                usleep(5000);
            }
        }
        return seen.find(needle, from) != std::string::npos;
    }

    // Reads until the door closes its end; whether it did before the deadline.
    bool ReadToEnd() {
        for (long end = NowMs() + CallMs; NowMs() < end;)
            if (!ReadSome(20)) return true;
        return false;
    }

    void Send(const std::string& bytes) {
        ASSERT_EQ(write(out, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }

    void HangUp() {
        if (out >= 0 && out != in) close(out);
        if (in >= 0) close(in);
        in = out = -1;
    }
};

enum class Line { Listen, Telnet, Connect, Stdio, Fd, Tty };

const char* LineName(Line kind) {
    static const char* const names[] = {"listen", "telnet", "connect", "stdio", "fd", "tty"};
    return names[static_cast<int>(kind)];
}

std::string Cmd(uint8_t verb, uint8_t option) { return std::string{char(Iac), char(verb), char(option)}; }

class HostE2eTest : public SimTest {
protected:
    std::string door_, dropFile_;
    pid_t pid_ = -1;

    void SetUp() override {
        SimTest::SetUp();
        door_ = ProgramPath("bopslate");
        struct stat info;
        if (stat(door_.c_str(), &info) != 0) GTEST_SKIP() << "no door program built at " << door_;
        mkdir("bbs", 0755);
        mkdir("bbs/NODE1", 0755);
    }

    void TearDown() override {
        if (pid_ > 0 && StillRunning(pid_)) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        SimTest::TearDown();
    }

    void WriteDropFile(const std::string& port, const std::string& minutes) {
        dropFile_ = DropFile(port, minutes);
        Spit("bbs/NODE1/DOOR.SYS", dropFile_);
    }

    std::vector<std::string> Environment(const std::vector<std::string>& more) {
        std::vector<std::string> env = {"vORTaLiX=" + TempFolder() + "/bbs", "PCSIM_CLOCK=10:00"};
        env.insert(env.end(), more.begin(), more.end());
        return env;
    }

    // The door started on node 1 for a remote call on COM1 over this kind of line, and the
    // caller's end connected to it (for telnet, with the client's answers to the door's offers).
    void StartRemoteCall(Line kind, Peer* peer, const std::vector<std::string>& settings = {"PCSIM_HEADLESS=1"}) {
        int none = open("/dev/null", O_RDONLY | O_CLOEXEC);
        int log = open("door.log", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        std::vector<std::pair<int, int>> handles = {{0, none}, {1, log}, {2, log}};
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
                handles[0] = {0, toDoor[0]};
                handles[1] = {1, fromDoor[1]};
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
        pid_ = Spawn(door_, {"/N1"}, Environment(env), handles);
        close(none);
        close(log);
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
            // speak binary: yes to each; and its own offer of its window size.
            peer->Send(Cmd(Do, 1) + Cmd(Do, 3) + Cmd(Do, 0) + Cmd(Will, 3) + Cmd(Will, 0) + Cmd(Will, 31));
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
        {Line::Listen, "Hi from a TCP caller", "Hi from a TCP caller"},
        // FFh is doubled on a telnet line; the wall keeps the one byte.
        {Line::Telnet, "telnet \xff\xff sent", "telnet \xff sent"},
        {Line::Connect, "the door called me", "the door called me"},
        {Line::Stdio, "a native door on stdio", "a native door on stdio"},
        {Line::Fd, "handed over as fd 3", "handed over as fd 3"},
        {Line::Tty, "over a serial line", "over a serial line"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(LineName(c.kind));
        unlink("BOPSLATE.DAT");
        WriteDropFile("COM1:", "045");
        Peer peer;
        StartRemoteCall(c.kind, &peer);
        ASSERT_TRUE(peer.ReadUntil("Wanna Add A Line?")) << testing::PrintToString(peer.seen) << Slurp("door.log");
        ExpectWallShown(peer);
        if (c.kind == Line::Telnet)
            for (const std::string& offer : {Cmd(Will, 1), Cmd(Will, 3), Cmd(Will, 0), Cmd(Do, 3), Cmd(Do, 0)})
                EXPECT_NE(std::find(peer.commands.begin(), peer.commands.end(), offer), peer.commands.end())
                    << testing::PrintToString(offer);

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
        EXPECT_EQ(ExitCode(pid_), 0) << Slurp("door.log");

        std::vector<Record> wall = WallRecords(Slurp("BOPSLATE.DAT"));
        ASSERT_EQ(wall.size(), 5u);
        EXPECT_EQ(wall[4].text, c.stored);
        EXPECT_EQ(wall[4].shown, "Demo Caller");
        EXPECT_EQ(wall[4].author, "Demo Caller");
        EXPECT_EQ(Slurp("bbs/NODE1/DOOR.SYS"), WithLine19(dropFile_, "45"));
    }
}

}  // namespace
