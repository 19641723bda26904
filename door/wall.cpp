// wall.cpp — BOPSLATE.DAT: the wall as a file of 117-byte records, shared by all three programs.
//
// The file has no header and no count: its size says how many records it holds. Only whole
// records count, so a file cut short by a crash or a full disk shows the records it still has,
// and the next append writes a whole record over the torn tail.
#include "door/wall.h"

#include "console/console.h"
#include "console/files.h"
#include "platform/platform.h"

const char WallFileName[] = "BOPSLATE.DAT";
const char AnonymousName[] = "Anonymous!";

static const char WallWhere[] = "BOPSLATE.DAT";  // the code location that a runtime error names

// Byte 8Fh is the code-page-437 "A" with a ring; the zeros in "K0000LER" are digits.
static const char* const SeedTexts[4][3] = {
    {"Welcome to this wall!", "QUORViN", "QUORViN"},
    {"Looks kinda cool!", "Plimber", "Plimber"},
    {"Yep, sure does! K0000LER THAN P\x8FVEN!? ;)", "gL4ZuR!", "gL4ZuR!"},
    {"A-doggi-dog!", "Wempel!", "Wempel!"},
};

// A record made by short-string assignment, with zeros in the room after each text (what the
// room holds carries no meaning, and zeros keep the file the same from run to run).
static WallRecord MakeRecord(TextView line, TextView shownName, TextView authorName) {
    WallRecord record;
    uint8_t* bytes = reinterpret_cast<uint8_t*>(&record);
    for (uint16_t i = 0; i < WallRecordBytes; ++i) bytes[i] = 0;
    record.LineText.Assign(line);
    record.ShownName.Assign(shownName);
    record.AuthorName.Assign(authorName);
    return record;
}

static void NoWallWait() {}
static void (*WallWaitHook)() = NoWallWait;

void SetWallWaitHook(void (*hook)()) { WallWaitHook = hook; }

static void (*WallStoredHook)() = NoWallWait;

void SetWallStoredHook(void (*hook)()) { WallStoredHook = hook; }

WallSearch FindWall() {
    uint8_t attribute = 0;
    if (!FileFind(WallFileName, AttributeHidden | AttributeSystem | AttributeDirectory, &attribute, WallWhere))
        return WallMissing;
    return (attribute & (AttributeDirectory | AttributeDevice)) ? WallNotAFile : WallIsFile;
}

bool WallExists() { return FindWall() != WallMissing; }

void CreateWall() {
    uint16_t handle = FileCreate(WallFileName, WallWhere);
    for (const auto& seed : SeedTexts)
        WallWriteRecord(handle, MakeRecord(TextView(seed[0]), TextView(seed[1]), TextView(seed[2])));
    WallClose(handle);
}

// A call that another node's open or lock refuses (`busy`) is tried again every
// WallRetryMilliseconds, `between` running between tries, for WallWaitMilliseconds in all; the
// last answer is returned.
template <typename Call>
static uint16_t RetryWhileBusy(uint16_t busy, void (*between)(), Call call) {
    for (uint16_t waited = 0;; waited = static_cast<uint16_t>(waited + WallRetryMilliseconds)) {
        uint16_t error = call();
        if (error != busy || waited >= WallWaitMilliseconds) return error;
        WaitMilliseconds(WallRetryMilliseconds);
        between();
    }
}

// Read and write, also for the readers: a wall that cannot be written cannot be opened, so a
// read-only BOPSLATE.DAT stops every program at the open with DOS's access-denied number.
uint16_t WallOpen() {
    uint16_t handle = 0;
    uint16_t error = RetryWhileBusy(DosErrorSharingViolation, WallWaitHook,
                                    [&] { return DosOpen(WallFileName, OpenReadWrite | ShareDenyNone, &handle); });
    if (error) RuntimeError(error, WallWhere);
    return handle;
}

void WallClose(uint16_t handle) { FileClose(handle, WallWhere); }

