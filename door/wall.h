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

bool WallExists();   // BOPSLATE.DAT in the current directory (no search path)
void CreateWall();   // create or truncate, then the four seed records

// An open wall file. Every program opens it for reading and writing, also to read, so a
// read-only wall ends the program through the file-failure rule.
uint16_t WallOpen();
void WallClose(uint16_t handle);
uint16_t WallRecordCount(uint16_t handle);  // whole records: file size div 117
void WallSeekRecord(uint16_t handle, uint16_t index);  // 0-based
void WallReadRecord(uint16_t handle, WallRecord& record);  // the record at the position; advances
void WallWriteRecord(uint16_t handle, const WallRecord& record);
void WallCutAfter(uint16_t handle, uint16_t records);  // file size := records * 117
// Takes record `index` (0-based) out of the first `records`: each later one moves one place
// towards the front, then the file is cut to records - 1. Front to back, so each record is read
// before anything is written over it; a failure halfway leaves the records already moved where
// they are (there is no undo). The wall's rotation and SNIPROW's removal both do this.
void WallShiftOut(uint16_t handle, uint16_t index, uint16_t records);

bool IsAnonymous(const WallRecord& record);  // ShownName is exactly "Anonymous!"
// A field read as TextView never reaches past its room: a damaged length byte above the
// capacity reads as the capacity (ShortString's conversion does this).

void RotateWall();  // records 1..17 to 0..16, then cut to 17
void AppendWallRecord(TextView line, TextView shownName, TextView authorName);
