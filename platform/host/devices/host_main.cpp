// host_main.cpp — start-up of a host program: a fresh simulated PC set up from the command line
// and the PCSIM_* settings, the sysop's terminal, then ProgramMain, then the exit code.
//
// Settings: PCSIM_COM1..PCSIM_COM4 (a line backend, see devices.h), PCSIM_DRIVE_A..Z=/dir,
// PCSIM_CLOCK=HH:MM (time of day at start), PCSIM_DATE=YYYY-MM-DD (DOS's date at start),
// PCSIM_SPEED=N (the clock runs N times faster),
// PCSIM_HEADLESS=1 (no terminal drawing), PCSIM_SCREEN=FILE (the screen dump written at the end),
// PCSIM_LAST_SCREEN=1 (the last screen as text after a call on a caller's line too),
// PCSIM_SHARE=0 (DOS without SHARE: the region lock answers 1; 1, the default, locks).
// --help and --version are answered here, on standard output, before any PC exists.
#include <ctype.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "common/version.h"
#include "platform/host/devices/devices.h"
#include "platform/host/pcmodel/pcmodel.h"
#include "platform/platform.h"

extern char** environ;

namespace {
constexpr int64_t RefreshMilliseconds = 20;  // the terminal is redrawn at most this often while busy

void DrawScreen() {
    const uint8_t* memory = SimMemory();
    uint8_t columns = memory[BiosDataSegment * 16 + BdaColumns];
    TerminalRefresh(memory + ColorTextSegment * 16, columns, static_cast<uint8_t>(SimCursorColumn() - 1),
                    static_cast<uint8_t>(SimCursorRow() - 1));
}

void RefreshScreen(bool idle) {
    static int64_t last = 0;
    int64_t now = MonotonicNs() / 1000000;
    if (!idle && now - last < RefreshMilliseconds) return;
    last = now;
    DrawScreen();
}

const char* Setting(const char* name) {
    const char* value = getenv(name);
    return (value && *value) ? value : nullptr;
}

bool ParseClock(const char* text, uint8_t* hour, uint8_t* minute) {
    unsigned h, m;
    char end;
    if (sscanf(text, "%u:%u%c", &h, &m, &end) != 2 || h > 23 || m > 59) return false;
    *hour = static_cast<uint8_t>(h);
    *minute = static_cast<uint8_t>(m);
    return true;
}

bool ParseDate(const char* text, uint16_t* year, uint8_t* month, uint8_t* day) {
    static const unsigned DaysIn[12] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    unsigned y, m, d;
    char end;
    // DOS keeps dates from 1980 to 2099, where every fourth year is a leap year.
    if (sscanf(text, "%4u-%2u-%2u%c", &y, &m, &d, &end) != 3 || y < 1980 || y > 2099 || m < 1 || m > 12 || d < 1 ||
        d > DaysIn[m - 1] || (m == 2 && d == 29 && y % 4 != 0))
        return false;
    *year = static_cast<uint16_t>(y);
    *month = static_cast<uint8_t>(m);
    *day = static_cast<uint8_t>(d);
    return true;
}

// The program's name as a Linux command: "bopslate" for BOPSLATE.
std::string CommandName() {
    std::string name = ThisProgram.name;
    for (char& c : name) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return name;
}

// The settings of the simulated PC, after the program's own usage lines.
const char HostSettingsHelp[] =
    "On Linux also:\n"
    "  --help, --version  this text; the version\n"
    "    1  exit code: a setting below cannot be used (standard error says which)\n"
    "Settings of the simulated PC (environment variables):\n"
    "  PCSIM_COM1 .. PCSIM_COM4  the far side of that COM port (the door's caller):\n"
    "      listen:[HOST:]PORT  wait for one TCP caller (127.0.0.1 unless HOST)\n"
    "      telnet:[HOST:]PORT  the same, speaking telnet\n"
    "      connect:HOST:PORT   call out to HOST\n"
    "      stdio               standard input and output\n"
    "      fd:N                an inherited socket or handle N\n"
    "      /dev/...            a serial port (a tty device)\n"
    "    then, after commas: telnet (speak telnet and negotiate), telnet-passive\n"
    "      (the BBS has negotiated: answer only), utf8 or cp437 (the caller's\n"
    "      character set), term=TYPE (the character set that terminal type\n"
    "      tells, as on telnet); for example PCSIM_COM1=stdio,telnet\n"
    "      With /U the door converts for the caller itself, and the line then\n"
    "      passes every byte unchanged: utf8, cp437 and the terminal type do not\n"
    "      count. Without /U the line converts when the caller speaks UTF-8.\n"
    "  PCSIM_HEADLESS=1    draw nothing on the terminal\n"
    "  PCSIM_SCREEN=FILE   at the end, write the PC screen to FILE (4003 bytes)\n"
    "  PCSIM_LAST_SCREEN=1  after a call on a caller's line, the last screen as\n"
    "      text on standard output too (without it, only after other runs)\n"
    "  PCSIM_CLOCK=HH:MM   start the PC's clock at that time of day\n"
    "  PCSIM_DATE=YYYY-MM-DD  start DOS's date there (1980 to 2099)\n"
    "  PCSIM_SPEED=N       run the PC's clock N times faster\n"
    "  PCSIM_DRIVE_C=/dir  the folder that DOS drive C: (or any letter) stands for\n"
    "  PCSIM_SHARE=0       DOS without SHARE: no region locks (default 1: locks)\n";

void PrintHelp() {
    std::string name = CommandName();
    printf("%s %s - %s\n", name.c_str(), ReleaseVersion, ThisProgram.title);
    printf("Usage: %s%s%s\n", name.c_str(), ThisProgram.synopsis[0] ? " " : "", ThisProgram.synopsis);
    for (const char* const* line = ThisProgram.usage; *line; ++line) printf("%s\n", *line);
    fputs(HostSettingsHelp, stdout);
}

// The setting of the line that a socket handed over by the BBS becomes (DOOR32.SYS comm type 2).
std::string SocketLineSetting(int32_t handle) { return "fd:" + std::to_string(handle) + ",telnet-passive"; }

// Only a connected stream socket is a caller: a file, a pipe, a terminal or the BBS's own
// standard error named by a damaged DOOR32.SYS would take the wall and give no keys.
bool IsConnectedStreamSocket(int handle) {
    int type = 0;
    socklen_t size = sizeof type;
    struct sockaddr_storage peer;
    socklen_t peerSize = sizeof peer;
    return getsockopt(handle, SOL_SOCKET, SO_TYPE, &type, &size) == 0 && type == SOCK_STREAM &&
           getpeername(handle, reinterpret_cast<struct sockaddr*>(&peer), &peerSize) == 0;
}

LineBackend* OpenSocketLine(int32_t handle) {
    if (handle < 0) {
        fprintf(stderr, "%s: socket handle %d is not a handle\n", CommandName().c_str(), handle);
        return nullptr;
    }
    if (!IsConnectedStreamSocket(handle)) {
        fprintf(stderr, "%s: handle %d is no connected stream socket\n", CommandName().c_str(), handle);
        return nullptr;
    }
    LineBackend* line = OpenLineBackend(SocketLineSetting(handle));
    if (line && handle <= 1) ClaimStdioForLine();  // its bytes are the caller's, not local keys
    return line;
}

// A failure the program goes on from is said on standard error at once, so a headless node's
// log has it even if the program is killed later; while the PC screen is drawn on the same
// terminal it waits for the end, where it would not tear the picture.
const char* ProgramName = "";
bool TroublesWait = false;

void SayTroubleNow(const char* text) {
    if (!TroublesWait) SayTrouble(ProgramName, text);
}

void SayTroublesThatWaited() {
    if (!TroublesWait) return;
    std::string all = SimSysopTroubles();
    for (size_t from = 0, end; (end = all.find('\n', from)) != std::string::npos; from = end + 1)
        SayTrouble(ProgramName, all.substr(from, end - from).c_str());
}

bool WriteScreenDump(const char* path) {
    std::string dump = SimScreenDump();
    FILE* file = fopen(path, "wb");
    if (!file) return false;
    bool ok = fwrite(dump.data(), 1, dump.size(), file) == dump.size();
    return fclose(file) == 0 && ok;
}
}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "--help") == 0) {
            PrintHelp();
            return 0;
        }
        if (strcmp(argv[i], "--version") == 0) {
            printf("%s %s\n", CommandName().c_str(), ReleaseVersion);
            return 0;
        }
    }
    SimReset();
    SimSetArguments(std::vector<std::string>(argv + 1, argv + argc));
    // DOS's SET stores names in capitals; the Linux environment is taken in the same way.
    for (char** entry = environ; *entry; ++entry) {
        const char* equals = strchr(*entry, '=');
        if (equals && equals != *entry) SimSetEnvironment(std::string(*entry, static_cast<size_t>(equals - *entry)), equals + 1);
    }
    for (char letter = 'A'; letter <= 'Z'; ++letter) {
        std::string name = std::string("PCSIM_DRIVE_") + letter;
        if (const char* folder = Setting(name.c_str())) SimMapDrive(letter, folder);
    }
    if (const char* clock = Setting("PCSIM_CLOCK")) {
        uint8_t hour, minute;
        if (!ParseClock(clock, &hour, &minute)) {
            fprintf(stderr, "PCSIM_CLOCK=%s: not a time of day HH:MM\n", clock);
            return 1;
        }
        SimSetTimeOfDay(hour, minute);
    }
    if (const char* date = Setting("PCSIM_DATE")) {
        uint16_t year;
        uint8_t month, day;
        if (!ParseDate(date, &year, &month, &day)) {
            fprintf(stderr, "PCSIM_DATE=%s: not a date YYYY-MM-DD from 1980 to 2099\n", date);
            return 1;
        }
        SimSetDate(year, month, day);
    }
    if (const char* speed = Setting("PCSIM_SPEED")) {
        long times = atol(speed);
        if (times < 1) {
            fprintf(stderr, "PCSIM_SPEED=%s: not a whole number from 1 up\n", speed);
            return 1;
        }
        SimSetClockSpeed(static_cast<uint32_t>(times));
    }
    for (uint8_t port = 1; port <= 4; ++port) {
        std::string name = "PCSIM_COM" + std::to_string(port);
        const char* setting = Setting(name.c_str());
        if (!setting) {
            SimAttachLine(port, UnjoinedPortLine(port, CommandName()));
            continue;
        }
        LineBackend* line = OpenLineBackend(setting);
        if (!line) return 1;  // OpenLineBackend said why
        SimAttachLine(port, line);
    }

    if (const char* share = Setting("PCSIM_SHARE")) {
        if (strcmp(share, "0") != 0 && strcmp(share, "1") != 0) {
            fprintf(stderr, "PCSIM_SHARE=%s: 0 (no SHARE: no region locks) or 1\n", share);
            return 1;
        }
        SimSetLocking(share[0] == '1');
    }
    HoldTerminationWhileStoring();
    SimSetSocketLines(OpenSocketLine);

    const char* headlessSetting = Setting("PCSIM_HEADLESS");
    bool headless = headlessSetting && strcmp(headlessSetting, "0") != 0;  // no terminal on 1 is headless too: TerminalStart sees to that
    bool onTerminal = TerminalStart(headless);
    SimSetKeySource(TerminalPollKey, TerminalKeyHandle);
    SimSetKeyPatience(TerminalKeyPatience);
    // A program run for real waits in real time, headless too: another node's lock is held
    // for real milliseconds, and the retries must outlast it.
    SimSetRealTimeWaits(true);
    SimSetSysopStatusHook(TerminalStatus);
    const char* program = strrchr(argv[0], '/');
    ProgramName = program ? program + 1 : argv[0];
    TroublesWait = onTerminal && isatty(2);
    SimSetSysopTroubleHook(SayTroubleNow);
    if (onTerminal) {
        SimSetScreenHook(RefreshScreen);
        DrawScreen();
    }

    int code = SimRun(ProgramMain);

    if (onTerminal) DrawScreen();
    TerminalRestore();
    const uint8_t* memory = SimMemory();
    SayTroublesThatWaited();
    const char* lastScreen = Setting("PCSIM_LAST_SCREEN");
    SayLastWords(ProgramName, memory + ColorTextSegment * 16, memory[BiosDataSegment * 16 + BdaColumns],
                 onTerminal, lastScreen && strcmp(lastScreen, "0") != 0, SimSysopEnd());
    if (const char* path = Setting("PCSIM_SCREEN")) {
        if (!WriteScreenDump(path)) perror(path);
    }
    return code;
}
