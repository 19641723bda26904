// devices.h — the real Linux devices behind the simulated PC: the caller's line, the sysop's
// terminal and keyboard. Each plugs into the model through its small interface in
// platform/host/pcmodel/pcmodel.h (a LineBackend; the screen and status hooks; the key source),
// wired up by the host start-up (host_main.cpp). lines.cpp, noline.cpp, terminal.cpp, keys.cpp,
// cp437.cpp and lastwords.cpp implement them; ttymodes.cpp holds what they share (raw ttys and
// who owns standard input and output).
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/cp437.h"
#include "platform/host/pcmodel/pcmodel.h"

// ---- The far side of a COM port ---------------------------------------------------------
// One backend per port, chosen by the setting PCSIM_COMn: "listen:[HOST:]PORT",
// "telnet:[HOST:]PORT", "connect:HOST:PORT", "stdio", "fd:N", or a tty device path, then
// options after commas: ",telnet" (speak telnet and negotiate, as telnet: does),
// ",telnet-passive" (speak telnet where the BBS has negotiated already: answer, start nothing
// but the terminal-type question), ",utf8" or ",cp437" (the caller's character set, instead of
// what the terminal type tells on a telnet line, or CP437 on any other), ",term=TYPE" (the
// character set that terminal type tells, as from a telnet answer). nullptr, with a
// message on stderr, when the setting cannot be used. DSR follows DCD.
LineBackend* OpenLineBackend(const std::string& setting);
// Whether the program opened a port whose far side is one of these (a caller's line), this run.
bool CallerLineWasOpened();
int64_t MonotonicNs();  // CLOCK_MONOTONIC, for the devices' own waits and rates

// A port without a setting: no carrier, nothing in or out; opening it says on stderr, once,
// which setting gives it a caller ("bopslate: COM2 has no far side: set PCSIM_COM2=...").
LineBackend* UnjoinedPortLine(uint8_t port, const std::string& program);

// ---- Telnet on a line (telnet.cpp) ---------------------------------------------------------
// The character set a caller's line carries: CP437, the BBS convention, or UTF-8.
enum class LineCharset : uint8_t { Undecided, Cp437, Utf8 };
// What a TERMINAL-TYPE answer says: CP437 for BBS terminals ("ansi", "ansi-bbs", "pcansi",
// "syncterm", "cp437", ...) and for a client that names none ("unknown"), UTF-8 for the rest.
LineCharset CharsetForTerminalType(const std::string& name);

// The server's half of telnet for one caller: what the caller sends goes through Received,
// which keeps the data bytes and writes the answers that are due; TelnetEscape puts a data
// byte on the wire.
struct TelnetSession {
    enum Side : uint8_t { No, Yes, WantYes };  // an option's state on one side (RFC 1143, no queue)
    enum TypeAnswer : uint8_t { TypeWaiting, TypeNamed, TypeRefused };
    enum State : uint8_t { Data, Command, Option, Sub, SubIac };

    // negotiate: offer WILL ECHO, WILL SGA, WILL BINARY, DO SGA, DO BINARY; without it the
    // BBS has negotiated them already and they are taken as agreed. askTerminalType: the
    // caller's terminal type is asked for, and TERMINAL-TYPE accepted.
    void Start(bool negotiate, bool askTerminalType, std::string* wire);
    // Bytes from the caller: the data (IAC IAC as FFh, CR LF and CR NUL as CR) onto `data`, the
    // answers onto `wire`.
    void Received(const uint8_t* bytes, size_t length, std::string* data, std::string* wire);

    TypeAnswer type = TypeWaiting;
    std::string terminalType;  // as the client named it, when type is TypeNamed

    // A sub-negotiation (IAC SB ...) ends at IAC SE, at SubLimitBytes, or when the line gives up
    // on it (EndSubnegotiation: it has been open longer than a client takes to send one); the
    // bytes after it are data again, so a client that never ends one cannot swallow the call.
    static constexpr size_t SubLimitBytes = 512;  // a terminal type, a window size, a few options: far less
    bool InSubnegotiation() const { return state == Sub || state == SubIac; }
    uint32_t SubnegotiationsBegun() const { return subsBegun; }
    void EndSubnegotiation();

private:
    bool WeAgree(uint8_t option) const;
    bool TheyMay(uint8_t option) const;
    void Answer(uint8_t verb, uint8_t option, std::string* wire);
    void SubDone();

    Side us[256] = {}, him[256] = {};
    bool refusedUs[256] = {}, refusedHim[256] = {};
    bool askType = false;
    State state = Data;
    uint8_t verb = 0;
    bool afterCr = false;
    static constexpr size_t SubBytes = 64;  // a terminal type is at most 40 characters; the rest is not kept
    uint8_t sub[SubBytes];
    size_t subLength = 0;
    size_t subSeen = 0;      // bytes of the open sub-negotiation, kept or not
    uint32_t subsBegun = 0;
};
void TelnetEscape(uint8_t byte, std::string* wire);

