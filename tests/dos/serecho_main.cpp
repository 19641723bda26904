// serecho_main.cpp — test-only DOS program: echoes COM1 through the serial driver until the carrier drops.
//
// SERECHO rate code [FO]: opens COM1 at `rate`, sends EchoGreeting (the caller waits for it
// before it sends), then sends back every byte it receives, and when the carrier is gone closes
// the link and checks that the IRQ 4 vector and the 8259 mask are as they were before it ran.
// With F it first lets the ring fill: it reads nothing until 1024 bytes wait and the line has
// then been quiet for a moment (so the bytes after the 1024th were dropped), and echoes only
// after that. With O it first turns the 16550's FIFO on, as a BBS or a FIFO driver may leave
// it. Exits with `code` when everything held, otherwise with one of the numbers below,
// so a batch file's errorlevel ladder tells which check failed.
#include "common/numbers.h"
#include "platform/pcports.h"
#include "platform/platform.h"
#include "serial/serial.h"

namespace {

constexpr uint16_t EchoPort = 1;  // COM1: IRQ 4, vector 0Ch
constexpr uint8_t EchoVector = PicVectorBase + Com1Irq;
constexpr uint8_t EchoIrqMaskBit = 1 << Com1Irq;
constexpr char EchoGreeting[] = "SERECHO\r\n";
constexpr uint8_t FcrFifoOnTrigger14 = FcrEnableFifo | FcrClearReceiver | FcrClearTransmitter | FcrTrigger14;
constexpr uint16_t FillWaitSeconds = 30;   // the caller sends well within this
constexpr uint16_t DropQuietMilliseconds = 1000;  // what comes after the 1024th is dropped meanwhile
constexpr uint8_t ExitBadArguments = 90;
constexpr uint8_t ExitOpenRefused = 91;
constexpr uint8_t ExitNotInstalled = 92;  // vector or mask unchanged while the link was open
constexpr uint8_t ExitVectorLeft = 93;
constexpr uint8_t ExitMaskLeft = 94;
constexpr uint8_t ExitNeverFull = 95;

bool NumberArgument(uint8_t index, int32_t* value) {
    char text[16];
    uint8_t length = Argument(index, text, sizeof text);
    uint8_t bad;
    return TextToNumber(TextView(reinterpret_cast<const uint8_t*>(text), length), value, &bad);
}

// The letters of the third argument: F fill the ring first, O leave the FIFO on.
bool OptionsArgument(bool* fill, bool* fifoOn) {
    char text[4];
    uint8_t length = Argument(3, text, sizeof text);
    for (uint8_t i = 0; i < length; ++i) {
        char c = static_cast<char>(text[i] & ~0x20);  // either case
        if (c == 'F') {
            *fill = true;
        } else if (c == 'O') {
            *fifoOn = true;
        } else {
            return false;
        }
    }
    return length > 0;
}

void WaitForFullRing() {
    for (uint16_t waited = 0; RingCount < RingCapacity; waited += 10) {
        if (waited >= FillWaitSeconds * 1000) ExitProgram(ExitNeverFull);
        BiosWait(10);
    }
    BiosWait(DropQuietMilliseconds);
}

}  // namespace

void ProgramMain() {
    int32_t rate, code;
    bool fill = false, fifoOn = false;
    uint8_t arguments = ArgumentCount();
    if (arguments < 2 || arguments > 3 || !NumberArgument(1, &rate) || !NumberArgument(2, &code) ||
        (arguments == 3 && !OptionsArgument(&fill, &fifoOn))) {
        ExitProgram(ExitBadArguments);
    }
    if (fifoOn) PortOut(ComBases[EchoPort - 1] + RegFcr, FcrFifoOnTrigger14);
    FarAddress vectorBefore = GetVector(EchoVector);
    uint8_t maskBefore = PortIn(PicMask);

    SerialInit();
    if (!SerialOpen(EchoPort, rate)) ExitProgram(ExitOpenRefused);
    bool installed = GetVector(EchoVector) != vectorBefore && (PortIn(PicMask) & EchoIrqMaskBit) == 0;
    for (const char* c = EchoGreeting; *c; ++c) SerialSend(static_cast<uint8_t>(*c));
    if (fill) WaitForFullRing();

    while (CarrierPresent()) {
        if (SerialAvailable()) SerialSend(SerialRead());
    }
    SerialClose();

    if (!installed) ExitProgram(ExitNotInstalled);
    if (GetVector(EchoVector) != vectorBefore) ExitProgram(ExitVectorLeft);
    if (PortIn(PicMask) != maskBefore) ExitProgram(ExitMaskLeft);
    ExitProgram(static_cast<uint8_t>(code));
}
