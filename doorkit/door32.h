// door32.h — the drop file named on the command line (/D), and DOOR32.SYS: the 11-line drop
// file of today's multi-platform BBS packages, its lines taken into the call.
#pragma once

#include <stdint.h>

#include "common/shortstring.h"
#include "doorkit/dropfile.h"

constexpr uint8_t SocketComPort = 1;   // the COM port that a socket handed over is joined to

// The path after the last /D:path, /Dpath, -d path (any case) on the command line, as typed;
// empty when no such option is there. An option with no path after it ends the program with
// the fatal error screen.
ShortString<DropPathRoom> DropFileFromCommandLine();
// Whether the argument at `index` (from 1) is the path that a bare "/D" or "-d" before it took.
bool TakenByDropOption(uint8_t index);
// The kind that a drop file's name tells (the last part of the path, any case): DOOR.SYS or
// DOOR32.SYS. Any other name ends the program with the fatal error screen.
DropFileKind KindFromName(TextView path);

// From the DOOR32.SYS in the drop-file list: the node, the comm type with its port or socket,
// the rate, the minutes, the colours; opens the caller's line unless the call is local.
void TakeDoor32Call();
// The DOOR32.SYS line that holds the caller's name: 7, the handle, or 6, the real name, when 7 is empty.
uint8_t Door32NameLine();