uint16_t WallLockWaiting(uint16_t handle, void (*between)()) {
    return RetryWhileBusy(DosErrorLockViolation, between, [&] { return DosLockRegion(handle, WallLockOffset, WallLockBytes); });
}

uint16_t WallLockRelease(uint16_t handle) { return DosUnlockRegion(handle, WallLockOffset, WallLockBytes); }

// Either error ends the program through the file-failure rule.
bool WallLock(uint16_t handle) {
    uint16_t error = WallLockWaiting(handle, WallWaitHook);
    if (error == DosErrorInvalidFunction) return false;
    if (error) RuntimeError(error, WallWhere);
    return true;
}

void WallUnlock(uint16_t handle, bool locked) {
    if (!locked) return;
    if (uint16_t error = WallLockRelease(handle)) RuntimeError(error, WallWhere);
}

// Leaves the position at the first record, where every reader starts.
uint32_t WallRecordTotal(uint16_t handle) {
    uint32_t records = FileSize(handle, WallWhere) / WallRecordBytes;
    FileSeek(handle, 0, WallWhere);
    return records;
}

uint16_t WallRecordCount(uint16_t handle) {
    uint32_t records = WallRecordTotal(handle);
    // 65535 records are 7.6 MB, far beyond any wall; the count saturates rather than wraps.
    return records > 0xFFFF ? 0xFFFF : static_cast<uint16_t>(records);
}

void WallSeekRecord(uint16_t handle, uint32_t index) { FileSeek(handle, index * WallRecordBytes, WallWhere); }

void WallReadRecord(uint16_t handle, WallRecord& record) {
    FileRead(handle, &record, WallRecordBytes, WallWhere);
}

// A short read where the file still holds the whole record is a failing disk, not a cut file.
bool WallReadWhole(uint16_t handle, WallRecord& record) {
    uint16_t got = FileReadSome(handle, &record, WallRecordBytes, WallWhere);
    if (got == WallRecordBytes) return true;
    uint32_t recordStart = FilePosition(handle, WallWhere) - got;
    if (FileSize(handle, WallWhere) >= recordStart + WallRecordBytes) RuntimeError(RuntimeShortRead, WallWhere);
    return false;
}

void WallWriteRecord(uint16_t handle, const WallRecord& record) {
    FileWrite(handle, &record, WallRecordBytes, WallWhere);
}

// File size := records * 117.
static void WallCutAfter(uint16_t handle, uint32_t records) {
    WallSeekRecord(handle, records);
    FileTruncate(handle, WallWhere);
}

void WallShiftOut(uint16_t handle, uint32_t index, uint32_t records) {
    WallRecord record;
    for (uint32_t k = index + 1; k < records; ++k) {  // record k moves to k - 1
        WallSeekRecord(handle, k);
        WallReadRecord(handle, record);
        WallSeekRecord(handle, k - 1);
        WallWriteRecord(handle, record);
    }
    WallCutAfter(handle, records - 1);
}

bool IsAnonymous(const WallRecord& record) { return TextEquals(record.ShownName, TextView(AnonymousName)); }

// The oldest line leaves: records 1..17 move to 0..16. Whatever lay beyond record 17 is cut away.
void RotateWall(uint16_t handle) { WallShiftOut(handle, 0, MaxWallLines); }

void AppendWallRecord(uint16_t handle, TextView line, TextView shownName, TextView authorName) {
    WallSeekRecord(handle, WallRecordTotal(handle));  // over a torn tail, if there is one
    WallWriteRecord(handle, MakeRecord(line, shownName, authorName));
}

void StoreWallLine(TextView line, TextView shownName, TextView authorName) {
    uint16_t handle = WallOpen();
    bool locked = WallLock(handle);
    HoldEnds();  // from here to the unlock the store runs to its end
    if (WallRecordTotal(handle) >= MaxWallLines) RotateWall(handle);
    AppendWallRecord(handle, line, shownName, authorName);
    WallStoredHook();
    WallUnlock(handle, locked);
    ReleaseEnds();
    WallClose(handle);
}
