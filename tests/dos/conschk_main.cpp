// conschk_main.cpp — test-only DOS program: the console check's writes, for SCRDUMP to read back.
#include "tests/dos/conscheck.h"

void ProgramMain() { ConsoleCheckWrites(); }
