// remove.cpp — taking one record out of the wall file.
#include "tools/remove.h"

#include "door/wall.h"

void RemoveWallRecord(uint16_t handle, uint32_t line) { WallRemoveRecord(handle, line - 1); }

static bool SameRecord(const WallRecord& a, const WallRecord& b) {
    const uint8_t* x = reinterpret_cast<const uint8_t*>(&a);
    const uint8_t* y = reinterpret_cast<const uint8_t*>(&b);
    for (uint16_t i = 0; i < WallRecordBytes; ++i)
        if (x[i] != y[i]) return false;
    return true;
}

uint32_t FindShownRecord(uint16_t handle, uint32_t line, const WallRecord& shown) {
    uint32_t records = WallRecordTotal(handle);
    WallRecord record;
    for (uint32_t at = line < records ? line : records; at >= 1; --at) {
        WallSeekRecord(handle, at - 1);
        WallReadRecord(handle, record);
        // Of identical records, the one nearest the shown line wins.
        if (SameRecord(record, shown)) return at;
    }
    return 0;
}
