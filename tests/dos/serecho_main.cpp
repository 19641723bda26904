// serecho_main.cpp — test-only DOS program: echoes COM1 through the serial driver until the carrier drops.
//
// SERECHO rate code: opens COM1 at `rate`, sends EchoGreeting (the caller waits for it before
// it sends), then sends back every byte it receives, and when the carrier is gone closes the link and checks that the IRQ 4 vector and the 8259 mask are as
// they were before it ran. Exits with `code` when everything held, otherwise with one of the
// numbers below, so a batch file's errorlevel ladder tells which check failed.
#include "common/numbers.h"
#include "platform/pcports.h"
#include "platform/platform.h"
#include "serial/serial.h"

constexpr uint16_t EchoPort = 1;  // COM1: IRQ 4, vector 0Ch
constexpr uint8_t EchoVector = PicVectorBase + 4;
constexpr uint8_t EchoIrqMaskBit = 1 << 4;
constexpr char EchoGreeting[] = "SERECHO\r\n";
constexpr uint8_t ExitBadArguments = 90;
constexpr uint8_t ExitOpenRefused = 91;
constexpr uint8_t ExitNotInstalled = 92;  // vector or mask unchanged while the link was open
constexpr uint8_t ExitVectorLeft = 93;
constexpr uint8_t ExitMaskLeft = 94;

static bool NumberArgument(uint8_t index, int32_t* value) {
    char text[16];
    uint8_t length = Argument(index, text, sizeof text);
    uint8_t bad;
    return TextToNumber(TextView(reinterpret_cast<const uint8_t*>(text), length), value, &bad);
}

void ProgramMain() {
    int32_t rate, code;
    if (ArgumentCount() != 2 || !NumberArgument(1, &rate) || !NumberArgument(2, &code)) {
        ExitProgram(ExitBadArguments);
    }
    FarAddress vectorBefore = GetVector(EchoVector);
    uint8_t maskBefore = PortIn(PicMask);

    SerialInit();
    if (!SerialOpen(EchoPort, rate)) ExitProgram(ExitOpenRefused);
    bool installed = GetVector(EchoVector) != vectorBefore && (PortIn(PicMask) & EchoIrqMaskBit) == 0;
    WaitMilliseconds(1500);
    for (const char* c = EchoGreeting; *c; ++c) SerialSend(static_cast<uint8_t>(*c));

    while (CarrierPresent()) {
        if (SerialAvailable()) SerialSend(SerialRead());
    }
    SerialClose();

    if (!installed) ExitProgram(ExitNotInstalled);
    if (GetVector(EchoVector) != vectorBefore) ExitProgram(ExitVectorLeft);
    if (PortIn(PicMask) != maskBefore) ExitProgram(ExitMaskLeft);
    ExitProgram(static_cast<uint8_t>(code));
}
