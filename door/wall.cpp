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
void WallWaitPass() { WallWaitHook(); }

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

// Read and write, also for the readers: a wall that cannot be written cannot be opened, so a
// read-only BOPSLATE.DAT stops every program at the open with DOS's access-denied number.
// Another node's sharing mode (32) is tried again every WallRetryMilliseconds for
// WallOpenWaitMilliseconds.
uint16_t WallOpen() {
    uint16_t handle = 0;
    for (uint16_t waited = 0;; waited = static_cast<uint16_t>(waited + WallRetryMilliseconds)) {
        uint16_t error = DosOpen(WallFileName, OpenReadWrite | ShareDenyNone, &handle);
        if (error == 0) return handle;
        if (error != DosErrorSharingViolation || waited >= WallOpenWaitMilliseconds) RuntimeError(error, WallWhere);
        WaitMilliseconds(WallRetryMilliseconds);
        WallWaitHook();
    }
}

void WallClose(uint16_t handle) { FileClose(handle, WallWhere); }

uint16_t WallReopen(uint16_t handle) {
    if (!WallLockIsDirectory()) return handle;  // SHARE's region lives on this handle
    WallClose(handle);
    return WallOpen();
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

// A reader without the lock cannot tell a cut file from a short read: the size it would ask
// for afterwards may already be another node's next store. Both are the end of the wall.
bool WallReadWhole(uint16_t handle, WallRecord& record) {
    return FileReadSome(handle, &record, WallRecordBytes, WallWhere) == WallRecordBytes;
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

// The lock directory is held and the machine replaces files: a store writes a new wall.
static bool StoresByReplace() { return DosRenameReplaces() && WallLockIsDirectory(); }

static const char NewWallName[] = "BOPSLATE.NEW";
constexpr uint32_t NoRecord = 0xFFFFFFFF;

// Records first..end-1 of the open wall but record `skip`, then `added` if given, into a new
// file beside the wall, which then takes the wall's place in one step. Readers that hold the old
// wall open go on reading it whole. A failure ends the program (the file-failure rule) with
// the old wall in place; what it leaves of BOPSLATE.NEW the next store deletes. The new file
// is created only where no such name is, so nothing planted there can redirect the write.
// False, with nothing done, when no handle is left for the new file beside the open wall: the
// change is then made in place, as on DOS, rather than not at all.
static bool ReplaceWall(uint16_t handle, uint32_t first, uint32_t end, uint32_t skip, const WallRecord* added) {
    uint16_t error = DosDelete(NewWallName);
    if (error != 0 && error != DosErrorFileNotFound) RuntimeError(error, WallWhere);
    uint16_t out = 0;
    if ((error = DosCreateNew(NewWallName, &out)) == DosErrorTooManyOpenFiles) return false;
    if (error) RuntimeError(error, WallWhere);
    WallRecord record;
    WallSeekRecord(handle, first);
    for (uint32_t k = first; k < end; ++k) {
        WallReadRecord(handle, record);
        if (k != skip) WallWriteRecord(out, record);
    }
    if (added) WallWriteRecord(out, *added);
    WallClose(out);
    if ((error = DosReplace(NewWallName, WallFileName)) != 0) RuntimeError(error, WallWhere);
    return true;
}

void WallRemoveRecord(uint16_t handle, uint32_t index) {
    uint32_t records = WallRecordTotal(handle);
    if (!StoresByReplace() || !ReplaceWall(handle, 0, records, index, nullptr)) WallShiftOut(handle, index, records);
}

void StoreWallLine(TextView line, TextView shownName, TextView authorName) {
    uint16_t handle = WallOpen();
    bool locked = WallLock(handle);
    HoldEnds();  // from here to the unlock the store runs to its end
    handle = WallReopen(handle);
    uint32_t records = WallRecordTotal(handle);  // under the lock: what the file holds now
    WallRecord added = MakeRecord(line, shownName, authorName);
    // The rotation's result: old records 1..17 of a full wall, or every record of one that is not.
    bool replaced = StoresByReplace() && ReplaceWall(handle, records >= MaxWallLines ? 1 : 0,
                                                     records >= MaxWallLines ? MaxWallLines : records, NoRecord, &added);
    if (!replaced) {
        if (records >= MaxWallLines) RotateWall(handle);
        AppendWallRecord(handle, line, shownName, authorName);
    }
    WallStoredHook();
    WallUnlockAndClose(handle, locked);
    ReleaseEnds();
}
