// files.cpp — DOS files under the file-failure rule: a failed operation ends the program.
#include "console/files.h"

#include "common/numbers.h"
#include "console/console.h"
#include "console/endnote.h"
#include "platform/platform.h"

void RuntimeError(uint16_t code, const char* where) {
    ShortString<40> how{};
    how.Append(TextView("runtime error "));
    how.Append(NumberText(code));
    how.Append(TextView(" at "));
    NoteEnd(how, TextView(where));
    ConsoleWriteText("Runtime error ");
    ConsoleWriteText(NumberText(code));
    ConsoleWriteText(" at ");
    ConsoleWriteText(where);
    ConsoleWriteText(".");
    ConsoleNewLine();
    ExitProgram(static_cast<uint8_t>(code));  // DOS error numbers and 100/101/203 all fit a byte
}

uint16_t FileOpen(const char* path, uint8_t mode, const char* where) {
    uint16_t handle = 0;
    if (uint16_t error = DosOpen(path, mode, &handle)) RuntimeError(error, where);
    return handle;
}

uint16_t FileCreate(const char* path, const char* where) {
    uint16_t handle = 0;
    if (uint16_t error = DosCreate(path, &handle)) RuntimeError(error, where);
    return handle;
}

uint16_t FileReadSome(uint16_t handle, void* buffer, uint16_t bytes, const char* where) {
    uint16_t got = 0;
    if (uint16_t error = DosRead(handle, buffer, bytes, &got)) RuntimeError(error, where);
    return got;
}

void FileRead(uint16_t handle, void* buffer, uint16_t bytes, const char* where) {
    if (FileReadSome(handle, buffer, bytes, where) != bytes) RuntimeError(RuntimeShortRead, where);
}

void FileWrite(uint16_t handle, const void* buffer, uint16_t bytes, const char* where) {
    uint16_t put = 0;
    if (uint16_t error = DosWrite(handle, buffer, bytes, &put)) RuntimeError(error, where);
    if (put != bytes) RuntimeError(RuntimeShortWrite, where);  // DOS's sign of a full disk
}

uint32_t FileSeek(uint16_t handle, uint32_t position, const char* where) {
    uint32_t reached = 0;
    if (uint16_t error = DosSeek(handle, static_cast<int32_t>(position), SeekFromStart, &reached))
        RuntimeError(error, where);
    return reached;
}

uint32_t FileSize(uint16_t handle, const char* where) {
    uint32_t end = 0;
    if (uint16_t error = DosSeek(handle, 0, SeekFromEnd, &end)) RuntimeError(error, where);
    return end;
}

uint32_t FilePosition(uint16_t handle, const char* where) {
    uint32_t at = 0;
    if (uint16_t error = DosSeek(handle, 0, SeekFromCurrent, &at)) RuntimeError(error, where);
    return at;
}

void FileTruncate(uint16_t handle, const char* where) {
    uint8_t none = 0;
    uint16_t put = 0;
    // DOS cuts a file at its position when asked to write zero bytes there.
    if (uint16_t error = DosWrite(handle, &none, 0, &put)) RuntimeError(error, where);
}

void FileClose(uint16_t handle, const char* where) {
    if (uint16_t error = DosClose(handle)) RuntimeError(error, where);
}

// A search that fails is not a missing file: taking it for one would let the door seed a new
// wall over the callers' lines.
bool FileFind(const char* name, uint8_t attributes, uint8_t* attribute, const char* where) {
    bool found = false;
    FoundEntry entry;
    if (uint16_t error = DosFindFile(name, attributes, &found, &entry)) RuntimeError(error, where);
    *attribute = entry.attribute;
    return found;
}

bool FileExists(const char* name, const char* where) {
    uint8_t attribute = 0;
    return FileFind(name, 0, &attribute, where);
}

void* MemoryOrFail(uint16_t bytes, const char* where) {
    void* block = AllocateMemory(bytes);
    if (!block) RuntimeError(RuntimeOutOfMemory, where);
    return block;
}
