// remove.cpp — taking one record out of the wall file.
#include "tools/remove.h"

#include "door/wall.h"

// Front to back, so each record is read before anything is written over it. A failure halfway
// leaves the records already moved where they are: there is no undo.
void RemoveWallRecord(uint16_t handle, uint16_t line) {
    uint16_t records = WallRecordCount(handle);
    WallRecord record;
    for (uint16_t k = line; k < records; ++k) {  // 0-based record k moves to k - 1
        WallSeekRecord(handle, k);
        WallReadRecord(handle, record);
        WallSeekRecord(handle, static_cast<uint16_t>(k - 1));
        WallWriteRecord(handle, record);
    }
    WallCutAfter(handle, static_cast<uint16_t>(records - 1));
}
