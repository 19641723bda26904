// doorcall_support.h — a host program run as a BBS runs it (its environment and handles, its
// exit code, the screen it leaves), and the caller's end of its line, which reads what the
// caller's terminal gets.
#pragma once

#include <stdint.h>
#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

#include "tests/support/hostio_support.h"
#include "tests/support/sim_support.h"

constexpr int CallMs = 5000;           // any one wait for a program or its peer
constexpr unsigned ChildSeconds = 15;  // a program still running then dies of SIGALRM

// Spawn and ExitCode: tests/support/hostio_support.h.
bool StillRunning(pid_t pid);

// The characters of a screen dump (80x25 cells of character and attribute), row by row.
std::string DumpRow(const std::string& dump, int row1);

// ---- The door on a BBS node ------------------------------------------------------------------------
// The built door program on node 1 of a BBS in the test's folder (bbs, named by vORTaLiX), its
// clock at 10:00; without the program the test is skipped. A door still running at the end is
// killed.
class HostDoorTest : public SimTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // The demo caller's DOOR.SYS for node 1, kept in dropFile_. Line 19 (minutes left) is written
    // with a leading zero, so that the door's rewrite ("45") shows even when no minute passed.
    void PutDropFile(const std::string& port = "COM1:", const std::string& minutes = "045",
                     const std::string& rate = "38400");
    // The BBS's environment for its programs, with `more` after it.
    std::vector<std::string> Environment(const std::vector<std::string>& more) const;
    // `program` with standard input on /dev/null and standard output and error in door.log;
    // each pair of `handles` (as Spawn takes them) replaces one of these or adds a handle.
    pid_t SpawnLogged(const std::string& program, const std::vector<std::string>& args,
                      const std::vector<std::string>& env, const std::vector<std::pair<int, int>>& handles = {});
    // The door (pid_) with doorArgs_ in the BBS's environment with `more`, handled as SpawnLogged does.
    void SpawnDoor(const std::vector<std::string>& more, const std::vector<std::pair<int, int>>& handles = {});

    std::string door_, dropFile_;
    std::vector<std::string> doorArgs_ = {"/N1"};  // node 1
    pid_t pid_ = -1;
};

// ---- The caller's end of the line ------------------------------------------------------------------
enum : uint8_t { Iac = 255, Will = 251, Wont = 252, Do = 253, Dont = 254, Sb = 250, Se = 240 };
std::string Cmd(uint8_t verb, uint8_t option);  // IAC verb option

struct Peer {
    int in = -1, out = -1;  // the same socket, or two pipes
    bool telnet = false;    // strip telnet commands from what arrives, undouble FFh
    bool pty = false;       // a pty master reads EIO until the door has opened its side
    std::string raw, seen;  // everything that came; the same as the caller's terminal sees it
    std::vector<std::string> commands;  // telnet commands that came, three bytes each (IAC SB ... IAC SE whole)

    ~Peer() { HangUp(); }

    void Decode();
    bool ReadSome(int waitMs);  // false at the end of the stream
    bool ReadUntil(const std::string& needle, size_t from = 0);
    bool ReadToEnd();  // reads until the door closes its end; whether it did before the deadline
    void Send(const std::string& bytes);
    void HangUp();
};
