// remove.h — taking one record out of the wall file.
#pragma once

#include <stdint.h>

// The wall file is open; `line` counts from 1 (record 0) and lies within the file's records.
// Every later record moves one place towards the front, then the file loses its last record.
void RemoveWallRecord(uint16_t handle, uint16_t line);
