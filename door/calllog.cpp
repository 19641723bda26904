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
constexpr uint16_t LogLineRoom = 512;   // date, node, a name of 40, an end of 255, CR LF
constexpr int16_t NoMinutesShown = -32768;

ShortString<40> Caller = {};
ShortString<59> StoredLine = {};
bool Stored = false;   // the caller's line is in the wall
bool Logged = false;   // the call's line is in the log
int16_t ShownMinutes = NoMinutesShown;

// A line of text built piece by piece; what does not fit is cut.
struct TextLine {
    uint8_t bytes[LogLineRoom];
    uint16_t length = 0;

    void Add(TextView text) {
        for (uint8_t i = 0; i < text.length && length < LogLineRoom; ++i) bytes[length++] = text[i];
    }
    void Add(const char* text) { Add(TextView(text)); }
    void Digits(uint16_t value, uint8_t width) {  // zero-padded, as dates and times are written
        char text[6] = {};
        for (uint8_t i = width; i > 0; --i, value = static_cast<uint16_t>(value / 10))
            text[i - 1] = static_cast<char>('0' + value % 10);
        Add(text);
    }
    // NUL-terminated, for the platform's texts; the last byte of the room is kept for the NUL.
    const char* CString() {
        if (length == LogLineRoom) --length;
        bytes[length] = 0;
        return reinterpret_cast<const char*>(bytes);
    }
};

// "node 1, Jane Caller" or, before DOOR.SYS gave a name, "node 1".
void AddWho(TextLine& line) {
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

// One write of the whole line at the end of the file, so that a line is never split. A write
// that stores only part of it (a full disk) is cut off again: the next call's line must not run
// on from a broken one. The DOS error, RuntimeShortWrite for a short write, 0 when written.
uint16_t AppendToLog(const uint8_t* bytes, uint16_t length) {
    uint16_t handle = 0;
    uint16_t error = DosOpen(CallLogPath, OpenWrite | ShareDenyNone, &handle);
    if (error == DosErrorFileNotFound) error = DosCreate(CallLogPath, &handle);
    if (error) return error;
    uint32_t end = 0, at = 0;
    uint16_t put = 0;
    error = DosSeek(handle, 0, SeekFromEnd, &end);
    if (!error) error = DosWrite(handle, bytes, length, &put);
    if (!error && put != length) {
        error = RuntimeShortWrite;
        if (DosSeek(handle, static_cast<int32_t>(end), SeekFromStart, &at) == 0)
            DosWrite(handle, bytes, 0, &put);  // DOS cuts a file where a write of no bytes stands
    }
    uint16_t closed = DosClose(handle);
    return error ? error : closed;
}

// The log is the one file whose failure the call goes on from, and it costs the call nothing,
// not even a beep; the machine's sysop is told which file and why (on Linux standard error).
void LogTrouble(const char* what, uint16_t error) {
    TextLine said;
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
    uint16_t year = 0;
    uint8_t month = 0, day = 0, hour = 0, minute = 0;
    DosDate(&year, &month, &day);
    DosTime(&hour, &minute);
    TextLine line;
    line.Digits(year, 4);
    line.Add("-");
    line.Digits(month, 2);
    line.Add("-");
    line.Digits(day, 2);
    line.Add(" ");
    line.Digits(hour, 2);
    line.Add(":");
    line.Digits(minute, 2);
    line.Add(" node ");
    line.Add(CallState.NodeNumber);
    line.Add(" | ");
    line.Add(Caller);
    line.Add(" | ");
    line.Add(EndNote());
    if (Stored) {
        line.Add(": ");
        line.Add(StoredLine);
    }
    if (line.length > LogLineRoom - 2) line.length = LogLineRoom - 2;
    line.Add("\r\n");
    // In the store the store holds the lock; an end in the middle of it may have left it held
    // by this program still, which no other node can pass meanwhile either.
    uint16_t wall = 0;
    bool locked = !WallLockHeld() && TakeWallLock(&wall);
    if (uint16_t error = AppendToLog(line.bytes, line.length)) LogTrouble("call log not written: ", error);
    if (locked) {
        WallLockRelease(wall);
        DosClose(wall);
    }
}

// On the exit chain: every end of the door passes here, once.
void ReportCallEnd() {
    NoteConsoleEnd();
    TextLine said;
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
    TextLine status;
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