// ---- The sysop's terminal ----------------------------------------------------------------
// TerminalStart takes over the terminal on stdout when it is one and `headless` is false
// (stdin goes raw when it is a tty too), and returns whether it did: the PC screen is drawn on
// the terminal's alternate screen, so the shell's own screen comes back as it was at the end.
// TerminalRefresh draws what changed in the 80x25 (or 40x25) text memory; TerminalRestore
// gives the terminal back (it is also run from the signal handlers and at exit).
bool TerminalStart(bool headless);
void TerminalRefresh(const uint8_t* videoMemory, uint8_t columns, uint8_t cursorColumn0, uint8_t cursorRow0);
void TerminalRestore();
// The status row below the PC screen, on a terminal taller than 25 rows: `text` (CP437) from
// now on, drawn at once; an empty text leaves the row blank.
void TerminalStatus(const char* text);

// Keys from the terminal (or from stdin when it is neither a tty nor the caller's line):
// returns true with a BIOS key word (scan code high, ASCII low; ASCII 0 for extended keys),
// or with `breakKey` set for Ctrl-C, which acts as Ctrl-Break.
bool TerminalPollKey(uint16_t* key, bool* breakKey);
int TerminalKeyHandle();  // a file descriptor to poll() while idle, or -1
int TerminalKeyPatience();  // ms until held bytes (an ESC that may begin a sequence) are decided, or -1

// CP437 glyph to UTF-8, for the renderer, for dumps shown to humans and for UTF-8 callers
// (platform/cp437.h holds the table, the way back and the callers' decoder).
const char* Cp437ToUtf8(uint8_t ch);
// A text screen (rows of `columns` cells of character and attribute) as UTF-8 text: each row
// without its trailing blanks and with a line end, down to the last row that is not blank.
std::string ScreenText(const uint8_t* videoMemory, uint8_t columns, uint8_t rows);
// CP437 text as UTF-8.
std::string Cp437Text(const char* text);

// ---- What a program leaves behind when it ends -------------------------------------------
// Its last screen as text on standard output where no terminal showed it (a pipe, a file), or
// where a terminal did but the program said no end of its own (the sysop tools: their last
// screen is their answer, as on DOS); the end it said (SysopEnd), as "program: end" on standard
// error. Nothing goes to a handle that is the caller's line. After a call on a caller's line
// the screen is written only when `screenAfterCall` (PCSIM_LAST_SCREEN=1): a BBS that logs its
// doors' output would otherwise get a screen per call.
void SayLastWords(const char* program, const uint8_t* videoMemory, uint8_t columns, bool drewOnTerminal,
                  bool screenAfterCall, const std::string& end);
// A failure the program goes on from (SysopTrouble), as "program: trouble" on standard error
// at once; nothing when standard error is the caller's line.
void SayTrouble(const char* program, const char* text);

// ---- Signals ------------------------------------------------------------------------------
// A BBS ends a door with SIGHUP or SIGTERM when the caller hangs up, at any moment. From now
// on SIGTERM, SIGHUP and SIGINT wait while the program holds them off (the model's store hook:
// from HoldEnds to the outermost ReleaseEnds) and then act at once, so no store is ever left
// half done (a wall half rotated). Call it after SimReset.
void HoldTerminationWhileStoring();

// ---- Between the device files (and for their tests) ---------------------------------------
// One key from the front of `bytes`, as a terminal sends them: returns how many bytes it
// used, with *key the BIOS key word or 0 for a sequence that means no PC key, or *breakKey for
// Ctrl-C. Returns 0 when the bytes are the start of a longer sequence and `complete` is false;
// with `complete` (nothing more came in time) an unfinished sequence gives its bytes as keys.
size_t DecodeTerminalKey(const uint8_t* bytes, size_t length, bool complete, uint16_t* key, bool* breakKey);
// The "stdio" line owns standard input and output: then there is no local terminal, and the
// bytes on standard input are the caller's, not keys.
void ClaimStdioForLine();
bool StdioIsLine();
// Raw mode on a tty (no echo, no line editing, no signals from keys) until TerminalRestore,
// which also runs at exit, on SIGINT, SIGTERM, SIGHUP and SIGQUIT, and on the signals of a
// program's own faults (SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL).
bool TerminalHoldRaw(int fd);
bool TerminalRawHeld(int fd);
// A routine TerminalRestore runs before it gives the modes back (the renderer's goodbye); it
// may run in a signal handler. This also makes sure TerminalRestore runs at every end.
void TerminalOnRestore(void (*first)());

// ---- The wall for web pages and scripts (webwall.cpp) ----------------------------------------
// A wall row as the door's screen showed it: its cells (CP437 character, attribute), where the
// line's text and the shown name stand in them (0-based cell, count), and the author (CP437).
struct WebWallRow {
    std::vector<std::pair<uint8_t, uint8_t>> cells;  // the whole row, trailing blanks included
    size_t textStart, textCells, nameStart, nameCells;
    std::string author;
};
enum class WebFormat { Text, Json, Html, Page };
// The rows, in the door's order, as UTF-8 text (one row a line), a JSON array (text without
// codes, coloured spans, shown name; the author only when asked), an HTML fragment or a whole
// page. Every text is escaped for where it goes; nothing from the wall can become markup.
std::string WebWallText(const std::vector<WebWallRow>& rows, WebFormat format, bool authors);
