// doorcall_support.h — a host program run as a BBS runs it (its environment and handles, its
// exit code), and the caller's end of its line, which reads what the caller's terminal gets.
#pragma once

#include <stdint.h>
#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

#include "tests/support/hostio_support.h"

constexpr int CallMs = 5000;           // any one wait for a program or its peer
constexpr unsigned ChildSeconds = 15;  // a program still running then dies of SIGALRM

// Spawn and ExitCode: tests/support/hostio_support.h.
bool StillRunning(pid_t pid);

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
