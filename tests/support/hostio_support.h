// hostio_support.h — peers for the real-device tests: sockets on 127.0.0.1, reads with a deadline,
// and a child process on a fresh pty whose output the test reads and whose modes it inspects.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

constexpr int HostioDeadlineMs = 3000;  // every wait below gives up after this unless told otherwise

long NowMs();  // a monotonic clock in milliseconds
bool WaitFor(const std::function<bool()>& ready, int waitMs = HostioDeadlineMs);

int FreePort();  // a port on 127.0.0.1 that nobody holds right now
int TryConnect(int port);  // a connected socket to 127.0.0.1:port (close-on-exec), or -1
int ConnectTo(int port);  // the same, failing the test when nobody listens
// Reads exactly `count` bytes from fd, or what came before the deadline.
std::string ReadBytes(int fd, size_t count, int waitMs = HostioDeadlineMs);

// Starts the program with exactly this environment; each pair puts a parent handle on a child
// handle. Every handle the tests open is close-on-exec, so the child holds only these: a peer
// that hangs up is then really gone. A program still running after `aliveSeconds` dies of SIGALRM.
pid_t Spawn(const std::string& path, const std::vector<std::string>& args, const std::vector<std::string>& env,
            const std::vector<std::pair<int, int>>& handles, unsigned aliveSeconds = 15);
// The exit code; 128 + the signal when one ended it; -1 when it still ran at the deadline (it is
// then killed).
int ExitCode(pid_t pid, int waitMs = 5000);

// A child on a fresh pty of the given size, running `body` (which ends the process itself, or
// execs); the parent keeps the master and a second handle on the slave, to read the slave's
// modes after the child has gone.
struct PtyChild {
    int master = -1, slave = -1;
    pid_t pid = -1;
    std::string output;

    PtyChild(unsigned short columns, unsigned short rows, const std::function<void()>& body);
    ~PtyChild();
    PtyChild(const PtyChild&) = delete;
    PtyChild& operator=(const PtyChild&) = delete;

    // Reads until `needle` has appeared after `from`, or the deadline.
    bool ReadUntil(const std::string& needle, size_t from = 0, int waitMs = HostioDeadlineMs);
    // The wait status once the child has ended (-1 at the deadline), with its last output read.
    int Wait(int waitMs = HostioDeadlineMs);
    // The output between two markers the child wrote.
    std::string Between(const std::string& a, const std::string& b);
    // Cooked again: the modes a shell needs.
    bool ModesRestored();
};

// The terminal given back after `marker`: colours reset, autowrap on, cursor shown, the shell's
// own screen again instead of the alternate one.
void ExpectRestoreAfter(const std::string& output, const std::string& marker);
