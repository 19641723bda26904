// nodes_support.cpp — other nodes on the wall for the tests: machines, the lock, a hand in the calls.
#include "tests/support/nodes_support.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "door/wall.h"
#include "platform/host/testbench/testbench.h"

// Lets one test process play the other nodes that share the wall. The machine table selects which
// locking and renaming the simulation offers, and OtherNodeLock and ReplaceWall act on the real
// files as another node would. HookFileCalls lays a table of forwarding functions over the current
// file layer. Those functions are plain pointers without state of their own, so they find the
// callbacks in `hooks` and the real work in `below`.
const std::vector<WallMachine> WallMachines = {
    {"DOS with SHARE", true, false},
    {"DOS without SHARE", false, false},
    {"Linux", true, true},
};

void UseWallMachine(const WallMachine& machine) {
    SimSetLocking(machine.share);
    SimSetReplacing(machine.replaces);
}

OtherNodeLock::OtherNodeLock(bool region) : region_(region) {
    if (!region_) {
        // mkdir fails when the directory exists, so held_ is true only if this object made it, and
        // Release does not remove another holder's directory.
        held_ = mkdir(WallLockName, 0755) == 0;
        return;
    }
    fd_ = open(WallFileName, O_RDWR | O_CLOEXEC);
    // Zeroing the structure also clears l_pid, which must be 0 for open-file-description locks.
    struct flock lock = {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = WallLockOffset;
    lock.l_len = WallLockBytes;
    // F_OFD_SETLK does not wait: if someone else has the region, held_ is simply false, which the
    // test reads through Holds.
    held_ = fd_ >= 0 && fcntl(fd_, F_OFD_SETLK, &lock) == 0;
}

void OtherNodeLock::Release() {
    if (!region_) {
        if (held_) rmdir(WallLockName);
        held_ = false;
        return;
    }
    struct flock unlock = {};
    unlock.l_type = F_UNLCK;
    unlock.l_whence = SEEK_SET;
    unlock.l_start = WallLockOffset;
    unlock.l_len = WallLockBytes;
    if (held_) fcntl(fd_, F_OFD_SETLK, &unlock);
    if (fd_ >= 0) close(fd_);
    // Resetting both fields makes a second Release harmless, as when the destructor follows an
    // explicit call.
    fd_ = -1;
    held_ = false;
}

void ReplaceWall(const std::vector<WallLine>& lines) {
    WriteHostFile("BOPSLATE.TMP", WallFileBytes(lines));
    // The rename swaps the complete file in at one stroke, so nobody opens a half-written wall
    // under its real name.
    rename("BOPSLATE.TMP", WallFileName);
}

namespace {
FileCallHooks hooks;
const SimFileCalls* below = nullptr;

void Before(const char* call, const char* path) {
    // A null path becomes "" because a std::string must not be built from a null pointer.
    if (hooks.before) hooks.before(call, path ? path : "");
}

uint16_t Open(const char* path, uint8_t mode, uint16_t* handle) {
    Before("open", path);
    return below->open(path, mode, handle);
}
uint16_t Create(const char* path, uint16_t* handle) { return below->create(path, handle); }
uint16_t CreateNew(const char* path, uint16_t* handle) {
    Before("createnew", path);
    return below->createNew(path, handle);
}
uint16_t Read(uint16_t handle, void* buffer, uint16_t bytes, uint16_t* got) { return below->read(handle, buffer, bytes, got); }
uint16_t Write(uint16_t handle, const void* buffer, uint16_t bytes, uint16_t* put) {
    return below->write(handle, buffer, bytes, put);
}
uint16_t Seek(uint16_t handle, int32_t distance, uint8_t whence, uint32_t* position) {
    return below->seek(handle, distance, whence, position);
}
uint16_t Close(uint16_t handle) { return below->close(handle); }
uint16_t Delete(const char* path) { return below->remove(path); }
uint16_t Rename(const char* from, const char* to) { return below->rename(from, to); }
uint16_t Replace(const char* from, const char* to) {
    // Reports the name being replaced, not the temporary source.
    Before("replace", to);
    return below->replace(from, to);
}
uint16_t MakeDirectory(const char* path) {
    Before("mkdir", path);
    return below->makeDirectory(path);
}
uint16_t RemoveDirectory(const char* path) {
    Before("rmdir", path);
    return below->removeDirectory(path);
}
uint16_t Lock(uint16_t handle, uint32_t offset, uint32_t bytes) {
    Before("lock", nullptr);
    return below->lock(handle, offset, bytes);
}
uint16_t Unlock(uint16_t handle, uint32_t offset, uint32_t bytes) {
    Before("unlock", nullptr);
    return below->unlock(handle, offset, bytes);
}
uint16_t Find(const char* name, uint8_t attributes, bool* found, FoundEntry* entry) {
    Before("find", name);
    uint16_t error = below->find(name, attributes, found, entry);
    // Hiding clears *found but leaves the error at 0, as for a search without a match; the `found`
    // hook is then skipped.
    if (error == 0 && *found && hooks.hidden && hooks.hidden(name)) *found = false;
    if (error == 0 && *found && hooks.found) hooks.found(name, entry);
    return error;
}

// The entries are positional and must keep the order of the fields in SimFileCalls.
const SimFileCalls Hooked = {Open,  Create, CreateNew,     Read,            Write, Seek,   Close, Delete,
                             Rename, Replace, MakeDirectory, RemoveDirectory, Lock,  Unlock, Find};
}  // namespace

void HookFileCalls(const FileCallHooks& wanted) {
    hooks = wanted;
    // When the hooks are already installed, only the callbacks change. Taking Hooked itself as
    // `below` would make every forwarded call recurse without end.
    if (SimFileLayer() != &Hooked) below = SimFileLayer();
    SimSetFileLayer(&Hooked);
}
