// nodes_support.h — other nodes on the wall for the tests: the three machines a node may be, the
// wall's lock as another node holds it, and a hand in the file calls to act at an exact moment.
#pragma once

#include <stdint.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/support/bbs_support.h"

// ---- The machines ----------------------------------------------------------------------------------
// What guards the wall depends on the machine: SHARE's region lock and the rotation in place
// (DOS with SHARE), the lock directory and the rotation in place (DOS without SHARE, DOSBox),
// the lock directory and a new wall put in the old one's place (Linux).
struct WallMachine {
    const char* name;
    bool share;     // the region lock answers
    bool replaces;  // a rename takes an existing file's place
    bool RegionLocks() const { return share && !replaces; }
};
extern const std::vector<WallMachine> WallMachines;
void UseWallMachine(const WallMachine& machine);  // after SimReset; forked children inherit it

// ---- Another node's hold on the wall's lock --------------------------------------------------------
// The lock the machine's programs take, held by this process: SHARE's region through a handle
// of its own (an open-file-description lock, so it excludes a program in a forked child), or
// the lock directory.
class OtherNodeLock {
public:
    explicit OtherNodeLock(bool region);
    ~OtherNodeLock() { Release(); }
    bool Holds() const { return held_; }
    // Unlocked first: a forked program holds a copy of the handle, which would keep the lock.
    void Release();

private:
    bool region_;
    int fd_ = -1;
    bool held_ = false;
};

// The wall replaced as a Linux node's store replaces it: a new file put in the old one's place,
// so that a handle open on the old file keeps reading the old one.
void ReplaceWall(const std::vector<WallLine>& lines);

// ---- A hand in the file calls ---------------------------------------------------------------------
// For the program's run, over the fault layer: `before` runs just before each call, with its
// name ("open", "mkdir", "rmdir", "find", "lock", "unlock", "createnew", "replace") and its path
// ("" for a call on a handle); `found` may change what a find-first found (a directory's time,
// as a new holder's directory would bear); `hidden` may make a find-first find nothing where
// there is something (as DOSBox, whose listing of a folder is from when it first read it,
// finds nothing of what another instance made since). Until the next SimReset.
struct FileCallHooks {
    std::function<void(const std::string& call, const std::string& path)> before;
    std::function<void(const std::string& name, FoundEntry* entry)> found;
    std::function<bool(const std::string& name)> hidden;
};
void HookFileCalls(const FileCallHooks& hooks);
