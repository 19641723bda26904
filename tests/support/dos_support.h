// dos_support.h — what host tests share with the DOS build's end-to-end cases.
#pragma once

#include <string>

// The simulated screen as SCRDUMP writes the real one: the 4000 bytes of B800:0000, the
// cursor's column and row (1-based), then the attribute of the cell under the cursor.
std::string SimScreenDumpBytes();
