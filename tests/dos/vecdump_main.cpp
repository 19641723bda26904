// vecdump_main.cpp — test-only DOS program: writes what a door must give back at its end.
//
// VECDUMP FILE: 11 bytes, little-endian: the INT 0Ch vector (COM1's IRQ 4; offset, then
// segment), the INT 1Bh vector (Ctrl-Break), the 8259's mask register, then COM1's IER and
// LCR. Run before and after a program: two files that differ show what it left changed. MCR
// and the divisor are not in it: a door keeps DTR, RTS and the call's speed for the BBS.
#include "platform/pcports.h"
#include "platform/platform.h"

namespace {
constexpr uint8_t ComVector = 0x0C;
constexpr uint8_t BreakVector = 0x1B;
constexpr uint8_t ExitBadArguments = 90;
uint8_t dump[11];

void PutAddress(uint8_t* at, FarAddress address) {
    at[0] = static_cast<uint8_t>(address.offset);
    at[1] = static_cast<uint8_t>(address.offset >> 8);
    at[2] = static_cast<uint8_t>(address.segment);
    at[3] = static_cast<uint8_t>(address.segment >> 8);
}
}  // namespace

void ProgramMain() {
    char name[80];
    if (ArgumentCount() != 1) ExitProgram(ExitBadArguments);
    Argument(1, name, sizeof name);
    PutAddress(dump, GetVector(ComVector));
    PutAddress(dump + 4, GetVector(BreakVector));
    dump[8] = PortIn(PicMask);
    dump[9] = PortIn(Com1Base + RegIer);
    dump[10] = PortIn(Com1Base + RegLcr);
    uint16_t handle, put;
    if (uint16_t error = DosCreate(name, &handle)) ExitProgram(static_cast<uint8_t>(error));
    if (uint16_t error = DosWrite(handle, dump, sizeof dump, &put)) ExitProgram(static_cast<uint8_t>(error));
    DosClose(handle);
}
