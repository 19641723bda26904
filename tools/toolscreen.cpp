// toolscreen.cpp — the screen steps both sysop tools share: logo, title, wall check, wall lines.
#include "tools/toolscreen.h"

#include "common/showtext.h"
#include "console/console.h"
#include "door/wall.h"
#include "platform/platform.h"
#include "tools/logo.h"

constexpr uint8_t ToolNameColumn = 62;  // one column left of the door's: no leading space here

void ToolColor(uint8_t color) { SetTextAttribute(color & 0x0F); }

void ToolStart(const ProgramDescription& program) {
    ClearWindow();
    ShowLogo(1, 1);
    ToolColor(ToolBrightColor);
    MoveCursor(ToolTextColumn, ToolTitleRow);
    ConsoleWriteText(TextView(program.name));
    ConsoleWriteText(TextView(" - "));
    ConsoleWriteText(TextView(program.title));
}

void EndUnlessWallExists() {
    WallSearch search = FindWall();
    if (search == WallIsFile) return;
    MoveCursor(ToolTextColumn, ToolMessageRow);
    ConsoleWriteText(TextView(search == WallMissing ? "Can't find BOPSLATE.DAT! - Exiting!"
                                                    : "BOPSLATE.DAT is not a file! - Exiting!"));
    MoveCursor(1, ToolEndRow);
    ToolColor(ToolPlainColor);
    ExitProgram(0);
}

void ShowProcessing() {
    MoveCursor(ToolTextColumn, ToolMessageRow);
    ConsoleWriteText(TextView("Processing BOPSLATE.DAT!"));
    MoveCursor(1, ToolListRow);
}

void PauseForKey() {
    ConsoleNewLine();
    ToolColor(ToolPlainColor);
    ConsoleWriteText(TextView("["));
    ToolColor(ToolBrightColor);
    ConsoleWriteText(TextView("Press any key for more"));
    ToolColor(ToolPlainColor);
    ConsoleWriteText(TextView("]"));
    if (TakeKey() == 0) TakeKey();  // an extended key leaves its scan code to be taken too
    ConsoleNewLine();
    ConsoleNewLine();
}

// Colour codes are written as typed: the tools show the sysop exactly what is stored.
void WriteWallLine(TextView line, TextView name) {
    ToolColor(ToolPlainColor);
    ConsoleWriteText(line);
    for (uint8_t i = static_cast<uint8_t>(ToolNameColumn - 1 - line.length); i > 0; --i) ConsoleWrite(' ');
    ToolColor(ToolBrightColor);
    ShortString<255> shown{};
    shown.Assign(name);
    BlankControls(shown);  // a name's BEL, BS or CR would act on the sysop's console
    ConsoleWriteText(shown);
    ConsoleNewLine();
}

void ToolEnd(uint16_t wallHandle) {
    if (wallHandle != NoWallHandle) WallClose(wallHandle);
    ExitProgram(0);
}
