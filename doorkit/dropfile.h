// dropfile.h — DOOR.SYS held in memory as an ordered list of lines for the whole call.
#pragma once

#include <stdint.h>

#include "common/shortstring.h"

constexpr uint8_t DropLineHeld = 40;  // characters of each line that DropLine hands out

// Each line is allocated on its own, only as large as its text (up to 255 characters are
// kept, so the rewrite at the end of the call gives the BBS its long lines back whole).
struct DropFileLine;

struct DropFileList {
    DropFileLine* first;
    DropFileLine* last;
};
extern DropFileList DropFile;

ShortString<79> DropFilePath();  // BbsPath + "NODE" + NodeNumber + "\DOOR.SYS"
bool ReadDropFile();
bool WriteDropFile();
ShortString<255> DropLine(uint8_t n);  // 1-based; empty beyond the last line; at most 40 characters
void SetDropLine(uint8_t n, TextView text);  // never adds a line
void FreeDropFile();
void AppendDropLine(TextView text);  // out of memory ends the program with 203
