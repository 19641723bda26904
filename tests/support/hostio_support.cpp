// hostio_support.cpp — peers for the real-device tests: sockets, deadline reads, a pty child.
#include "tests/support/hostio_support.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "tests/support/sim_support.h"

// Supplies the far end for tests on real sockets, terminals and processes. Waits are measured on a
// monotonic clock, so a silent peer makes a test fail instead of hang, and a change of the system
// time does not matter. PtyChild collects what its child writes in `output`: ReadUntil and Wait
// add to it, and Between cuts pieces out of it. Spawn starts a program on chosen handles, and
// ExitCode reaps it.
long NowMs() {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1000L + t.tv_nsec / 1000000L;
}

bool WaitFor(const std::function<bool()>& ready, int waitMs) {
    for (long end = NowMs() + waitMs; NowMs() < end; usleep(1000))
        if (ready()) return true;
    // One last look after the deadline, so a condition that came true during the final sleep still
    // counts, and a wait of 0 ms still asks once.
    return ready();
}

int FreePort() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    struct sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // With sin_port left at 0 the kernel picks the port, and getsockname reads its choice back.
    // The socket is closed before returning, so the number is not reserved for the caller.
    bind(fd, (struct sockaddr*)&a, sizeof a);
    socklen_t size = sizeof a;
    getsockname(fd, (struct sockaddr*)&a, &size);
    close(fd);
    return ntohs(a.sin_port);
}

int TryConnect(int port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    struct sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_port = htons((uint16_t)port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, (struct sockaddr*)&a, sizeof a) == 0) return fd;
    close(fd);
    return -1;
}

int ConnectTo(int port) {
    int fd = TryConnect(port);
    EXPECT_GE(fd, 0) << "nobody listens on 127.0.0.1:" << port;
    return fd;
}

std::string ReadBytes(int fd, size_t count, int waitMs) {
    std::string got;
    long end = NowMs() + waitMs;
    while (got.size() < count && NowMs() < end) {
        struct pollfd p = {fd, POLLIN, 0};
        // A timeout leads back to the deadline check, so a silent peer overruns the wait by about
        // one 50 ms slice at most.
        if (poll(&p, 1, 50) <= 0) continue;
        char buffer[256];
        // Asks for no more than is still missing, so later bytes stay queued for the next reader:
        // for 300 wanted and 256 got, this reads at most 44.
        ssize_t n = read(fd, buffer, std::min(sizeof buffer, count - got.size()));
        if (n <= 0) break;
        got.append(buffer, (size_t)n);
    }
    return got;
}

// ---- A child on a pty ----------------------------------------------------------------------------

PtyChild::PtyChild(unsigned short columns, unsigned short rows, const std::function<void()>& body) {
    struct winsize size = {rows, columns, 0, 0};
    pid = forkpty(&master, nullptr, nullptr, &size);
    if (pid == 0) {
        struct rlimit none = {0, 0};
        setrlimit(RLIMIT_CORE, &none);  // SIGQUIT must not leave a core file behind
        body();
        _exit(70);  // the body ends the process itself
    }
    fcntl(master, F_SETFD, FD_CLOEXEC);  // a later child must not hold this pty open
    // O_NOCTTY keeps this pty from becoming the test's own controlling terminal. With a slave
    // handle held here, reads on the master do not fail merely because the child has exited.
    slave = open(ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
}

PtyChild::~PtyChild() {
    // Wait sets pid to -1 once it has reaped the child, so a number the system may have reused is
    // not killed here. A result of 0 from WNOHANG means the child still runs.
    if (pid > 0 && waitpid(pid, nullptr, WNOHANG) == 0) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    close(master);
    close(slave);
}

bool PtyChild::ReadUntil(const std::string& needle, size_t from, int waitMs) {
    for (long end = NowMs() + waitMs; NowMs() < end;) {
        // Searches before reading, so text collected by an earlier call is found without waiting.
        if (output.find(needle, from) != std::string::npos) return true;
        struct pollfd p = {master, POLLIN, 0};
        if (poll(&p, 1, 20) <= 0) continue;
        char buffer[4096];
        ssize_t got = read(master, buffer, sizeof buffer);
        if (got <= 0) break;
        output.append(buffer, (size_t)got);
    }
    return output.find(needle, from) != std::string::npos;
}

int PtyChild::Wait(int waitMs) {
    int status = -1;
    for (long end = NowMs() + waitMs; NowMs() < end; usleep(1000))
        if (waitpid(pid, &status, WNOHANG) == pid) {
            pid = -1;
            break;
        }
    ReadUntil("\x01never", 0, 100);  // drain what is left: the child has gone
    return status;
}

std::string PtyChild::Between(const std::string& a, const std::string& b) {
    size_t start = output.find(a);
    size_t stop = output.find(b);
    if (start == std::string::npos || stop == std::string::npos || stop < start) return "<markers missing>";
    // For output "x<A>hi<B>" with markers "<A>" and "<B>", start is 1 and stop is 6, so the 2
    // characters from position 4 are returned.
    return output.substr(start + a.size(), stop - start - a.size());
}

bool PtyChild::ModesRestored() {
    struct termios modes;
    return tcgetattr(slave, &modes) == 0 && (modes.c_lflag & ICANON) && (modes.c_lflag & ECHO) &&
           (modes.c_lflag & ISIG) && (modes.c_iflag & ICRNL);
}

void ExpectRestoreAfter(const std::string& output, const std::string& marker) {
    static const char* const Restored[] = {"\x1b[0m", "\x1b[?7h", "\x1b[?25h", "\x1b[?1049l"};
    size_t at = output.find(marker);
    ASSERT_NE(at, std::string::npos) << testing::PrintToString(marker);
    for (const char* sequence : Restored)
        EXPECT_NE(output.find(sequence, at), std::string::npos) << testing::PrintToString(std::string(sequence));
}

pid_t Spawn(const std::string& path, const std::vector<std::string>& args, const std::vector<std::string>& env,
            const std::vector<std::pair<int, int>>& handles, unsigned aliveSeconds) {
    // Both arrays borrow the strings' own storage and are built before the fork; the arguments
    // follow the path, which serves as argv[0].
    std::vector<char*> argv{const_cast<char*>(path.c_str())}, envp;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    argv.push_back(nullptr);
    envp.push_back(nullptr);
    pid_t child = fork();
    if (child == 0) {
        std::vector<int> high;  // first out of the way, so no dup2 below overwrites a source
        // With pairs {0, 1} and {1, 0} a direct dup2 onto 0 would destroy the source of the second
        // pair. The high copies close on exec, while the handles dup2 makes stay open.
        for (const auto& h : handles) high.push_back(fcntl(h.second, F_DUPFD_CLOEXEC, 100));
        for (size_t i = 0; i < handles.size(); ++i) dup2(high[i], handles[i].first);
        // A pending alarm survives exec, so the limit also holds for the new program.
        alarm(aliveSeconds);
        ExecProgram(path, argv.data(), envp.data());
        _exit(127);
    }
    return child;
}

int ExitCode(pid_t pid, int waitMs) {
    int status = 0;
    if (!WaitFor([&] { return waitpid(pid, &status, WNOHANG) == pid; }, waitMs)) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        return -1;
    }
    // A program ended by SIGALRM, signal 14, gives 142.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
