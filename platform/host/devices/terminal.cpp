// terminal.cpp — draws the simulated text screen on the sysop's terminal and gives it back.
#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include "platform/host/devices/devices.h"

static const int ScreenRows = 25;
static const int ScreenColumnsMax = 80;

// ---- The goodbye -----------------------------------------------------------------------------------
// Plain static data, so that it can run from a signal handler (through TerminalRestore):
// write() is async-signal-safe, nothing here allocates.
static volatile sig_atomic_t ScreenActive = 0;
static volatile sig_atomic_t SizeChanged = 1;

// The PC screen is drawn on the terminal's alternate screen, so the shell's screen is kept
// aside whole: the goodbye resets colours and modes and goes back to it, where the cursor
// returns below the earlier output and the prompt follows there.
static const char Hello[] = "\033[?1049h\033[0m\033[2J\033[H\033[?7l";
static const char Goodbye[] = "\033[0m\033[?7h\033[?25h\033[?1049l";

static void WriteAll(int fd, const char* bytes, size_t length) {
    while (length > 0) {
        ssize_t done = write(fd, bytes, length);
        if (done < 0) {
            if (errno == EINTR) continue;
            return;  // the terminal went away: nothing more to draw on
        }
        bytes += done;
        length -= (size_t)done;
    }
}

static void SayGoodbye() {
    if (!ScreenActive) return;
    ScreenActive = 0;
    WriteAll(1, Goodbye, sizeof Goodbye - 1);
}

static void OnWindowChange(int) { SizeChanged = 1; }

static void WatchWindowSize() {
    struct sigaction winch;
    memset(&winch, 0, sizeof winch);
    winch.sa_handler = OnWindowChange;
    winch.sa_flags = SA_RESTART;
    sigemptyset(&winch.sa_mask);
    sigaction(SIGWINCH, &winch, nullptr);
}

// ---- The picture ---------------------------------------------------------------------------------
// What the terminal shows now, so each refresh sends only the cells that changed.
static uint8_t Shown[ScreenRows][ScreenColumnsMax][2];
static bool ShownValid = false;
static uint8_t ShownColumns = 0;
static int ShownCursorColumn = -1, ShownCursorRow = -1;
static int TerminalColumns = 0, TerminalRows = 0;
static bool TooSmallShown = false;

// The PC's colour numbers (blue is 1, red 4) against the terminal's (red 1, blue 4).
static const int AnsiColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

static void AppendAttribute(std::string& out, uint8_t attr) {
    char sgr[32];
    int fg = attr & 0x0F, bg = (attr >> 4) & 0x07;
    // Bright foregrounds as 90-97 rather than bold, so the colour does not depend on how a
    // terminal draws bold; blink (bit 7) as SGR 5, as the PC's default blink mode shows it.
    snprintf(sgr, sizeof sgr, "\033[0;%d;%d%sm", fg >= 8 ? 90 + AnsiColour[fg - 8] : 30 + AnsiColour[fg],
             40 + AnsiColour[bg], (attr & 0x80) ? ";5" : "");
    out += sgr;
}

static void AppendMove(std::string& out, int column0, int row0) {
    char cup[32];
    snprintf(cup, sizeof cup, "\033[%d;%dH", row0 + 1, column0 + 1);
    out += cup;
}

