// wallexport.cpp — the wall for a web page or a script: each row as the door draws it, read back from the screen.
//
// The rows are drawn by the door's own code (ShowWallRow through the door console onto the local
// ANSI screen) and read back cell by cell, so a colour code, a blink attribute or a name's
// column comes out as the door shows it, with no second set of rules to keep in step.
#include "tools/wallexport.h"

#include "ansiscreen/ansiscreen.h"
#include "console/console.h"
#include "console/files.h"
#include "door/showrow.h"
#include "doorkit/call.h"
#include "doorkit/doorconsole.h"
#include "platform/platform.h"

static void NoRow(const ExportRow&, const WallRecord&) {}
static void (*ExportRowHook)(const ExportRow&, const WallRecord&) = NoRow;

void SetExportRowHook(void (*hook)(const ExportRow& row, const WallRecord& record)) { ExportRowHook = hook; }

static const char WallWhere[] = "BOPSLATE.DAT";

[[noreturn]] static void EndSaying(const char* words) {
    SysopEnd(words);
    ExitProgram(1);
}

void ExportWall(TextView codeColors, bool codesGiven) {
    ConsoleStart();
    AnsiReset();
    uint8_t textColor = 7, nameColor = 2;  // the door's defaults without BOPSLATE.INI
    if (FileExists(IniFileName, IniWhere) && !ReadIniColors(&textColor, &nameColor)) EndSaying("ERROR IN BOPSLATE.INI!");
    if (codesGiven) LoadColorLine(codeColors);
    WallSearch search = FindWall();
    if (search == WallMissing) EndSaying("Can't find BOPSLATE.DAT!");
    if (search == WallNotAFile) EndSaying("BOPSLATE.DAT is not a file!");

    // Only read: a web server's account may read the wall without owning it.
    uint16_t handle = FileOpen(WallFileName, OpenRead | ShareDenyNone, WallWhere);
    uint16_t records = WallRecordCount(handle);
    WallRecord stored, shown;
    ExportRow row;
    for (uint16_t count = 0; count < records && count < MaxWallLines; ++count) {  // the door's loop
        if (!WallReadWhole(handle, stored)) break;
        shown = stored;
        ClearWindow();
        ShowWallRow(shown, textColor, nameColor);
        for (uint8_t i = 0; i < sizeof row.cells; ++i) row.cells[i] = FarRead8(ColorTextSegment, i);
        row.textColumn = LineColumn;
        row.textCells = ShownLength(shown.LineText);
        row.nameColumn = static_cast<uint8_t>(LineColumn + row.textCells +
                                              static_cast<uint8_t>(NameColumn - LineColumn - shown.LineText.Length()));
        row.nameCells = ShownLength(shown.ShownName);
        ExportRowHook(row, stored);
    }
    ClearWindow();
    FileClose(handle, WallWhere);
}
