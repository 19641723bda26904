// pickup.h — what PICKUP's rooms share: the command line's settings, the exit codes, the port.
#pragma once

#include <stdint.h>

#include "platform/platform.h"

// ---- Exit codes, for "if errorlevel" in the node's batch file ---------------------------------
constexpr uint8_t ExitConnected = 0;   // a caller is on line, DTR up (PICKUP /H: the line is free)
constexpr uint8_t ExitNoCall = 1;      // no call within the wait
constexpr uint8_t ExitNoModem = 2;     // no OK from the modem (PICKUP /H: the carrier stayed)
constexpr uint8_t ExitBadUsage = 3;    // the command line is wrong
constexpr uint8_t ExitStopped = 4;     // Esc, Ctrl-C or Ctrl-Break on the local keyboard

struct Settings {
    uint16_t port = 1;             // COM1 to COM4
    int32_t waitSeconds = 0;       // 0: for ever
    int32_t rate = 57600;          // what DOSBox's modem says it connects at
    bool raw = false;              // /R: no telnet negotiation
    bool hangUp = false;           // /H
    bool usage = false;            // /?
    bool waitGiven = false, rateGiven = false;
    char logPath[ArgumentRoom] = "";   // /L:file, the node log; empty: none
    char linePath[ArgumentRoom] = "";  // /V:file, the batch file that names the line's character set
};

extern Settings Given;
extern uint16_t Base;  // the UART's port address

// Esc, Ctrl-C or Ctrl-Break on the local keyboard ends the program (ExitStopped).
void StopOnKey();

// The /W wait has run out (never with /W:0).
bool WaitIsOver();
