// dosfiles.cpp — DOS file calls over POSIX: DOS path rules (drive letters, either separator,
// names matched without regard to case), DOS error numbers, only regular files, region locks
// over the host's own record locks, behind a layer of procedures (SimFileCalls) that another
// layer may wrap, as a VFS shim wraps the file system under it.
//
// Drives: a letter mapped by SimMapDrive (PCSIM_DRIVE_x) is that host folder. C:, the current
// drive, is the host's root "/" while it is not mapped, so "\BBS" and "C:\BBS" both mean /BBS and
// a host path like "/srv/bbs\NODE1" works as it stands. Any other unmapped drive is "path not
// found" (3). A relative path starts in the process's current directory on the current drive and
// at the root on any other drive (each drive's current directory is its root here).
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <time.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/host/pcmodel/internal.h"
#include "platform/host/pcmodel/pcmodel.h"

namespace {
constexpr uint8_t AccessBits = 0x07;
constexpr uint8_t SharingBits = 0x70;
constexpr uint8_t HighestSharingMode = ShareDenyNone;  // 50h to 70h are no sharing mode

struct Region {
    uint32_t offset, bytes;
};
constexpr uint16_t FirstHandle = 5;   // 0-4: stdin, stdout, stderr, aux, prn
constexpr uint16_t HandleSlots = 20;  // a DOS process's handle table (JFT)
constexpr char CurrentDrive = 'C';

struct OpenFile {
    int fd = -1;
    uint8_t mode = OpenRead;
    int64_t position = 0;  // our own: DOS lets a seek go before the start, POSIX does not
    std::vector<Region> locks;  // regions locked through this handle
};
OpenFile handles[HandleSlots];
std::string driveRoots[26];
bool lockingAbsent = false;  // DOS without SHARE
bool replacing = true;       // a rename may take an existing file's place (POSIX); DOS: no

enum class Found { Yes, NoFile, NoPath };
struct Resolved {
    Found state;
    std::string hostPath;  // the existing entry, or where a new file of that name would go
    struct stat info;
};

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

std::string Join(const std::string& folder, const std::string& name) {
    if (folder.empty() || folder.back() == '/') return folder + name;
    return folder + "/" + name;
}

// The entry of `folder` called `name`: the exact name first, else the first (in byte order) of
// the names that differ from it only in case, so the choice does not depend on the directory's order.
bool FindEntry(const std::string& folder, const std::string& name, std::string* path, struct stat* info) {
    std::string exact = Join(folder, name);
    if (stat(exact.c_str(), info) == 0) {
        *path = exact;
        return true;
    }
    DIR* dir = opendir(folder.c_str());
    if (!dir) return false;
    std::string best;
    while (struct dirent* entry = readdir(dir)) {
        if (strcasecmp(entry->d_name, name.c_str()) == 0 && (best.empty() || best > entry->d_name)) best = entry->d_name;
    }
    closedir(dir);
    if (best.empty()) return false;
    *path = Join(folder, best);
    return stat(path->c_str(), info) == 0;
}

Resolved Resolve(const char* dosPath) {
    Resolved r{Found::NoPath, std::string(), {}};
    const char* p = dosPath;
    char drive = CurrentDrive;
    bool driveGiven = false;
    if (((p[0] >= 'A' && p[0] <= 'Z') || (p[0] >= 'a' && p[0] <= 'z')) && p[1] == ':') {
        drive = static_cast<char>(p[0] & ~0x20);
        driveGiven = true;
        p += 2;
    }
    std::string root = driveRoots[drive - 'A'];
    if (root.empty() && drive == CurrentDrive) root = "/";
    if (root.empty()) return r;
    std::string folder;
    if (IsSeparator(*p)) folder = root;
    else folder = (!driveGiven || drive == CurrentDrive) ? "." : root;

    std::string name;
    for (;;) {
        while (IsSeparator(*p)) ++p;
        const char* start = p;
        while (*p && !IsSeparator(*p)) ++p;
        name.assign(start, p);
        if (!*p) break;  // the last component: the file itself
        std::string next;
        struct stat info;
        if (!FindEntry(folder, name, &next, &info) || !S_ISDIR(info.st_mode)) return r;
        folder = next;
    }
    if (name.empty()) return r;  // a path that ends in a separator names no file
    if (FindEntry(folder, name, &r.hostPath, &r.info)) {
        r.state = Found::Yes;
    } else {
        r.state = Found::NoFile;
        r.hostPath = Join(folder, name);
    }
    return r;
}

// The DOS read-only attribute is a file with no write permission bit; root's power to write
// anyway is not DOS's, so the bits are looked at directly.
bool ReadOnly(const struct stat& info) { return (info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0; }

// Hidden and system have no POSIX form; the model keeps them where Samba keeps a DOS client's
// attributes, the extended attribute user.DOSATTRIB in its text form ("0x22").
constexpr char DosAttributeName[] = "user.DOSATTRIB";

// The host's time of a change as DOS packs it into a directory entry: the local time, in steps
// of two seconds, and 1980-01-01 0:00 for anything before DOS's first day.
void PackTime(time_t when, uint16_t* time, uint16_t* date) {
    struct tm local = {};
    localtime_r(&when, &local);
    if (local.tm_year < 80) {
        *time = 0;
        *date = (1 << 5) | 1;
        return;
    }
    *time = static_cast<uint16_t>(local.tm_hour << 11 | local.tm_min << 5 | local.tm_sec / 2);
    *date = static_cast<uint16_t>((local.tm_year - 80) << 9 | (local.tm_mon + 1) << 5 | local.tm_mday);
}

uint8_t Attributes(const std::string& hostPath, const struct stat& info) {
    if (S_ISDIR(info.st_mode)) return AttributeDirectory;
    if (!S_ISREG(info.st_mode)) return AttributeDevice;  // a FIFO, a socket, /dev/zero: no file
    uint8_t attributes = AttributeArchive;
    if (ReadOnly(info)) attributes |= AttributeReadOnly;
    char text[16] = {};
    ssize_t n = getxattr(hostPath.c_str(), DosAttributeName, text, sizeof text - 1);
    if (n > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
        attributes |= static_cast<uint8_t>(strtoul(text + 2, nullptr, 16) & (AttributeHidden | AttributeSystem));
    return attributes;
}

uint16_t FromErrno(int error) {
    switch (error) {
        case ENOENT: return DosErrorFileNotFound;
        case ENOTDIR: return DosErrorPathNotFound;
        case EMFILE: case ENFILE: return DosErrorTooManyOpenFiles;
        default: return DosErrorAccessDenied;
    }
}

OpenFile* Lookup(uint16_t handle) {
    if (handle < FirstHandle || handle >= HandleSlots || handles[handle].fd < 0) return nullptr;
    return &handles[handle];
}

uint16_t Install(int fd, uint8_t mode, uint16_t* handle) {
    for (uint16_t h = FirstHandle; h < HandleSlots; ++h) {
        if (handles[h].fd < 0) {
            handles[h] = OpenFile{fd, mode, 0, {}};
            *handle = h;
            return 0;
        }
    }
    close(fd);
    return DosErrorTooManyOpenFiles;
}

bool FreeHandle() {
    for (uint16_t h = FirstHandle; h < HandleSlots; ++h)
        if (handles[h].fd < 0) return true;
    return false;
}

// Only regular files are opened: a FIFO would block in open() until a writer came, and a
// device (a link to /dev/zero) would read for ever or swallow every write. The open does not
// wait (O_NONBLOCK) and the kind is checked on the opened file itself, so a name swapped for a
// FIFO after the lookup is refused too. The error is DOS's for a device it cannot use.
uint16_t OpenRegular(const std::string& hostPath, int flags, int* fd) {
    *fd = open(hostPath.c_str(), flags | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0666);
    if (*fd < 0) return FromErrno(errno);
    struct stat info;
    if (fstat(*fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        close(*fd);
        return DosErrorAccessDenied;
    }
    fcntl(*fd, F_SETFL, fcntl(*fd, F_GETFL) & ~O_NONBLOCK);
    return 0;
}

uint16_t LockCall(OpenFile& f, short type, uint32_t offset, uint32_t bytes) {
    struct flock lock = {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = offset;
    lock.l_len = bytes;
    if (fcntl(f.fd, F_OFD_SETLK, &lock) == 0) return 0;
    return (errno == EAGAIN || errno == EACCES) ? uint16_t{DosErrorLockViolation} : FromErrno(errno);
}

// SHARE refuses a read or a write that touches a region another handle has locked, whether that
// handle is this program's or another's: the host is asked whether any other open file
// description holds a lock across the bytes (its own locks never stand in its way).
bool LockedByOthers(const OpenFile& f, int64_t from, uint16_t bytes) {
    if (lockingAbsent || bytes == 0) return false;
    struct flock probe = {};
    probe.l_type = F_WRLCK;
    probe.l_whence = SEEK_SET;
    probe.l_start = from;
    probe.l_len = bytes;
    return fcntl(f.fd, F_OFD_GETLK, &probe) == 0 && probe.l_type != F_UNLCK;
}

// ---- The host's files: the layer SimReset puts behind the DOS calls ------------------------------
// The sharing mode is checked but not enforced between processes: the programs that share a
// file all open it deny-none and exclude one another with region locks.
uint16_t HostOpen(const char* path, uint8_t mode, uint16_t* handle) {
    uint8_t access = mode & AccessBits;
    if (access > OpenReadWrite || (mode & SharingBits) > HighestSharingMode) return DosErrorInvalidAccess;
    Resolved r = Resolve(path);
    if (r.state == Found::NoPath) return DosErrorPathNotFound;
    if (r.state == Found::NoFile) return DosErrorFileNotFound;
    if (!S_ISREG(r.info.st_mode)) return DosErrorAccessDenied;  // a directory, or no file at all
    if (access != OpenRead && ReadOnly(r.info)) return DosErrorAccessDenied;
    if (!FreeHandle()) return DosErrorTooManyOpenFiles;
    static const int flags[3] = {O_RDONLY, O_WRONLY, O_RDWR};
    int fd = -1;
    if (uint16_t error = OpenRegular(r.hostPath, flags[access], &fd)) return error;
    return Install(fd, access, handle);
}

uint16_t HostCreate(const char* path, uint16_t* handle) {
    Resolved r = Resolve(path);
    if (r.state == Found::NoPath) return DosErrorPathNotFound;
    if (r.state == Found::Yes && (!S_ISREG(r.info.st_mode) || ReadOnly(r.info))) return DosErrorAccessDenied;
    if (!FreeHandle()) return DosErrorTooManyOpenFiles;
    int fd = -1;
    if (uint16_t error = OpenRegular(r.hostPath, O_RDWR | O_CREAT | O_TRUNC, &fd)) return error;
    return Install(fd, OpenReadWrite, handle);
}

// O_EXCL refuses every entry of the name, a symbolic link too (dangling or not), and the name
// is looked for as the host has it, so "door.tmp" beside "DOOR.TMP" is taken as well.
uint16_t HostCreateNew(const char* path, uint16_t* handle) {
    Resolved r = Resolve(path);
    if (r.state == Found::NoPath) return DosErrorPathNotFound;
    struct stat info;
    if (r.state == Found::Yes || lstat(r.hostPath.c_str(), &info) == 0) return DosErrorFileExists;
    if (!FreeHandle()) return DosErrorTooManyOpenFiles;
    int fd = open(r.hostPath.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd < 0) return errno == EEXIST ? uint16_t{DosErrorFileExists} : FromErrno(errno);
    return Install(fd, OpenReadWrite, handle);
}

uint16_t HostRead(uint16_t handle, void* buffer, uint16_t bytes, uint16_t* got) {
    OpenFile* f = Lookup(handle);
    if (!f) return DosErrorInvalidHandle;
    if (f->mode == OpenWrite) return DosErrorAccessDenied;
    if (f->position < 0) return DosErrorSeek;
    if (LockedByOthers(*f, f->position, bytes)) return DosErrorLockViolation;
    uint16_t done = 0;
    while (done < bytes) {
        ssize_t n = pread(f->fd, static_cast<uint8_t*>(buffer) + done, bytes - done, f->position + done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return FromErrno(errno);
        if (n == 0) break;  // the end of the file: DOS reports how much there was
        done = static_cast<uint16_t>(done + n);
    }
    f->position += done;
    *got = done;
    return 0;
}

uint16_t HostWrite(uint16_t handle, const void* buffer, uint16_t bytes, uint16_t* put) {
    OpenFile* f = Lookup(handle);
    if (!f) return DosErrorInvalidHandle;
    if (f->mode == OpenRead) return DosErrorAccessDenied;
    if (f->position < 0) return DosErrorSeek;
    if (LockedByOthers(*f, f->position, bytes)) return DosErrorLockViolation;
    if (bytes == 0) {  // DOS's way to set a file's length: it ends at the position
        if (ftruncate(f->fd, f->position) != 0) return FromErrno(errno);
        *put = 0;
        return 0;
    }
    uint16_t done = 0;
    while (done < bytes) {
        ssize_t n = pwrite(f->fd, static_cast<const uint8_t*>(buffer) + done, bytes - done, f->position + done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == ENOSPC) break;  // a full disk: DOS reports the bytes it stored
        if (n < 0) return FromErrno(errno);
        done = static_cast<uint16_t>(done + n);
    }
    f->position += done;
    *put = done;
    return 0;
}

uint16_t HostSeek(uint16_t handle, int32_t distance, uint8_t whence, uint32_t* position) {
    OpenFile* f = Lookup(handle);
    if (!f) return DosErrorInvalidHandle;
    int64_t from;
    switch (whence) {
        case SeekFromStart: from = 0; break;
        case SeekFromCurrent: from = f->position; break;
        case SeekFromEnd: {
            struct stat info;
            if (fstat(f->fd, &info) != 0) return FromErrno(errno);
            from = info.st_size;
            break;
        }
        default: return DosErrorInvalidFunction;
    }
    // Beyond the end is allowed (a write there extends the file); before the start DOS also
    // allows, and the next read or write fails.
    f->position = from + distance;
    *position = static_cast<uint32_t>(f->position);
    return 0;
}

uint16_t HostClose(uint16_t handle) {
    OpenFile* f = Lookup(handle);
    if (!f) return DosErrorInvalidHandle;
    close(f->fd);  // the host lock goes with the last handle on the open file, as DOS's does
    *f = OpenFile{};
    return 0;
}

uint16_t HostDelete(const char* path) {
    Resolved r = Resolve(path);
    if (r.state == Found::NoPath) return DosErrorPathNotFound;
    // A symbolic link that points nowhere is still an entry that takes the name: it goes as a
    // file would (a link to a file goes through unlink below: the link, never its target).
    struct stat entry;
    if (r.state == Found::NoFile && lstat(r.hostPath.c_str(), &entry) == 0 && S_ISLNK(entry.st_mode))
        return unlink(r.hostPath.c_str()) == 0 ? 0 : FromErrno(errno);
    if (r.state == Found::NoFile) return DosErrorFileNotFound;
    if (!S_ISREG(r.info.st_mode) || ReadOnly(r.info)) return DosErrorAccessDenied;
    if (unlink(r.hostPath.c_str()) != 0) return FromErrno(errno);
    return 0;
}

// DOS renames only onto a name that is free, and only within a drive.
uint16_t HostRename(const char* from, const char* to) {
    Resolved source = Resolve(from);
    if (source.state == Found::NoPath) return DosErrorPathNotFound;
    if (source.state == Found::NoFile) return DosErrorFileNotFound;
    if (!S_ISREG(source.info.st_mode)) return DosErrorAccessDenied;
    Resolved target = Resolve(to);
    if (target.state == Found::NoPath) return DosErrorPathNotFound;
    if (target.state == Found::Yes) return DosErrorAccessDenied;
    // Never over a name that appeared since the lookup: renameat2 refuses to replace.
    if (renameat2(AT_FDCWD, source.hostPath.c_str(), AT_FDCWD, target.hostPath.c_str(), RENAME_NOREPLACE) != 0)
        return errno == EEXIST ? uint16_t{DosErrorAccessDenied} : FromErrno(errno);
    return 0;
}

// `to`'s bytes become `from`'s, in the file `to` itself: for a file with other names (hard
// links) or where no rename can reach it. Not in one step, but every name keeps the file.
uint16_t CopyInPlace(const std::string& from, const std::string& to) {
    int in = open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (in < 0) return FromErrno(errno);
    std::vector<uint8_t> bytes;
    uint8_t block[4096];
    ssize_t n;
    while ((n = read(in, block, sizeof block)) > 0) bytes.insert(bytes.end(), block, block + n);
    close(in);
    if (n < 0) return FromErrno(errno);
    int out = open(to.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
    if (out < 0) return FromErrno(errno);
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t put = pwrite(out, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) {
            close(out);
            return FromErrno(errno);
        }
        done += static_cast<size_t>(put);
    }
    bool ok = ftruncate(out, static_cast<off_t>(bytes.size())) == 0;
    (void)!fsync(out);
    ok = close(out) == 0 && ok;
    if (!ok) return FromErrno(errno);
    unlink(from.c_str());
    return 0;
}

// The new file's bytes on the disk before any name points at it, and the new name in its folder
// after: without both a power loss soon after a rename may leave the name on an empty file.
void FlushFile(const std::string& path) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return;
    (void)!fsync(fd);
    close(fd);
}

void FlushFolderOf(const std::string& path) {
    size_t slash = path.rfind('/');
    FlushFile(slash == std::string::npos ? std::string(".") : slash == 0 ? std::string("/") : path.substr(0, slash));
}

// rename(2) replaces its target in one step. What the BBS set up stays: a link is followed to
// the file it names, the new file takes that file's permissions and (where this user may give
// them) its owner and group, and a file with several names is rewritten in place so that
// every name still sees the new text.
uint16_t HostReplace(const char* from, const char* to) {
    if (!replacing) return DosErrorInvalidFunction;
    Resolved source = Resolve(from);
    if (source.state == Found::NoPath) return DosErrorPathNotFound;
    if (source.state == Found::NoFile) return DosErrorFileNotFound;
    struct stat own;
    if (lstat(source.hostPath.c_str(), &own) != 0 || !S_ISREG(own.st_mode)) return DosErrorAccessDenied;
    Resolved target = Resolve(to);
    if (target.state == Found::NoPath) return DosErrorPathNotFound;
    FlushFile(source.hostPath);
    if (target.state == Found::NoFile) {
        if (renameat2(AT_FDCWD, source.hostPath.c_str(), AT_FDCWD, target.hostPath.c_str(), RENAME_NOREPLACE) != 0)
            return errno == EEXIST ? uint16_t{DosErrorAccessDenied} : FromErrno(errno);
        FlushFolderOf(target.hostPath);
        return 0;
    }
    if (!S_ISREG(target.info.st_mode) || ReadOnly(target.info)) return DosErrorAccessDenied;
    char* real = realpath(target.hostPath.c_str(), nullptr);
    if (!real) return FromErrno(errno);
    std::string place = real;
    free(real);
    if (target.info.st_nlink > 1) return CopyInPlace(source.hostPath, place);
    chmod(source.hostPath.c_str(), target.info.st_mode & 07777);
    if (own.st_uid != target.info.st_uid || own.st_gid != target.info.st_gid) {
        if (chown(source.hostPath.c_str(), target.info.st_uid, target.info.st_gid) != 0)
            (void)!chown(source.hostPath.c_str(), static_cast<uid_t>(-1), target.info.st_gid);  // the group alone, if ours to give
        chmod(source.hostPath.c_str(), target.info.st_mode & 07777);  // chown drops set-id bits
    }
    if (rename(source.hostPath.c_str(), place.c_str()) == 0) {
        FlushFolderOf(place);
        return 0;
    }
    if (errno == EXDEV || errno == EACCES || errno == EPERM) return CopyInPlace(source.hostPath, place);
    return FromErrno(errno);
}

// Region locks over the host's open-file-description locks: two programs on one machine, or a
// program and a second handle of its own, exclude each other as two DOS processes under SHARE
// do, and reads and writes through any other handle inside a locked region are refused with 33
// as SHARE refuses them (LockedByOthers).
uint16_t HostLock(uint16_t handle, uint32_t offset, uint32_t bytes) {
    OpenFile* f = Lookup(handle);
    if (!f) return DosErrorInvalidHandle;
    if (lockingAbsent) return DosErrorInvalidFunction;
    if (bytes == 0) return DosErrorInvalidFunction;
    for (const Region& held : f->locks)
        if (offset < held.offset + uint64_t{held.bytes} && held.offset < offset + uint64_t{bytes}) return DosErrorLockViolation;
    if (uint16_t error = LockCall(*f, F_WRLCK, offset, bytes)) return error;
    f->locks.push_back({offset, bytes});
    return 0;
}

uint16_t HostUnlock(uint16_t handle, uint32_t offset, uint32_t bytes) {
    OpenFile* f = Lookup(handle);
    if (!f) return DosErrorInvalidHandle;
    if (lockingAbsent) return DosErrorInvalidFunction;
    for (size_t i = 0; i < f->locks.size(); ++i) {
        if (f->locks[i].offset != offset || f->locks[i].bytes != bytes) continue;
        if (uint16_t error = LockCall(*f, F_UNLCK, offset, bytes)) return error;
        f->locks.erase(f->locks.begin() + static_cast<long>(i));
        return 0;
    }
    return DosErrorLockViolation;  // DOS unlocks only a region locked exactly so
}

// A name that anything holds already (a file, a directory, a link) is taken: 5, as DOS answers.
// mkdir(2) itself decides a race between programs that looked at the same moment.
uint16_t HostMakeDirectory(const char* path) {
    Resolved r = Resolve(path);
    if (r.state == Found::NoPath) return DosErrorPathNotFound;
    if (r.state == Found::Yes) return DosErrorAccessDenied;
    if (mkdir(r.hostPath.c_str(), 0777) == 0) return 0;
    return errno == ENOENT || errno == ENOTDIR ? uint16_t{DosErrorPathNotFound} : uint16_t{DosErrorAccessDenied};
}

// Only an empty directory goes; a name that is no directory is a path DOS does not find.
uint16_t HostRemoveDirectory(const char* path) {
    Resolved r = Resolve(path);
    if (r.state != Found::Yes || !S_ISDIR(r.info.st_mode)) return DosErrorPathNotFound;
    if (rmdir(r.hostPath.c_str()) == 0) return 0;
    return errno == ENOENT ? uint16_t{DosErrorPathNotFound} : uint16_t{DosErrorAccessDenied};
}

// A hidden or system file or a directory is found only when the mask asks for it; what is
// neither file nor directory is found as a device, as DOS finds NUL or CON.
uint16_t HostFindFile(const char* name, uint8_t attributes, bool* found, FoundEntry* entry) {
    *found = false;
    *entry = FoundEntry{};
    Resolved r = Resolve(name);
    if (r.state != Found::Yes) return 0;
    uint8_t own = Attributes(r.hostPath, r.info);
    constexpr uint8_t OnlyOnRequest = AttributeHidden | AttributeSystem | AttributeDirectory;
    if ((own & OnlyOnRequest & ~attributes) != 0) return 0;
    *found = true;
    entry->attribute = own;
    PackTime(r.info.st_mtime, &entry->time, &entry->date);
    // The host's own spelling (a Linux BBS's "door.sys"); it matched an 8.3 name, so it fits.
    std::string base = r.hostPath.substr(r.hostPath.find_last_of('/') + 1);
    base.copy(entry->name, sizeof entry->name - 1);
    return 0;
}

const SimFileCalls HostFiles = {HostOpen,   HostCreate, HostCreateNew, HostRead,  HostWrite,  HostSeek,    HostClose,
                                HostDelete, HostRename, HostReplace,   HostMakeDirectory, HostRemoveDirectory,
                                HostLock,  HostUnlock, HostFindFile};
const SimFileCalls* layer = &HostFiles;
}  // namespace

void FilesReset() {
    layer = &HostFiles;
    for (OpenFile& f : handles) {
        if (f.fd >= 0) close(f.fd);
        f = OpenFile{};
    }
    for (std::string& root : driveRoots) root.clear();
    lockingAbsent = false;
    replacing = true;
}

void SimSetLocking(bool available) { lockingAbsent = !available; }
void SimSetReplacing(bool available) { replacing = available; }

void SimMapDrive(char letter, const std::string& hostDirectory) {
    char upper = static_cast<char>(letter & ~0x20);
    if (upper < 'A' || upper > 'Z') return;
    driveRoots[upper - 'A'] = hostDirectory;
}

const SimFileCalls* SimFileLayer() { return layer; }
void SimSetFileLayer(const SimFileCalls* files) { layer = files ? files : &HostFiles; }

// ---- The platform's calls -----------------------------------------------------------------------
uint16_t DosOpen(const char* path, uint8_t mode, uint16_t* handle) { return layer->open(path, mode, handle); }
uint16_t DosCreate(const char* path, uint16_t* handle) { return layer->create(path, handle); }
uint16_t DosCreateNew(const char* path, uint16_t* handle) { return layer->createNew(path, handle); }
uint16_t DosRead(uint16_t handle, void* buffer, uint16_t bytes, uint16_t* got) {
    return layer->read(handle, buffer, bytes, got);
}
uint16_t DosWrite(uint16_t handle, const void* buffer, uint16_t bytes, uint16_t* put) {
    return layer->write(handle, buffer, bytes, put);
}
uint16_t DosSeek(uint16_t handle, int32_t distance, uint8_t whence, uint32_t* position) {
    return layer->seek(handle, distance, whence, position);
}
uint16_t DosClose(uint16_t handle) { return layer->close(handle); }
uint16_t DosDelete(const char* path) { return layer->remove(path); }
uint16_t DosRename(const char* from, const char* to) { return layer->rename(from, to); }
uint16_t DosReplace(const char* from, const char* to) { return layer->replace(from, to); }
bool DosRenameReplaces() { return replacing; }
uint16_t DosMakeDirectory(const char* path) { return layer->makeDirectory(path); }
uint16_t DosRemoveDirectory(const char* path) { return layer->removeDirectory(path); }
uint16_t DosLockRegion(uint16_t handle, uint32_t offset, uint32_t bytes) { return layer->lock(handle, offset, bytes); }
uint16_t DosUnlockRegion(uint16_t handle, uint32_t offset, uint32_t bytes) { return layer->unlock(handle, offset, bytes); }
uint16_t DosFindFile(const char* name, uint8_t attributes, bool* found, FoundEntry* entry) {
    return layer->find(name, attributes, found, entry);
}
