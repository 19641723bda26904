// ttymodes.cpp — raw mode on ttys and its undoing at every end of the program (exit, and the
// signals that end it), and who owns standard input and output: the shared piece of the
// terminal renderer, the key decoder and the line backends.
#include <errno.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <termios.h>
#include <unistd.h>

#include "platform/host/devices/devices.h"

// ---- Raw mode and its undoing ------------------------------------------------------------------
// Everything TerminalRestore touches is plain static data, so that it can run from a signal
// handler: write() and tcsetattr() are async-signal-safe, nothing here allocates.
struct HeldTty {
    int fd;
    struct termios saved;
};
static const int HeldMax = 4;
static HeldTty Held[HeldMax];
static volatile sig_atomic_t HeldCount = 0;

static void (*volatile RestoreFirst)() = nullptr;  // the renderer's goodbye, before the modes

void TerminalRestore() {
    if (RestoreFirst) RestoreFirst();
    while (HeldCount > 0) {
        HeldTty& h = Held[HeldCount - 1];
        tcsetattr(h.fd, TCSADRAIN, &h.saved);
        HeldCount = HeldCount - 1;
    }
}

// A fatal signal: give the terminal back, then die of the signal as if we had not caught it,
// so the parent sees the real cause.
static void OnFatalSignal(int sig) {
    int savedErrno = errno;
    TerminalRestore();
    signal(sig, SIG_DFL);
    raise(sig);  // delivered when the handler returns
    errno = savedErrno;
}

static void InstallRestorers() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    atexit(TerminalRestore);
    // The signals that end a program, and those of its own faults (an abort, a crash): none may
    // leave the sysop's terminal raw and on the alternate screen.
    const int fatal[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL};
    for (int sig : fatal) {
        struct sigaction action;
        memset(&action, 0, sizeof action);
        action.sa_handler = OnFatalSignal;
        sigemptyset(&action.sa_mask);
        sigaction(sig, &action, nullptr);
    }
}

void TerminalOnRestore(void (*first)()) {
    InstallRestorers();
    RestoreFirst = first;
}

bool TerminalRawHeld(int fd) {
    for (int i = 0; i < HeldCount; i++)
        if (Held[i].fd == fd) return true;
    return false;
}

bool TerminalHoldRaw(int fd) {
    if (TerminalRawHeld(fd)) return true;
    if (HeldCount == HeldMax || !isatty(fd)) return false;
    struct termios modes;
    if (tcgetattr(fd, &modes) != 0) return false;
    InstallRestorers();
    Held[HeldCount].fd = fd;
    Held[HeldCount].saved = modes;
    HeldCount = HeldCount + 1;
    // Every key as it is typed, unechoed; Ctrl-C, Ctrl-Z and Ctrl-\ arrive as bytes (the PC's
    // keyboard decides what they mean); output untranslated, the renderer places every cell.
    modes.c_iflag &= ~(tcflag_t)(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF);
    modes.c_oflag &= ~(tcflag_t)OPOST;
    modes.c_lflag &= ~(tcflag_t)(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    modes.c_cflag = (modes.c_cflag & ~(tcflag_t)(CSIZE | PARENB)) | CS8;
    modes.c_cc[VMIN] = 1;
    modes.c_cc[VTIME] = 0;
    tcsetattr(fd, TCSADRAIN, &modes);
    return true;
}

// ---- Who owns standard input and output ------------------------------------------------------------
static bool StdioClaimed = false;
void ClaimStdioForLine() { StdioClaimed = true; }
bool StdioIsLine() { return StdioClaimed; }
