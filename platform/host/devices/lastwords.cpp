// lastwords.cpp — what a program leaves for the sysop as it ends: its last screen as text for
// a script or a log, and the end it said in one line on standard error.
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/host/devices/devices.h"

static const uint8_t ScreenRows = 25;

static void WriteText(FILE* stream, const std::string& text) {
    if (text.empty()) return;
    fwrite(text.data(), 1, text.size(), stream);
    fflush(stream);
}

static bool SameFile(int a, int b) {
    struct stat x, y;
    return fstat(a, &x) == 0 && fstat(b, &y) == 0 && x.st_dev == y.st_dev && x.st_ino == y.st_ino;
}

// With the caller on standard input and output, standard error is often the same connection
// (inetd and systemd hand a service one socket for all three): then it is the caller's too.
static bool StderrIsLine() { return StdioIsLine() && (SameFile(2, 0) || SameFile(2, 1)); }

void SayTrouble(const char* program, const char* text) {
    if (!StderrIsLine()) WriteText(stderr, std::string(program) + ": " + Cp437Text(text) + "\n");
}

void SayLastWords(const char* program, const uint8_t* videoMemory, uint8_t columns, bool drewOnTerminal,
                  bool screenAfterCall, const std::string& end) {
    bool screenWanted = !CallerLineWasOpened() || screenAfterCall;
    if (!StdioIsLine() && screenWanted && (!isatty(1) || (drewOnTerminal && end.empty())))
        WriteText(stdout, ScreenText(videoMemory, columns, ScreenRows));
    if (!end.empty() && !StderrIsLine()) WriteText(stderr, std::string(program) + ": " + Cp437Text(end.c_str()) + "\n");
}
