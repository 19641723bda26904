// calllog.cpp — what the sysop learns of each call: the status while it runs, its end on the
// machine and, when asked, one line per call in the call log.
//
// The log is the one file the file-failure rule does not stop for: a log that cannot be
// written costs the caller nothing (the line is stored, the exit code is the call's own), so
// every DOS call here is tested and a failure only ends the attempt.
#include "door/calllog.h"

#include "common/numbers.h"
#include "console/console.h"
#include "console/endnote.h"
#include "console/files.h"
#include "console/logfile.h"
#include "console/usage.h"
#include "door/wall.h"
#include "doorkit/call.h"
#include "doorkit/doorconsole.h"
#include "doorkit/dropfile.h"
#include "platform/platform.h"
#include "serial/serial.h"

namespace {
const char CallLogDefaultName[] = "BOPSLATE.LOG";  // beside the wall
char CallLogPath[ArgumentRoom] = "";                // empty: no log
constexpr int16_t NoMinutesShown = -32768;

ShortString<40> Caller = {};
ShortString<59> StoredLine = {};
bool Stored = false;   // the caller's line is in the wall
bool Logged = false;   // the call's line is in the log
int16_t ShownMinutes = NoMinutesShown;

// "node 1, Jane Caller" or, before DOOR.SYS gave a name, "node 1".
void AddWho(LogLine& line) {
    line.Add("node ");
    line.Add(CallState.NodeNumber);
    if (Caller.Length() == 0) return;
    line.Add(", ");
    line.Add(Caller);
}

// An end that nobody noted is one of the door console's own, at a wait for the caller: the
// carrier gone, or InactivitySeconds without a key (or held by the caller's XOFF, which ends
// the call as an inactive one).
void NoteConsoleEnd() {
    if (EndNote().length != 0) return;
    NoteEnd(TextView(!LocalMode && !CarrierPresent() ? "hung up" : "inactivity"));
}

// The log is the one file whose failure the call goes on from, and it costs the call nothing,
// not even a beep; the machine's sysop is told which file and why (on Linux standard error).
void LogTrouble(const char* what, uint16_t error) {
    LogLine said;
    said.Add(what);
    said.Add(CallLogPath);
    if (error) {
        said.Add(error == RuntimeShortWrite ? " (the disk is full)" : " (DOS error ");
        if (error != RuntimeShortWrite) {
            said.Add(NumberText(error));
            said.Add(")");
        }
    }
    SysopTrouble(said.CString());
}

// The wall's lock as the store takes it, for the line of an end outside the store. What keeps
// the door from it (no wall, no lock to be had, another node holding it past the store's own
// wait) only means that the line goes in without it: it is never lost for the lock.
bool TakeWallLock(uint16_t* handle) {
    if (DosOpen(WallFileName, OpenReadWrite | ShareDenyNone, handle) != 0) return false;
    if (WallLockWaiting(*handle, [] {}) == 0) return true;  // on the exit chain: no time checks between tries
    DosClose(*handle);
    return false;
}

void WriteLogLine() {
    if (Logged || CallLogPath[0] == 0) return;
    Logged = true;
    LogLine line;
    line.Stamp();
    line.Add("node ");
    line.Add(CallState.NodeNumber);
    line.Add(" | ");
    line.Add(Caller);
    line.Add(" | ");
    line.Add(EndNote());
    if (Stored) {
        line.Add(": ");
        line.Add(StoredLine);
    }
    line.EndLine();
    // In the store the store holds the lock; an end in the middle of it may have left it held
    // by this program still, which no other node can pass meanwhile either.
    uint16_t wall = 0;
    bool locked = !WallLockHeld() && TakeWallLock(&wall);
    if (uint16_t error = LogAppend(CallLogPath, line)) LogTrouble("call log not written: ", error);
    if (locked) {
        WallLockRelease(wall);
        DosClose(wall);
    }
}

// On the exit chain: every end of the door passes here, once.
void ReportCallEnd() {
    NoteConsoleEnd();
    LogLine said;
    AddWho(said);
    said.Add(": ");
    said.Add(EndNote());
    SysopEnd(said.CString());
    WriteLogLine();
}

bool IsLogOption(const char* argument, uint8_t length) {
    return IsOption(argument, length, 'L') && (length == 2 || argument[2] == ':');
}

// A log named as the wall or a drop file is, in any folder and any case, would append a line to
// that file at every call: refused, before anything is written.
bool NamesTheWallOrADropFile(const char* path) {
    static const char* const Taken[] = {WallFileName, "DOOR.SYS", "DOOR32.SYS"};
    TextView whole(path);
    TextView leaf(whole.text + LeafStart(whole), static_cast<uint8_t>(whole.length - LeafStart(whole)));
    for (const char* name : Taken)
        if (TextEquals(UpperCase(leaf), TextView(name))) return true;
    return false;
}
}  // namespace

void CallLogStart() {
    uint8_t count = ArgumentCount();
    for (uint8_t index = 1; index <= count; ++index) {
        char argument[ArgumentRoom];
        uint8_t length = Argument(index, argument, sizeof argument);
        if (!IsLogOption(argument, length)) continue;
        const char* path = length > 3 ? argument + 3 : CallLogDefaultName;  // "/L" and "/L:" alike
        uint8_t i = 0;
        for (; path[i] != 0 && i < ArgumentRoom - 1; ++i) CallLogPath[i] = path[i];
        CallLogPath[i] = 0;
    }
    if (CallLogPath[0] != 0 && NamesTheWallOrADropFile(CallLogPath)) {
        LogTrouble("call log refused, the wall's or a drop file's name: ", 0);
        CallLogPath[0] = 0;
    }
    AtExit(ReportCallEnd);
}

void CallLogCaller(TextView name) { Caller.Assign(name); }

void ShowCallStatus(int16_t minutes) {
    if (minutes == ShownMinutes) return;
    ShownMinutes = minutes;
    LogLine status;
    if (Caller.Length() != 0) {
        status.Add(Caller);
        status.Add(" on ");
    }
    status.Add("node ");
    status.Add(CallState.NodeNumber);
    status.Add(", ");
    status.Add(NumberText(minutes));
    status.Add(minutes == 1 ? " minute left" : " minutes left");
    SysopStatus(status.CString());
}

void CallEndsWithLine(TextView line, bool anonymous) {
    StoredLine.Assign(line);
    NoteEnd(TextView(anonymous ? "added a line (anonymous)" : "added a line (named)"));
}

void CallLogStored() {
    Stored = true;
    WriteLogLine();
}
