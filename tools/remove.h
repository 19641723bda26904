// remove.h — taking one record out of the wall file.
#pragma once

#include <stdint.h>

#include "door/wall.h"

// The wall file is open; `line` counts from 1 (record 0) and lies within the file's records.
// Every later record moves one place towards the front, then the file loses its last record
// (on a machine that replaces files, under the lock directory: in a new wall put in the old one's place).
// Counts are 32-bit: a damaged wall past 65535 records loses only the one record.
void RemoveWallRecord(uint16_t handle, uint32_t line);

// Where the record the sysop was shown as line `line` stands now (a line, from 1), or 0 when it
// is gone. Another node may have stored a line meanwhile: a rotation moves every record one
// place up (and drops line 1), so the search goes from the line's own place towards the top.
// The match is byte for byte, the room after each text included.
uint32_t FindShownRecord(uint16_t handle, uint32_t line, const WallRecord& shown);
