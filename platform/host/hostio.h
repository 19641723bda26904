// hostio.h — how the simulated PC meets the real Linux machine: the caller's line, the
// sysop's terminal and keyboard. The simulation core (sim.cpp and friends) calls these; the
// real-device code (lines.cpp, terminal.cpp, keys.cpp) implements them.
#pragma once

#include <stdint.h>

#include <string>

// ---- The far side of a COM port ---------------------------------------------------------
// One backend per port, chosen by the setting PCSIM_COMn: "listen:[HOST:]PORT",
// "telnet:[HOST:]PORT", "connect:HOST:PORT", "stdio", "fd:N", or a tty device path.
struct LineBackend {
    virtual ~LineBackend() = default;
    virtual void Open() {}                       // the driver opened the port: wait for the caller if needed
    virtual bool Receive(uint8_t* byte) = 0;     // next byte from the caller, if one is there (non-blocking)
    virtual void Transmit(uint8_t byte) = 0;     // a byte the door wrote to THR
    virtual bool Connected() = 0;                // DCD
    virtual bool ClearToSend() { return Connected(); }  // CTS (and DSR)
    virtual void ModemControl(uint8_t mcr) {}    // DTR/RTS as the driver writes MCR
    virtual void Divisor(uint16_t divisor) {}    // line speed as the driver writes the latch
    virtual int WaitHandle() { return -1; }      // a file descriptor to poll() while idle, or -1
};
// nullptr, with a message on stderr, when the setting cannot be used.
LineBackend* OpenLineBackend(const std::string& setting);

// ---- The sysop's terminal ----------------------------------------------------------------
// TerminalStart takes over a terminal on stdout/stdin (raw mode, alternate screen) when both
// are ttys and `headless` is false, and returns whether it did. TerminalRefresh draws what
// changed in the 80x25 (or 40x25) text memory; TerminalRestore gives the terminal back (it is
// also run from the signal handlers and at exit).
bool TerminalStart(bool headless);
void TerminalRefresh(const uint8_t* videoMemory, uint8_t columns, uint8_t cursorColumn0, uint8_t cursorRow0);
void TerminalRestore();

// Keys from the terminal (or from stdin when it is neither a tty nor the caller's line):
// returns true with a BIOS key word (scan code high, ASCII low; ASCII 0 for extended keys),
// or with `breakKey` set for Ctrl-C, which acts as Ctrl-Break.
bool TerminalPollKey(uint16_t* key, bool* breakKey);
int TerminalKeyHandle();  // a file descriptor to poll() while idle, or -1

// CP437 glyph to UTF-8, for the renderer and for dumps shown to humans.
const char* Cp437ToUtf8(uint8_t ch);
