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
// The same for a reader that takes no lock and goes on while other nodes write: false at the
// end of the wall, which a short read is, whatever the file's size says now (another node's
// rotation may have cut the file and its store grown it again since the read); a read that
// DOS fails is the file-failure rule's.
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
// Where SHARE answers (DOS with SHARE loaded, on a machine that cannot replace a file), the lock
// is a region lock on one byte far past any record, so the readers, which take no lock and read
// while a store runs, never meet it (SHARE refuses reads inside a locked region). Everywhere
// else (DOS without SHARE, DOSBox, Linux) it is the lock directory BOPSLATE.LCK beside the
// wall, which a killed holder leaves behind: a waiter takes it over once it has seen it
// unchanged (by its find-first time) for StaleLockSeconds, through the guard directory
// BOPSLATE.LKT, so that of two waiters only one takes it. walllock.cpp tells the whole story.
constexpr uint32_t WallLockOffset = 0x40000000;  // 1 GiB; a wall of 65535 records is 7.6 MB
constexpr uint32_t WallLockBytes = 1;
extern const char WallLockName[];   // "BOPSLATE.LCK"
extern const char WallGuardName[];  // "BOPSLATE.LKT"
constexpr uint16_t WallRetryMilliseconds = 100;  // between tries while another node holds it
// Longer than any store takes (a few milliseconds; a slow floppy a second), short enough that a
// caller behind a killed node waits little.
constexpr uint16_t StaleLockSeconds = 10;
// A guard stands only for the four calls of a take-over; one older than this was left by a
// take-over that was killed.
constexpr uint16_t StaleGuardSeconds = 15;
// Then the file-failure rule ends the program (error 33): longer than a stale lock and a
// stale guard taken over one after the other, so that a dead node never costs a caller more
// than a wait.
constexpr uint16_t WallLockWaitMilliseconds = 30000;
constexpr uint16_t WallOpenWaitMilliseconds = 5000;  // an open that another node's sharing mode refuses

// Runs on every pass of a wait for another node's lock or open (the door's time check).
void SetWallWaitHook(void (*hook)());
void WallWaitPass();  // one pass: runs that hook
// True when locked; false when no lock can be had here at all (no SHARE and no directory can
// be made beside the wall), and the program goes on without, as programs always did on DOS
// without SHARE. A lock another node holds is tried again for WallLockWaitMilliseconds, then
// the program ends through the file-failure rule (error 33).
bool WallLock(uint16_t handle);
void WallUnlock(uint16_t handle, bool locked);
// The end of a change: the unlock and the close of the wall, in the order the lock needs.
void WallUnlockAndClose(uint16_t handle, bool locked);
// The same lock and unlock without the file-failure rule, for a program that must not stop
// there: the DOS error (0 when done; 1 when no lock can be had). `between` runs between the tries.
uint16_t WallLockWaiting(uint16_t handle, void (*between)());
uint16_t WallLockRelease(uint16_t handle);
bool WallLockHeld();         // this program holds the wall's lock now
bool WallLockIsDirectory();  // and it is the lock directory

// Under the lock directory, a handle opened before the lock may be a wall that a Linux node
// has since replaced: closed, and the wall there now opened. Under SHARE's region (which lives
// on the handle) or no lock, the handle itself. Under the lock, before the wall is read for a change.
uint16_t WallReopen(uint16_t handle);
// Takes record `index` (0-based) out of the wall, under the lock: by a new wall in the old one's
// place where the lock is the directory and the machine replaces, else by WallShiftOut.
void WallRemoveRecord(uint16_t handle, uint32_t index);

void RotateWall(uint16_t handle);  // records 1..17 to 0..16, then cut to 17
void AppendWallRecord(uint16_t handle, TextView line, TextView shownName, TextView authorName);
// The door's store: under the lock, count the records the file holds now, rotate when there
// are MaxWallLines or more, append. No line is dropped unseen, and the wall never passes 18.
// Where the machine replaces a file in one step (Linux), the new wall is written beside the
// old one (BOPSLATE.NEW, a leftover of a killed store deleted first) and put in its place: a
// kill at any moment leaves the old wall or the new one. On DOS the rotation is in place,
// front to back. Either way the machine's ways to end a program wait (HoldEnds) from the lock
// to its release.
void StoreWallLine(TextView line, TextView shownName, TextView authorName);
// Runs in the store once the line is appended, while the lock is still held: what must follow
// this node's line before any other node's (the door's call log).
void SetWallStoredHook(void (*hook)());
