// toolscreen.h — the screen steps both sysop tools share: logo, title, wall check, wall lines.
#pragma once

#include <stdint.h>

#include "common/shortstring.h"
#include "platform/platform.h"

constexpr uint8_t ToolTextColumn = 30;  // titles and messages start here, right of the picture
constexpr uint8_t ToolTitleRow = 2;
constexpr uint8_t ToolMessageRow = 4;
constexpr uint8_t ToolUsageRow = 5;
constexpr uint8_t ToolListRow = 13;     // the first row below the logo
constexpr uint8_t ToolEndRow = 15;      // where the early ends leave the cursor
constexpr uint8_t ToolPlainColor = 7;
constexpr uint8_t ToolBrightColor = 15;

// Colour c on background 0, for everything written from now on.
void ToolColor(uint8_t color);
// Clears the screen, shows the logo at the top left and writes the program's name and title
// ("SNIPROW - removes one line from the wall") in row 2 (colour 15).
void ToolStart(const ProgramDescription& program);
// When BOPSLATE.DAT is not in the current directory, or is a directory or a device: says so
// and ends the tool (exit code 0).
void EndUnlessWallExists();
// "Processing BOPSLATE.DAT!" in the message row; the cursor then stands at the list's start.
void ShowProcessing();
// A blank row, "[Press any key for more]" and the wait for a key (an extended key taken whole),
// then two line ends: a list longer than the screen stops once so its start can be read.
void PauseForKey();
// A wall line in colour 7, spaces up to column 62, then `name` in colour 15 and a line end.
void WriteWallLine(TextView line, TextView name);
// Closes the wall (unless NoWallHandle: closed already) and ends the tool with exit code 0,
// cursor and colour as they are.
constexpr uint16_t NoWallHandle = 0xFFFF;
[[noreturn]] void ToolEnd(uint16_t wallHandle);
