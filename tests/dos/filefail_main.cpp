// filefail_main.cpp — test-only DOS program: opens a file that is not there, under the file-failure rule.
//
// FILEFAIL: FileOpen of MISSING.DAT must end the program with "Runtime error 2 at ..." on the
// screen and exit code 2 (DOS's "file not found"); reaching the end exits 0, which is wrong.
#include "console/console.h"
#include "console/files.h"
#include "platform/platform.h"

void ProgramMain() {
    ConsoleStart();
    FileOpen("MISSING.DAT", OpenReadWrite, "FILEFAIL");
}
