// conscheck.h — the console check: one fixed set of writes, run on both machines and compared.
#pragma once

// Clears the screen and writes a pattern that exercises every write rule of the console, in
// direct video and through the BIOS, ending with the cursor in a known place.
void ConsoleCheckWrites();
