// scrdump_main.cpp — test-only DOS program: writes the screen the previous program left to a file.
//
// SCRDUMP FILE: the 4000 bytes of B800:0000 (80x25 cells, character then attribute), the
// cursor's column and row (1-based, from 40:50), and the attribute of the cell under the
// cursor: 4003 bytes, the layout the host build writes for its simulated screen.
#include "platform/platform.h"

namespace {
constexpr uint16_t ScreenBytes = 80 * 25 * 2;
constexpr uint8_t ExitBadArguments = 90;
uint8_t dump[ScreenBytes + 3];
}  // namespace

void ProgramMain() {
    char name[80];
    if (ArgumentCount() != 1) ExitProgram(ExitBadArguments);
    Argument(1, name, sizeof name);
    for (uint16_t i = 0; i < ScreenBytes; ++i) dump[i] = FarRead8(ColorTextSegment, i);
    uint8_t column0 = FarRead8(BiosDataSegment, BdaCursorPage0);
    uint8_t row0 = FarRead8(BiosDataSegment, BdaCursorPage0 + 1);
    dump[ScreenBytes] = static_cast<uint8_t>(column0 + 1);
    dump[ScreenBytes + 1] = static_cast<uint8_t>(row0 + 1);
    dump[ScreenBytes + 2] = FarRead8(ColorTextSegment, static_cast<uint16_t>((row0 * 80 + column0) * 2 + 1));
    uint16_t handle, put;
    if (uint16_t error = DosCreate(name, &handle)) ExitProgram(static_cast<uint8_t>(error));
    if (uint16_t error = DosWrite(handle, dump, sizeof dump, &put)) ExitProgram(static_cast<uint8_t>(error));
    DosClose(handle);
}
