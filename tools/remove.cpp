// remove.cpp — taking one record out of the wall file.
#include "tools/remove.h"

#include "door/wall.h"

void RemoveWallRecord(uint16_t handle, uint16_t line) {
    WallShiftOut(handle, static_cast<uint16_t>(line - 1), WallRecordCount(handle));
}
