// walllock.cpp — the wall's lock: one writer at a time, by SHARE's region lock or a lock directory.
//
// Where SHARE answers (DOS with SHARE loaded), the lock is a region lock on the wall file, which
// DOS gives back when the holder's handle closes, also when the holder dies. Everywhere else a
// directory made beside the wall is the lock: AH=39h makes it in one step that only one racer
// wins, on a local disk, a network drive and a DOSBox mount alike (DOSBox's region locks answer
// 1 and its create-new is not exclusive across instances). On a machine whose rename replaces
// a file (Linux), the store puts a new wall in place of the old one, so a lock on the old
// file would guard nothing: there the lock directory is the lock too, which also makes Linux
// and DOSBox nodes on one wall take turns.
//
// A directory outlives a holder that was killed (a SIGKILL, a reset, a power loss). A waiter
// therefore notes the directory's time as find-first gives it and, when it has seen that same
// time for StaleLockSeconds of its own waiting, takes the lock over. Only the time's equality
// is used, never its distance from the waiter's clock: DOSBox instances, file servers and
// workstations keep clocks of their own, and every new holder makes a new directory, whose
// time moves on. Two waiters that find one stale lock go through a second directory, the
// guard, one at a time; a guard left by a take-over that was itself killed goes once it has
// stood unchanged for StaleGuardSeconds. Where the listing is stale (DOSBox), the time never
// moves: there the bound is StaleLockSeconds of refusals in a row, which a store of a few
// milliseconds never comes near. The lock goes after the wall's close, so that the next
// holder reads what this one wrote.
#include "console/console.h"
#include "console/files.h"
#include "door/wall.h"
#include "platform/platform.h"

const char WallLockName[] = "BOPSLATE.LCK";
const char WallGuardName[] = "BOPSLATE.LKT";

namespace {
const char LockWhere[] = "BOPSLATE.DAT";  // the code location that a runtime error names

enum HeldLock : uint8_t { NoLockHeld, RegionHeld, DirectoryHeld };
HeldLock held = NoLockHeld;
bool releaseOnExit = false;  // ReleaseAtExit is on the exit chain

constexpr uint8_t LookForAll = AttributeDirectory | AttributeHidden | AttributeSystem;

// A lock directory or guard as one waiter has watched it.
struct Sighting {
    bool seen = false;
    uint16_t time = 0, date = 0;
    uint32_t since = 0;  // the waiter's milliseconds of waiting when that time was first seen
};

// True once `entry` has shown the same time for `seconds` of this waiter's waiting; a new time
// starts the watch again.
bool SeenUnchanged(Sighting& sighting, const FoundEntry& entry, uint32_t waited, uint16_t seconds) {
    if (!sighting.seen || sighting.time != entry.time || sighting.date != entry.date) {
        sighting = Sighting{true, entry.time, entry.date, waited};
        return false;
    }
    return waited - sighting.since >= uint32_t{seconds} * 1000;
}

// find-first for one of the two directories: 0 with *found, or the search's error.
uint16_t FindDirectory(const char* name, bool* found, FoundEntry* entry) {
    uint16_t error = DosFindFile(name, LookForAll, found, entry);
    if (error == 0 && *found && !(entry->attribute & AttributeDirectory)) *found = false;
    return error;
}

// The stale lock, with the guard held: only if the lock still bears the stale time (nobody took
// it over meanwhile; `stale` null: a lock this waiter never saw, which it cannot compare) it
// is removed and made anew for this waiter; a normal locker may make it first, and then holds
// it rightly. 0 when this waiter holds the lock; DosErrorInvalidFunction when there was no
// lock to remove and none can be made (nothing can be made in this folder); else 33.
uint16_t TakeOverWithGuard(const FoundEntry* stale) {
    bool found = false;
    FoundEntry now;
    uint16_t answer = DosErrorLockViolation;
    if (stale == nullptr || (FindDirectory(WallLockName, &found, &now) == 0 && found && now.time == stale->time &&
                             now.date == stale->date)) {
        uint16_t removed = DosRemoveDirectory(WallLockName);
        if (removed == 0 || removed == DosErrorPathNotFound) {
            if (DosMakeDirectory(WallLockName) == 0) answer = 0;
            else if (removed == DosErrorPathNotFound) answer = DosErrorInvalidFunction;
        }
    }
    DosRemoveDirectory(WallGuardName);
    return answer;
}

// A stale lock: through the guard, or, where another waiter's guard has stood unchanged for
// StaleGuardSeconds (its take-over was killed halfway), that guard goes first.
uint16_t TakeOver(const FoundEntry* stale, Sighting& guard, uint32_t waited) {
    uint16_t error = DosMakeDirectory(WallGuardName);
    if (error == 0) return TakeOverWithGuard(stale);
    bool found = false;
    FoundEntry entry = {};
    if (error != DosErrorAccessDenied || FindDirectory(WallGuardName, &found, &entry) != 0) return DosErrorLockViolation;
    // Neither the lock nor the guard to be seen, and neither can be made: nothing can be made
    // in this folder, and the program goes on without a lock.
    if (!found && stale == nullptr) return DosErrorInvalidFunction;
    if (SeenUnchanged(guard, entry, waited, StaleGuardSeconds)) {
        DosRemoveDirectory(WallGuardName);
        guard = Sighting{};
    }
    return DosErrorLockViolation;
}

// 0 when this program holds the lock directory; DosErrorInvalidFunction when no lock directory
// can be made here; 33 when another node's lock changed hands for WallLockWaitMilliseconds
// without a turn for this one; or a search's error.
uint16_t LockDirectoryWaiting(void (*between)()) {
    Sighting lock, guard;
    for (uint32_t waited = 0;;) {
        uint16_t error = DosMakeDirectory(WallLockName);
        if (error == 0) return 0;
        if (error != DosErrorAccessDenied) return DosErrorInvalidFunction;  // no directory can be made here
        bool found = false;
        FoundEntry entry = {};
        if (uint16_t searchError = DosFindFile(WallLockName, LookForAll, &found, &entry)) return searchError;
        // A file of that name keeps the directory from ever being made: no lock here.
        if (found && !(entry.attribute & AttributeDirectory)) return DosErrorInvalidFunction;
        // Refused while find-first finds nothing of the name: the holder let go in between, or
        // this machine cannot see it (DOSBox keeps each folder's listing from when it first read
        // it, so another instance's new directory stays unseen), or nothing can be made in this
        // folder (a full root directory, a share without the right to create). Waited for as a
        // lock that stays the same: after StaleLockSeconds of such refusals it is stale.
        if (!found) entry.time = entry.date = 0;
        if (SeenUnchanged(lock, entry, waited, StaleLockSeconds)) {
            uint16_t taken = TakeOver(found ? &entry : nullptr, guard, waited);
            if (taken != DosErrorLockViolation) return taken;
        }
        if (waited >= WallLockWaitMilliseconds) return DosErrorLockViolation;
        WaitMilliseconds(WallRetryMilliseconds);
        waited += WallRetryMilliseconds;
        between();
    }
}

// SHARE's lock, tried again while another node holds it.
uint16_t RegionLockWaiting(uint16_t handle, void (*between)()) {
    for (uint32_t waited = 0;; waited += WallRetryMilliseconds) {
        uint16_t error = DosLockRegion(handle, WallLockOffset, WallLockBytes);
        if (error != DosErrorLockViolation || waited >= WallLockWaitMilliseconds) return error;
        WaitMilliseconds(WallRetryMilliseconds);
        between();
    }
}

// A lock directory outlives the program: every end (the file-failure rule in the middle of a
// store too) takes it away, so the next node need not wait for it to go stale.
// A region lock goes with the handle's close at the end.
void ReleaseAtExit() {
    releaseOnExit = false;
    if (held != DirectoryHeld) return;
    DosRemoveDirectory(WallLockName);
    held = NoLockHeld;
}
}  // namespace

