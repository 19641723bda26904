// modemsay_main.cpp — test-only DOS program: sends bytes to the modem on COM1 and records its answer.
//
// MODEMSAY FILE [TEXT...]: writes COM1's MCR and MSR as it found them ("MCR 0B MSR 30 "), sends
// the TEXT arguments one after the other (no spaces between them; {HH} is the byte HH in hex, so
// {07} is a BEL, {0D} a CR, {20} a space), then writes what comes back within ReplyMilliseconds,
// printable bytes as they are and the others as {HH}. An argument /RING instead waits (at most
// RingWaitSeconds) until the modem has said RING: a call rings now. It changes no UART register but the
// transmit buffer: DTR, RTS and the modem's state stay as the program before it left them, so
// a case can leave half a command or a BEL in DOSBox's modem, as a door or a caller would, or
// see what the modem does at start.
#include "tests/dos/comline.h"

namespace {
constexpr uint16_t ReplyMilliseconds = 1000;
constexpr uint16_t PollMilliseconds = 10;
constexpr uint32_t RingWaitSeconds = 30;
constexpr uint8_t ExitBadArguments = 90;
constexpr uint8_t ExitNoFile = 91;
constexpr uint8_t ExitNoRing = 92;

uint16_t Out = 0;

void Put(const char* text, uint16_t length) {
    uint16_t put = 0;
    DosWrite(Out, text, length, &put);
}

void PutHex(uint8_t byte) {
    char text[4] = {'{', "0123456789ABCDEF"[byte >> 4], "0123456789ABCDEF"[byte & 15], '}'};
    Put(text, 4);
}

int8_t HexDigit(char c) {
    if (c >= '0' && c <= '9') return static_cast<int8_t>(c - '0');
    if (c >= 'A' && c <= 'F') return static_cast<int8_t>(c - 'A' + 10);
    if (c >= 'a' && c <= 'f') return static_cast<int8_t>(c - 'a' + 10);
    return -1;
}

void PutReceived(uint8_t byte) {
    if (byte >= ' ' && byte < 127 && byte != '{') Put(reinterpret_cast<const char*>(&byte), 1);
    else PutHex(byte);
}

// Records what comes until the modem's "RING".
void AwaitRing() {
    const char ring[] = "RING";
    uint8_t matched = 0;
    uint32_t start = ReadTickCount();
    while (matched < 4) {
        if (TicksPassed(start, RingWaitSeconds * TicksPerSecond)) ExitProgram(ExitNoRing);
        if (!(Com1(RegLsr) & LsrDataReady)) continue;
        uint8_t byte = Com1(RegData);
        PutReceived(byte);
        matched = byte == static_cast<uint8_t>(ring[matched]) ? static_cast<uint8_t>(matched + 1) : (byte == 'R' ? 1 : 0);
    }
}

void SendArgument(const char* text, uint8_t length) {
    for (uint8_t i = 0; i < length; ++i) {
        if (text[i] == '{' && i + 3 < length && text[i + 3] == '}') {
            int8_t high = HexDigit(text[i + 1]), low = HexDigit(text[i + 2]);
            if (high < 0 || low < 0) ExitProgram(ExitBadArguments);
            Com1Send(static_cast<uint8_t>(high * 16 + low));
            i = static_cast<uint8_t>(i + 3);
        } else {
            Com1Send(static_cast<uint8_t>(text[i]));
        }
    }
}
}  // namespace

void ProgramMain() {
    char name[80];
    if (ArgumentCount() < 1) ExitProgram(ExitBadArguments);
    Argument(1, name, sizeof name);
    if (DosCreate(name, &Out) != 0) ExitProgram(ExitNoFile);
    Put("MCR ", 4);
    PutHex(Com1(RegMcr));
    Put(" MSR ", 5);
    PutHex(Com1(RegMsr));
    Put(" ", 1);
    for (uint8_t index = 2; index <= ArgumentCount(); ++index) {
        char text[ArgumentRoom];
        uint8_t length = Argument(index, text, sizeof text);
        if (length == 5 && text[0] == '/' && text[1] == 'R' && text[2] == 'I' && text[3] == 'N' && text[4] == 'G') AwaitRing();
        else SendArgument(text, length);
    }
    for (uint16_t waited = 0; waited < ReplyMilliseconds;) {
        if (Com1(RegLsr) & LsrDataReady) {
            PutReceived(Com1(RegData));
            continue;
        }
        BiosWait(PollMilliseconds);
        waited = static_cast<uint16_t>(waited + PollMilliseconds);
    }
    DosClose(Out);
}
