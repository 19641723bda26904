// wallexport.h — the wall for a web page or a script: each row as the door draws it, read back from the screen.
#pragma once

#include <stdint.h>

#include "common/shortstring.h"
#include "door/wall.h"

constexpr uint8_t ExportColumns = 80;

// One wall row as the door's local screen holds it after the door drew it: 80 cells of
// character (CP437) and attribute, and where in them the line's text and its shown name stand
// (1-based column, cells; colour codes take none).
struct ExportRow {
    uint8_t cells[ExportColumns * 2];
    uint8_t textColumn, textCells;
    uint8_t nameColumn, nameCells;
};

// Receives each row the door shows, in the door's order, with its record as stored (the
// author's name is only there).
void SetExportRowHook(void (*hook)(const ExportRow& row, const WallRecord& record));

// Reads the door's colours (BOPSLATE.INI, the door's defaults without one), the colours of the
// codes ~1 ~2 ~3 (the door's defaults, or `codeColors` in DOOR.SYS line 41's form when
// `codesGiven`), then the wall, read-only, and draws each row the door shows through the door
// console on the local screen. A bad BOPSLATE.INI, a missing wall or one that is no file ends
// the program with exit code 1 and says why (SysopEnd); failed file operations end it through
// the file-failure rule.
void ExportWall(TextView codeColors, bool codesGiven);