uint16_t WallLockWaiting(uint16_t handle, void (*between)()) {
    uint16_t error = DosErrorInvalidFunction;
    if (!DosRenameReplaces()) {
        error = RegionLockWaiting(handle, between);
        if (error == 0) held = RegionHeld;
        if (error != DosErrorInvalidFunction) return error;  // SHARE answered: its lock or its error
    }
    if (!releaseOnExit) {
        releaseOnExit = true;
        AtExit(ReleaseAtExit);
    }
    error = LockDirectoryWaiting(between);
    if (error == 0) held = DirectoryHeld;
    return error;
}

// A lock directory that will not go stays held: the exit chain tries once more.
uint16_t WallLockRelease(uint16_t handle) {
    HeldLock was = held;
    held = NoLockHeld;
    if (was == RegionHeld) return DosUnlockRegion(handle, WallLockOffset, WallLockBytes);
    if (was != DirectoryHeld) return 0;
    uint16_t error = DosRemoveDirectory(WallLockName);
    if (error == DosErrorPathNotFound) return 0;  // gone: taken over by a waiter while this node was slow
    if (error) held = DirectoryHeld;
    return error;
}

bool WallLockHeld() { return held != NoLockHeld; }
bool WallLockIsDirectory() { return held == DirectoryHeld; }

// Either error ends the program through the file-failure rule.
bool WallLock(uint16_t handle) {
    uint16_t error = WallLockWaiting(handle, WallWaitPass);
    if (error == DosErrorInvalidFunction) return false;
    if (error) RuntimeError(error, LockWhere);
    return true;
}

void WallUnlock(uint16_t handle, bool locked) {
    if (!locked) return;
    if (uint16_t error = WallLockRelease(handle)) RuntimeError(error, LockWhere);
}

// SHARE's region goes before the close (a close would end it too, unannounced). The lock
// directory goes after it: what the next node reads must be on the disk, not in this program's
// buffers (DOSBox keeps a write buffer for every open file, as network redirectors do).
void WallUnlockAndClose(uint16_t handle, bool locked) {
    bool directory = WallLockIsDirectory();
    if (directory) WallClose(handle);
    WallUnlock(handle, locked);
    if (!directory) WallClose(handle);
}
