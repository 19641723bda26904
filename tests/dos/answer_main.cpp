// answer_main.cpp — test-only DOS program: answers a call on COM1 as a BBS does before it starts a door.
//
// ANSWER: 2400 bps 8N1 with DTR and RTS up, "ATS0=1" to the modem, then writes READY.TXT (the
// host's caller waits for it: the modem refuses calls until DTR is up and auto-answer is on),
// waits for carrier (DCD), reads away the modem's "CONNECT ..." line and exits with DTR still
// up, so the next program finds a caller on line. Exits 0, or 1 when no call came within
// CallWaitSeconds, 2 when the CONNECT line did not follow.
#include "tests/dos/comline.h"

namespace {
constexpr uint32_t CallWaitSeconds = 40;
constexpr uint32_t ConnectLineSeconds = 10;
constexpr uint16_t Divisor2400 = 48;  // 115200 / 2400
constexpr uint8_t ExitNoCall = 1;
constexpr uint8_t ExitNoConnectLine = 2;

void SendText(const char* text) {
    while (*text) Com1Send(static_cast<uint8_t>(*text++));
}

// Reads what the modem says until `word` has come and then a line feed; false on timeout.
bool ReadPast(const char* word, uint32_t seconds) {
    uint32_t start = ReadTickCount();
    uint8_t matched = 0;
    bool seen = false;
    while (!TicksPassed(start, seconds * TicksPerSecond)) {
        if (!(Com1(RegLsr) & LsrDataReady)) continue;
        uint8_t c = Com1(RegData);
        if (seen) {
            if (c == '\n') return true;
            continue;
        }
        matched = c == static_cast<uint8_t>(word[matched]) ? static_cast<uint8_t>(matched + 1) : (c == static_cast<uint8_t>(word[0]) ? 1 : 0);
        seen = word[matched] == 0;
    }
    return false;
}
}  // namespace

void ProgramMain() {
    Com1Out(RegIer, 0);
    Com1Out(RegLcr, LcrDlab);
    Com1Out(RegDivisorLow, static_cast<uint8_t>(Divisor2400));
    Com1Out(RegDivisorHigh, static_cast<uint8_t>(Divisor2400 >> 8));
    Com1Out(RegLcr, LcrEightNoneOne);
    Com1Out(RegMcr, McrDtr | McrRts);
    while (Com1(RegLsr) & LsrDataReady) Com1(RegData);

    SendText("ATS0=1\r");
    ReadPast("OK", 3);  // the modem's answer to the command; go on without it

    uint16_t handle, put;
    if (DosCreate("READY.TXT", &handle) == 0) {
        DosWrite(handle, "ready\r\n", 7, &put);
        DosClose(handle);
    }

    uint32_t start = ReadTickCount();
    while (!(Com1(RegMsr) & MsrCarrier)) {
        if (TicksPassed(start, CallWaitSeconds * TicksPerSecond)) ExitProgram(ExitNoCall);
    }
    if (!ReadPast("CONNECT", ConnectLineSeconds)) ExitProgram(ExitNoConnectLine);
}
