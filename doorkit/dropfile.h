// dropfile.h — the drop file (DOOR.SYS, or DOOR32.SYS) held in memory as an ordered list of lines for the whole call.
#pragma once

#include <stdint.h>

#include "common/shortstring.h"

constexpr uint8_t DropLineHeld = 40;     // characters of each line that the list holds
constexpr uint16_t DropLinesHeld = 255;  // DropLine's numbers are 8-bit: no later line can be asked for

// Each line is allocated on its own, only as large as its text: at most 255 lines of 40
// characters, whatever the size of the file. The rewrite at the end of the call copies the
// file itself and puts in only the lines changed with SetDropLine, so everything else (long
// lines, lines past the 255th, whatever follows a Ctrl-Z, the line ends) goes back byte for byte.
struct DropFileLine;

struct DropFileList {
    DropFileLine* first;
    DropFileLine* last;
};
extern DropFileList DropFile;

constexpr uint8_t DropPathRoom = 127;  // a whole DOS command tail: a path named with /D

enum DropFileKind : uint8_t { DoorSys = 0, Door32Sys = 1 };
extern DropFileKind DropKind;  // the kind of this call's drop file; DoorSys until StartCall knows

// This call's drop file: the path named on the command line, or (empty) the node's own file
// of DropKind's name, "DOOR.SYS" or, where that is missing, "DOOR32.SYS".
extern ShortString<DropPathRoom> DropFileNamed;

bool IsPathSeparator(uint8_t ch);  // "\", "/" or ":", after which a file name starts
uint8_t LeafStart(TextView path);  // where the file name starts: after the last separator

ShortString<DropPathRoom> DropFilePath();  // DropFileNamed, or BbsPath + "NODE" + NodeNumber + "\" + the node file's name
// The same path as the sysop wrote it, for messages: the named path as typed, or vORTaLiX in
// its own case with its own kind of separator (/ or \), then NODEn and the file name.
ShortString<DropPathRoom> DropFileShownPath();
// Reads the drop file whole. A DOOR.SYS first gets over a rewrite that an earlier call did not
// finish (see WriteDropFile): a DOOR.TMP beside a DOOR.SYS is a leftover and goes; a DOOR.TMP
// where DOOR.SYS is missing is the whole new file, caught between the delete and the rename,
// and takes the name.
bool ReadDropFile();
// Writes the new drop file beside the old one (DOOR.TMP, made new: an old one removed first,
// then created only where the name is free) and only when every byte is written puts it in
// the old one's place: in one step where the machine can (DosReplace), else delete, then
// rename. False on any failure, with DOOR.SYS left as it was and no DOOR.TMP behind.
bool WriteDropFile();
ShortString<255> DropLine(uint8_t n);  // 1-based; empty beyond the last line; at most 40 characters
void SetDropLine(uint8_t n, TextView text);  // never adds a line
void FreeDropFile();
void AppendDropLine(TextView text);  // out of memory ends the program with 203
