// wall.h — BOPSLATE.DAT: the wall as a file of 117-byte records, shared by all three programs.
#pragma once

#include <stdint.h>

#include "common/shortstring.h"

struct WallRecord {
    ShortString<59> LineText;    // offset 0
    ShortString<15> ShownName;   // offset 60
    ShortString<40> AuthorName;  // offset 76
};
static_assert(sizeof(WallRecord) == 117, "BOPSLATE.DAT stores 117-byte records");

constexpr uint8_t MaxWallLines = 18;
constexpr uint16_t WallRecordBytes = sizeof(WallRecord);
extern const char WallFileName[];  // "BOPSLATE.DAT"
extern const char AnonymousName[];  // "Anonymous!"

// The search for BOPSLATE.DAT in the current directory (no search path) takes hidden and system
// files and directories too, so that a wall the sysop hid is never seeded over, and a name
// that is no file is told apart from a missing one.
enum WallSearch : uint8_t { WallMissing, WallIsFile, WallNotAFile };
WallSearch FindWall();
bool WallExists();   // FindWall() is not WallMissing
void CreateWall();   // create or truncate, then the four seed records

// An open wall file. Every program opens it for reading and writing, also to read, so a
// read-only wall ends the program through the file-failure rule. The sharing mode is deny-none:
// every node may have the wall open at once, and the lock below does the excluding.
uint16_t WallOpen();
void WallClose(uint16_t handle);
uint16_t WallRecordCount(uint16_t handle);  // whole records: file size div 117, at most 65535
uint32_t WallRecordTotal(uint16_t handle);  // the same without the cap (a damaged file may hold more)
void WallSeekRecord(uint16_t handle, uint32_t index);  // 0-based
void WallReadRecord(uint16_t handle, WallRecord& record);  // the record at the position; advances
// The same for a reader that goes on while another node writes: false when no whole record
// is left there, because the file was cut under the reader (another node's rotation); a
// short read of a record the file still holds whole is the file-failure rule's 100.
bool WallReadWhole(uint16_t handle, WallRecord& record);
void WallWriteRecord(uint16_t handle, const WallRecord& record);
// Takes record `index` (0-based) out of the first `records`: each later one moves one place
// towards the front, then the file is cut to records - 1. Front to back, so each record is read
// before anything is written over it; a failure halfway leaves the records already moved where
// they are (there is no undo). The wall's rotation and SNIPROW's removal both do this. Counts
// are 32-bit: a damaged wall past 65535 records loses only the one record.
void WallShiftOut(uint16_t handle, uint32_t index, uint32_t records);

bool IsAnonymous(const WallRecord& record);  // ShownName is exactly "Anonymous!"
// A field read as TextView never reaches past its room: a damaged length byte above the
// capacity reads as the capacity (ShortString's conversion does this).

// ---- One writer at a time ----------------------------------------------------------------------
// The lock is a region lock on one byte far past any record, so the readers, which take no lock
// and read while a store runs, never meet it (SHARE refuses reads inside a locked region).
constexpr uint32_t WallLockOffset = 0x40000000;  // 1 GiB; a wall of 65535 records is 7.6 MB
constexpr uint32_t WallLockBytes = 1;
constexpr uint16_t WallRetryMilliseconds = 100;  // between tries while another node holds it
constexpr uint16_t WallWaitMilliseconds = 5000;  // then the file-failure rule ends the program

// Runs on every pass of a wait for another node's lock or open (the door's time check).
void SetWallWaitHook(void (*hook)());
// True when locked; false when the DOS has no locking (no SHARE: error 1), and the program goes
// on without, as programs always did there. A lock another node holds is tried again for
// WallWaitMilliseconds, then the program ends through the file-failure rule (error 33).
bool WallLock(uint16_t handle);
void WallUnlock(uint16_t handle, bool locked);
// The same lock and unlock without the file-failure rule, for a program that must not stop
// there: the DOS error (0 when done). `between` runs between the tries.
uint16_t WallLockWaiting(uint16_t handle, void (*between)());
uint16_t WallLockRelease(uint16_t handle);

void RotateWall(uint16_t handle);  // records 1..17 to 0..16, then cut to 17
void AppendWallRecord(uint16_t handle, TextView line, TextView shownName, TextView authorName);
// The door's store: under the lock, count the records the file holds now, rotate when there
// are MaxWallLines or more, append. No line is dropped unseen, and the wall never passes 18.
void StoreWallLine(TextView line, TextView shownName, TextView authorName);
// Runs in the store once the line is appended, while the lock is still held: what must follow
// this node's line before any other node's (the door's call log).
void SetWallStoredHook(void (*hook)());
