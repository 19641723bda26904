// sniprow_main.cpp — SNIPROW: the sysop shows one wall line and, on yes, removes it.
#include "common/numbers.h"
#include "console/console.h"
#include "console/usage.h"
#include "door/wall.h"
#include "platform/platform.h"
#include "tools/listing.h"
#include "tools/remove.h"
#include "tools/toolscreen.h"

static const char* const Usage[] = {
    "  n    the line to remove, 1 to 18, numbered as the caller sees the wall (1 is\n"
    "       the top line): SNIPROW shows it and asks \"Delete this line? [y/N]\"",
    "  /L   lists the wall as the door shows it, each line with the number that\n"
    "       removes it, the name shown beside it and who wrote it (also -l)",
    "  /?   this screen",
    "Run it in the door's directory, where BOPSLATE.DAT lies.",
    UsageExitCodesHeading,
    UsageRuntimeExitCodes,
    nullptr,
};
const ProgramDescription ThisProgram = {"SNIPROW", "removes one line from the wall", "n | /L", Usage};

constexpr int32_t HighestLineNumber = 19;  // one past a full wall, so "not there" can be said

// The one argument as a line number from 0 to 19, or -1.
static int32_t RequestedLine() {
    if (ArgumentCount() != 1) return -1;
    char argument[ArgumentRoom];
    uint8_t length = Argument(1, argument, sizeof argument);
    int32_t value = 0;
    uint8_t bad = 0;
    if (!TextToNumber(TextView(reinterpret_cast<const uint8_t*>(argument), length), &value, &bad)) return -1;
    if (value < 0 || value > HighestLineNumber) return -1;
    return value;
}

[[noreturn]] static void EndWithUsage() {
    MoveCursor(ToolTextColumn, ToolMessageRow);
    ConsoleWriteText(TextView("No parameters or wrong syntax on command line!"));
    ConsoleNewLine();
    MoveCursor(ToolTextColumn, ToolUsageRow);
    ConsoleWriteText(TextView("Example: SNIPROW 10    <--- Removes line 10"));
    ConsoleNewLine();
    MoveCursor(1, ToolEndRow);
    ToolColor(ToolPlainColor);
    ExitProgram(0);
}

void ProgramMain() {
    ConsoleStart();
    if (UsageAsked()) ShowUsage(ThisProgram);
    ToolStart(ThisProgram);
    EndUnlessWallExists();
    if (ListingAsked()) ListWall();
    int32_t requested = RequestedLine();
    if (requested < 0) EndWithUsage();
    uint16_t line = static_cast<uint16_t>(requested);

    ShowProcessing();
    uint16_t handle = WallOpen();
    uint16_t records = WallRecordCount(handle);
    WallRecord record;
    bool found = false;
    for (uint16_t count = 1; count <= records; ++count) {  // the end is tested before each read
        if (!WallReadWhole(handle, record)) break;  // cut meanwhile by another node's rotation
        if (count == line) {
            found = true;
            break;
        }
    }
    MoveCursor(1, ToolListRow);

    if (!found) {  // line 0, or past the last record
        ToolColor(ToolBrightColor);
        ConsoleWriteText(TextView("Can't find the requested line!"));
        ConsoleNewLine();
        ToolEnd(handle);
    }

    WriteWallLine(record.LineText, record.ShownName);
    ConsoleWriteText(TextView("Delete this line?"));
    ToolColor(ToolPlainColor);
    ConsoleWriteText(TextView(" [y/N]"));
    uint8_t key = TakeKey();
    if (key == 0) TakeKey();  // an extended key's scan code (Alt-2's is 79h, a "y") is no answer

    if (key == 'y' || key == 'Y') {
        // While the sysop read the line a door may have stored one: the removal takes the
        // record that was shown, wherever it is now, and nothing else.
        bool locked = WallLock(handle);
        HoldEnds();  // the removal runs to its end
        handle = WallReopen(handle);  // the wall as it is now, which another node may have replaced
        uint32_t now = FindShownRecord(handle, line, record);
        if (now != 0) RemoveWallRecord(handle, now);
        WallUnlockAndClose(handle, locked);
        handle = NoWallHandle;
        ReleaseEnds();
        ToolColor(ToolBrightColor);
        ConsoleNewLine();
        ConsoleWriteText(TextView(now != 0 ? "Line deleted!" : "Line gone from the wall meanwhile - nothing deleted!"));
        ConsoleNewLine();
    } else {
        ConsoleNewLine();
        ToolColor(ToolBrightColor);
        ConsoleWriteText(TextView("Line not deleted!"));
        ConsoleNewLine();
        ConsoleNewLine();
    }
    ToolColor(ToolPlainColor);
    ToolEnd(handle);
}
