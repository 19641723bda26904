// anonview_main.cpp — ANONVIEW: lists the anonymous wall lines with the callers who wrote them.
#include "common/numbers.h"
#include "console/console.h"
#include "console/usage.h"
#include "door/wall.h"
#include "platform/platform.h"
#include "tools/toolscreen.h"

static const char* const Usage[] = {
    "  Lists every anonymous line of the wall with the name of the caller who wrote\n"
    "  it, ten at a time. It changes nothing; other arguments are ignored.",
    "  /?   this screen",
    "Run it in the door's directory, where BOPSLATE.DAT lies.",
    UsageExitCodesHeading,
    UsageRuntimeExitCodes,
    nullptr,
};
const ProgramDescription ThisProgram = {"ANONVIEW", "who wrote the anonymous lines", "", Usage};

constexpr uint16_t LinesBeforePause = 10;  // one screenful below the logo; the pause comes once

void ProgramMain() {
    uint32_t found = 0;  // as wide as the record count: a damaged wall's count never wraps
    ConsoleStart();
    if (UsageAsked()) ShowUsage(ThisProgram);
    ToolStart(ThisProgram);
    EndUnlessWallExists();
    ShowProcessing();

    uint16_t handle = WallOpen();
    // Every record to the file's end: a damaged wall may hold more than 65535, and the count
    // must be the file's own, not the first 65535 records'.
    uint32_t records = WallRecordTotal(handle);
    WallRecord record;
    for (uint32_t n = 0; n < records; ++n) {  // the end is tested before each read
        if (!WallReadWhole(handle, record)) break;  // cut meanwhile by a door's rotation
        if (!IsAnonymous(record)) continue;
        ++found;
        WriteWallLine(record.LineText, record.AuthorName);
        if (found == LinesBeforePause) PauseForKey();
    }

    ConsoleNewLine();
    ToolColor(ToolPlainColor);
    ConsoleWriteText(TextView("Found "));
    ToolColor(ToolBrightColor);
    ConsoleWriteText(NumberText(static_cast<int32_t>(found)));
    ToolColor(ToolPlainColor);
    ConsoleWriteText(TextView(" anonymous statement(s)!"));
    ConsoleNewLine();
    ToolEnd(handle);
}
