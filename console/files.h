// files.h — DOS files under the file-failure rule: any failed operation ends the program.
//
// The exit code is the DOS error number, 100 when a read returns fewer bytes than asked,
// 101 when a write stores fewer, 203 when memory runs out. The local screen shows
// "Runtime error <n> at <where>." first; the program ends through the exit chain.
#pragma once

#include <stdint.h>

enum : uint8_t {
    RuntimeShortRead = 100,
    RuntimeShortWrite = 101,
    RuntimeOutOfMemory = 203,
};

[[noreturn]] void RuntimeError(uint16_t code, const char* where);

uint16_t FileOpen(const char* path, uint8_t mode, const char* where);  // returns the handle
uint16_t FileCreate(const char* path, const char* where);
void FileRead(uint16_t handle, void* buffer, uint16_t bytes, const char* where);  // all or 100
uint16_t FileReadSome(uint16_t handle, void* buffer, uint16_t bytes, const char* where);  // may be short
void FileWrite(uint16_t handle, const void* buffer, uint16_t bytes, const char* where);  // all or 101
uint32_t FileSeek(uint16_t handle, uint32_t position, const char* where);  // from the start
uint32_t FileSize(uint16_t handle, const char* where);  // leaves the position at the end
uint32_t FilePosition(uint16_t handle, const char* where);
void FileTruncate(uint16_t handle, const char* where);  // cut at the current position
void FileClose(uint16_t handle, const char* where);
bool FileExists(const char* name, const char* where);  // in the current directory; a failed search ends the program
// The same search with an attribute mask (AttributeHidden, ...); *attribute is the entry's own.
bool FileFind(const char* name, uint8_t attributes, uint8_t* attribute, const char* where);
void* MemoryOrFail(uint16_t bytes, const char* where);  // 203 when none is left