static void ReadTerminalSize() {
    struct winsize size;
    SizeChanged = 0;
    if (ioctl(1, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0) {
        TerminalColumns = size.ws_col;
        TerminalRows = size.ws_row;
    } else {  // no size to be had (not a real terminal): assume it fits
        TerminalColumns = ScreenColumnsMax;
        TerminalRows = ScreenRows;
    }
}

static void ShowTooSmall(uint8_t columns) {
    char text[200];
    snprintf(text, sizeof text,
             "\033[0m\033[2J\033[HPlease enlarge this terminal:\r\n"
             "the PC screen needs %dx%d,\r\nthis one is %dx%d.",
             columns, ScreenRows, TerminalColumns, TerminalRows);
    WriteAll(1, text, strlen(text));
    TooSmallShown = true;
    ShownValid = false;
    ShownCursorColumn = ShownCursorRow = -1;
}

// ---- The status row --------------------------------------------------------------------------------
// One row below the PC screen, on a terminal that has it: what the program said last through
// SysopStatus (who is on, the minutes left) or what a line says while it waits for a caller.
// It belongs to the terminal, not to the PC: no program can write on it, no dump holds it.
static const int StatusRow0 = ScreenRows;  // the 26th row
static char StatusText[256] = "";          // CP437, as the program said it

static bool StatusRowFits() { return TerminalRows > ScreenRows && TerminalColumns >= ScreenColumnsMax; }

// Reverse video in the terminal's own colours, 80 columns wide under the PC screen, so that it
// reads as the terminal's bar on a dark terminal and a light one alike; cursor and pen are
// saved around it (DECSC, DECRC).
static void AppendStatusRow(std::string& out) {
    out += "\0337";
    AppendMove(out, 0, StatusRow0);
    out += "\033[0m\033[2K";
    if (StatusText[0]) {
        out += "\033[7m ";
        int shown = 1;
        for (const char* c = StatusText; *c && shown < ScreenColumnsMax - 1; ++c, ++shown) out += Cp437ToUtf8((uint8_t)*c);
        for (; shown < ScreenColumnsMax; ++shown) out += ' ';
        out += "\033[0m";
    }
    out += "\0338";
}

void TerminalStatus(const char* text) {
    snprintf(StatusText, sizeof StatusText, "%s", text);
    if (!ScreenActive) return;
    if (SizeChanged) {  // a line waiting for its caller draws no PC screen meanwhile: look now
        ReadTerminalSize();
        ShownValid = false;  // and the next refresh redraws the rest
    }
    if (TooSmallShown || !StatusRowFits()) return;
    std::string out;
    AppendStatusRow(out);
    WriteAll(1, out.data(), out.size());
}

bool TerminalStart(bool headless) {
    if (headless || ScreenActive || StdioIsLine() || !isatty(1)) return false;
    TerminalOnRestore(SayGoodbye);
    WatchWindowSize();
    TerminalHoldRaw(0);
    // The PC screen starts as DOS's CLS leaves it; autowrap off, so that drawing the last
    // column (and the bottom-right cell) never scrolls the terminal.
    WriteAll(1, Hello, sizeof Hello - 1);
    ScreenActive = 1;
    SizeChanged = 1;
    ShownValid = false;
    TooSmallShown = false;
    ShownCursorColumn = ShownCursorRow = -1;
    return true;
}

void TerminalRefresh(const uint8_t* videoMemory, uint8_t columns, uint8_t cursorColumn0, uint8_t cursorRow0) {
    if (!ScreenActive) return;
    if (columns == 0 || columns > ScreenColumnsMax) columns = ScreenColumnsMax;
    if (SizeChanged) {
        ReadTerminalSize();
        ShownValid = false;
    }
    if (TerminalColumns < columns || TerminalRows < ScreenRows) {
        if (!TooSmallShown) ShowTooSmall(columns);
        return;
    }
    std::string out;
    if (TooSmallShown || columns != ShownColumns || !ShownValid) {
        if (TooSmallShown || columns != ShownColumns) out += "\033[0m\033[2J";
        TooSmallShown = false;
        ShownColumns = columns;
        if (StatusRowFits()) AppendStatusRow(out);
    }
    int currentAttr = -1;      // the terminal's colours are not known until we set them
    int nextColumn = -1, nextRow = -1;  // where the terminal's cursor is after the last glyph
    for (int row = 0; row < ScreenRows; row++) {
        for (int column = 0; column < columns; column++) {
            const uint8_t* cell = videoMemory + (row * columns + column) * 2;
            uint8_t* shown = Shown[row][column];
            if (ShownValid && shown[0] == cell[0] && shown[1] == cell[1]) continue;
            if (nextColumn != column || nextRow != row) AppendMove(out, column, row);
            if (cell[1] != currentAttr) {
                AppendAttribute(out, cell[1]);
                currentAttr = cell[1];
            }
            out += Cp437ToUtf8(cell[0]);
            shown[0] = cell[0];
            shown[1] = cell[1];
            nextColumn = column + 1 < columns ? column + 1 : -1;  // the last column does not advance
            nextRow = row;
        }
    }
    ShownValid = true;
    bool cursorOnScreen = cursorColumn0 < columns && cursorRow0 < ScreenRows;
    if (out.empty() && cursorColumn0 == ShownCursorColumn && cursorRow0 == ShownCursorRow) return;
    if (!out.empty()) out = "\033[?25l" + out;  // no cursor flitting about while cells are drawn
    if (cursorOnScreen) {
        AppendMove(out, cursorColumn0, cursorRow0);
        out += "\033[?25h";
    } else {
        out += "\033[?25l";
    }
    ShownCursorColumn = cursorColumn0;
    ShownCursorRow = cursorRow0;
    WriteAll(1, out.data(), out.size());
}
