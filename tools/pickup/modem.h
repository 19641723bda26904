// modem.h — PICKUP's dialogue with the modem: its lines (DTR, DCD), its answers, and setting it up to answer.
#pragma once

#include <stdint.h>

#include "common/shortstring.h"

bool Carrier();                // DCD, read from the UART's modem status register
void SetDtr(bool on);          // RTS stays up, OUT2 gates the IRQ
void WaitTicks(int32_t ticks);

// What the modem says comes as lines, "\r\nCONNECT 57600\r\n": TakeModemLine is true when a
// byte completed a line, which is then in ModemLine. Empty lines are skipped.
extern ShortString<40> ModemLine;
bool TakeModemLine();
bool ModemSaid(TextView start);  // ModemLine starts with `start`
extern bool Rang;                // a RING came since the last call was answered

// Hangs up a call that a program before left on line, raises DTR (from here a caller's call
// rings and waits to be answered: nothing below ends it), erases whatever a door or a caller
// left in the modem's command line, and sets the modem to answer on the first ring. Tries a
// few times; when no command ever gets its OK, says what was sent and what came back and ends
// with ExitNoModem once the wait (/W) is over.
void SetUpModem();
