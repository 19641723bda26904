// dosfiles.cpp — DOS file calls (INT 21h) for the DOS build; errors are DOS's own numbers.
#include "platform/dos/dosplatform.h"
#include "platform/platform.h"

namespace {
uint16_t Near(const void* p) { return static_cast<uint16_t>(reinterpret_cast<uintptr_t>(p)); }

// Our own disk transfer area for AH=4Eh: DOS's default one is PSP:80h, where the command
// tail lives, and a search would overwrite the arguments.
uint8_t searchArea[43];
}  // namespace

uint16_t DosOpen(const char* path, uint8_t mode, uint16_t* handle) {
    Registers r{static_cast<uint16_t>(0x3D00 | mode), 0, 0, Near(path)};
    if (Int21(r)) return r.ax;
    *handle = r.ax;
    return 0;
}

uint16_t DosCreate(const char* path, uint16_t* handle) {
    Registers r{0x3C00, 0, 0, Near(path)};  // CX = 0: a normal file
    if (Int21(r)) return r.ax;
    *handle = r.ax;
    return 0;
}

uint16_t DosCreateNew(const char* path, uint16_t* handle) {
    Registers r{0x5B00, 0, 0, Near(path)};  // CX = 0: a normal file
    if (Int21(r)) return r.ax;
    *handle = r.ax;
    return 0;
}

uint16_t DosRead(uint16_t handle, void* buffer, uint16_t bytes, uint16_t* got) {
    Registers r{0x3F00, handle, bytes, Near(buffer)};
    if (Int21(r)) return r.ax;
    *got = r.ax;
    return 0;
}

uint16_t DosWrite(uint16_t handle, const void* buffer, uint16_t bytes, uint16_t* put) {
    Registers r{0x4000, handle, bytes, Near(buffer)};  // CX = 0 cuts the file at its position
    if (Int21(r)) return r.ax;
    *put = r.ax;
    return 0;
}

uint16_t DosSeek(uint16_t handle, int32_t distance, uint8_t whence, uint32_t* position) {
    uint32_t d = static_cast<uint32_t>(distance);
    Registers r{static_cast<uint16_t>(0x4200 | whence), handle, static_cast<uint16_t>(d >> 16), static_cast<uint16_t>(d)};
    if (Int21(r)) return r.ax;
    *position = uint32_t{r.dx} << 16 | r.ax;  // DX:AX
    return 0;
}

uint16_t DosClose(uint16_t handle) {
    Registers r{0x3E00, handle, 0, 0};
    return Int21(r) ? r.ax : 0;
}

uint16_t DosDelete(const char* path) {
    Registers r{0x4100, 0, 0, Near(path)};
    return Int21(r) ? r.ax : 0;
}

uint16_t DosRename(const char* from, const char* to) {
    Registers r{0x5600, 0, 0, Near(from)};
    return Int21(r, 0, Near(to)) ? r.ax : 0;
}

// A rename onto a name that exists is refused by every DOS: the caller deletes first.
uint16_t DosMakeDirectory(const char* path) {
    Registers r{0x3900, 0, 0, Near(path)};
    return Int21(r) ? r.ax : 0;
}

uint16_t DosRemoveDirectory(const char* path) {
    Registers r{0x3A00, 0, 0, Near(path)};
    return Int21(r) ? r.ax : 0;
}

uint16_t DosReplace(const char*, const char*) { return DosErrorInvalidFunction; }
bool DosRenameReplaces() { return false; }

// AH=5Ch: BX the handle, CX:DX the offset, SI:DI the length. DOS without SHARE answers 1
// (invalid function). DOSBox 0.74 answers 1 as well: it has no SHARE and no region locks
// (seen by PLATCHK; tests/dosbox/cases/platform_check.py holds it to that).
static uint16_t LockCall(uint8_t al, uint16_t handle, uint32_t offset, uint32_t bytes) {
    Registers r{static_cast<uint16_t>(0x5C00 | al), handle, static_cast<uint16_t>(offset >> 16), static_cast<uint16_t>(offset)};
    return Int21(r, static_cast<uint16_t>(bytes >> 16), static_cast<uint16_t>(bytes)) ? r.ax : 0;
}

uint16_t DosLockRegion(uint16_t handle, uint32_t offset, uint32_t bytes) { return LockCall(0, handle, offset, bytes); }
uint16_t DosUnlockRegion(uint16_t handle, uint32_t offset, uint32_t bytes) { return LockCall(1, handle, offset, bytes); }

constexpr uint8_t FoundAttribute = 0x15;  // where AH=4Eh leaves the entry's attribute in the DTA
constexpr uint8_t FoundTime = 0x16;       // its time and date, packed words
constexpr uint8_t FoundDate = 0x18;
constexpr uint8_t FoundName = 0x1E;       // and its name, ASCIZ, 13 bytes

static uint16_t AreaWord(uint8_t at) { return static_cast<uint16_t>(searchArea[at] | searchArea[at + 1] << 8); }

uint16_t DosFindFile(const char* name, uint8_t attributes, bool* found, FoundEntry* entry) {
    Registers dta{0x1A00, 0, 0, Near(searchArea)};
    Int21(dta);
    Registers r{0x4E00, 0, attributes, Near(name)};
    *found = !Int21(r);
    entry->attribute = *found ? searchArea[FoundAttribute] : 0;
    entry->time = *found ? AreaWord(FoundTime) : 0;
    entry->date = *found ? AreaWord(FoundDate) : 0;
    for (uint8_t i = 0; i < sizeof entry->name; ++i) entry->name[i] = *found ? static_cast<char>(searchArea[FoundName + i]) : 0;
    entry->name[sizeof entry->name - 1] = 0;
    if (*found || r.ax == DosErrorFileNotFound || r.ax == DosErrorNoMoreFiles) return 0;  // the two answers "no such file"
    return r.ax;
}
