// doorcall_support.cpp — a host program run as a BBS runs it, and the caller's end of its line.
#include "tests/support/doorcall_support.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/support/bbs_support.h"
#include "tests/support/hostio_support.h"

// Runs a host program as a child process and plays the far end of its line. HostDoorTest writes
// the drop file, builds the environment and starts the door through SpawnLogged, keeping its pid
// so that TearDown can kill a door still running. Peer gathers arriving bytes in raw, and Decode
// rebuilds seen and commands from them after each successful read. StillRunning reaps a child that
// has ended, so its exit status can't be fetched afterwards.
bool StillRunning(pid_t pid) { return waitpid(pid, nullptr, WNOHANG) == 0; }

std::string DumpRow(const std::string& dump, int row1) {
    std::string text;
    // A cell is two bytes, character first, so row 2 starts at byte 160. A dump that ends early
    // gives a shorter or empty row.
    for (int column = 0; column < 80 && static_cast<size_t>(((row1 - 1) * 80 + column) * 2) < dump.size(); ++column)
        text += dump[((row1 - 1) * 80 + column) * 2];
    return text;
}

// ---- The door on a BBS node ------------------------------------------------------------------------

void HostDoorTest::SetUp() {
    SimTest::SetUp();
    signal(SIGPIPE, SIG_IGN);  // a caller who writes on after the door has gone
    door_ = ProgramPath("bopslate");
    struct stat info;
    if (stat(door_.c_str(), &info) != 0) GTEST_SKIP() << "no door program built at " << door_;
    MakeHostDirs("bbs/NODE1");
}

void HostDoorTest::TearDown() {
    // The check on pid_ matters: with its initial -1, kill would signal every process it may
    // reach.
    if (pid_ > 0 && StillRunning(pid_)) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    SimTest::TearDown();
}

void HostDoorTest::PutDropFile(const std::string& port, const std::string& minutes, const std::string& rate) {
    dropFile_ = DropFileText(DoorSysLines(port, rate, "Demo Caller", minutes));
    WriteHostFile("bbs/NODE1/DOOR.SYS", dropFile_);
}

std::vector<std::string> HostDoorTest::Environment(const std::vector<std::string>& more) const {
    std::vector<std::string> env = {"vORTaLiX=" + TempFolder() + "/bbs", "PCSIM_CLOCK=10:00"};
    env.insert(env.end(), more.begin(), more.end());
    return env;
}

pid_t HostDoorTest::SpawnLogged(const std::string& program, const std::vector<std::string>& args,
                                const std::vector<std::string>& env, const std::vector<std::pair<int, int>>& handles) {
    int none = open("/dev/null", O_RDONLY | O_CLOEXEC);
    int log = open("door.log", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    // Defaults that `handles` may override: a pair {1, socket} sends standard output to the socket
    // while errors still go to the log, and a pair {3, x} is added.
    std::vector<std::pair<int, int>> all = {{0, none}, {1, log}, {2, log}};
    for (const auto& h : handles) {
        bool replaced = false;
        for (auto& a : all)
            if (a.first == h.first) a.second = h.second, replaced = true;
        if (!replaced) all.push_back(h);
    }
    pid_t pid = Spawn(program, args, env, all);
    close(none);
    close(log);
    return pid;
}

void HostDoorTest::SpawnDoor(const std::vector<std::string>& more, const std::vector<std::pair<int, int>>& handles) {
    pid_ = SpawnLogged(door_, doorArgs_, Environment(more), handles);
}

std::string Cmd(uint8_t verb, uint8_t option) { return std::string{char(Iac), char(verb), char(option)}; }

// Starts over from the whole of raw each time, so a command split between two reads comes out
// right once its rest has arrived. An Iac that is the last byte so far counts as text until then.
void Peer::Decode() {
    seen.clear();
    commands.clear();
    for (size_t i = 0; i < raw.size(); ++i) {
        uint8_t b = static_cast<uint8_t>(raw[i]);
        if (!telnet || b != Iac || i + 1 >= raw.size()) {
            seen += raw[i];
            continue;
        }
        uint8_t verb = static_cast<uint8_t>(raw[++i]);
        if (verb == Iac) {
            seen += raw[i];
        } else if (verb >= Will && i + 1 < raw.size()) {
            // The slice starts at the Iac, one before the verb, and the extra step skips the
            // option byte.
            commands.push_back(raw.substr(i - 1, 3)), ++i;
        } else if (verb == Sb) {
            size_t end = raw.find(std::string("\xff\xf0"), i);
            if (end == std::string::npos) break;  // the rest of it has not come yet
            commands.push_back(raw.substr(i - 1, end + 2 - (i - 1)));
            // Leaves i on the closing Se, and the loop's own step moves past it.
            i = end + 1;
        }
    }
}

bool Peer::ReadSome(int waitMs) {
    struct pollfd p = {in, POLLIN, 0};
    // A timeout counts as true, since the stream is still open; only a read that gives nothing or
    // fails returns false.
    if (poll(&p, 1, waitMs) <= 0) return true;
    char buffer[4096];
    ssize_t n = read(in, buffer, sizeof buffer);
    if (n <= 0) return false;
    raw.append(buffer, static_cast<size_t>(n));
    Decode();
    return true;
}

bool Peer::ReadUntil(const std::string& needle, size_t from) {
    for (long end = NowMs() + CallMs; NowMs() < end;) {
        if (seen.find(needle, from) != std::string::npos) return true;
        if (!ReadSome(20)) {
            if (!pty) break;
            // On a pty a failed read may just mean that the door has not opened its side yet, so
            // this waits briefly and tries again until the deadline.
            usleep(5000);
        }
    }
    // Looks once more, because the last read may have brought the text just as the time ran out.
    return seen.find(needle, from) != std::string::npos;
}

bool Peer::ReadToEnd() {
    for (long end = NowMs() + CallMs; NowMs() < end;)
        if (!ReadSome(20)) return true;
    return false;
}

void Peer::Send(const std::string& bytes) {
    ASSERT_EQ(write(out, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
}

void Peer::HangUp() {
    // A socket used for both directions is closed once, and the -1 values make the destructor's
    // later call do nothing.
    if (out >= 0 && out != in) close(out);
    if (in >= 0) close(in);
    in = out = -1;
}
