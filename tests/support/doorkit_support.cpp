// doorkit_support.cpp — the door-kit fixture: the door's modules started as the door starts them.
#include "tests/support/doorkit_support.h"

#include "ansiscreen/ansiscreen.h"
#include "console/console.h"
#include "doorkit/call.h"
#include "doorkit/door32.h"
#include "doorkit/doorconsole.h"
#include "doorkit/dropfile.h"
#include "platform/host/testbench/testbench.h"
#include "serial/serial.h"

// Gives each test a door restarted on a fresh simulated machine. SetUp and table-driven tests both
// go through RestartDoor, which closes the old port, resets the machine, assigns the global
// settings by hand and only then starts the modules. The door is left in local mode; OpenRemote
// turns it into a call over a serial port.
static const ShortString<10> DefaultSequences[3] = {
    {9, {27, '[', '0', ';', '1', ';', '3', '7', 'm'}},
    {7, {27, '[', '0', ';', '3', '7', 'm'}},
    {9, {27, '[', '0', ';', '1', ';', '3', '0', 'm'}},
};

static void NoIdle() {}
static void NoSysopKey(uint8_t) {}

void DoorkitTest::SetUp() {
    DoorTest::SetUp();
    RestartDoor();
}

void DoorkitTest::RestartDoor() {
    SerialClose();
    FreeDropFile();
    SimReset();
    PrepareNode();
    LocalMode = true;
    LocalBellOff = true;
    CheckCarrier = true;
    Utf8Line = false;
    InactivitySeconds = 300;
    WarningSeconds = 120;
    for (int i = 0; i < 3; ++i) ColorSequences[i] = DefaultSequences[i];
    ColorLeadChar = '~';
    CallState = CallStateRecord{};
    CallState.NodeNumber.Assign(TextView("1"));
    NodeOption.Clear();
    BbsDirectoryAsWritten.Clear();
    DropFileNamed.Clear();
    DropKind = DoorSys;

    ConsoleStart();
    SetDirectVideo(true);
    SerialInit();
    AnsiReset();
    ConsoleInit();
    SetIdleHook(NoIdle);
    SetSysopKeyHook(NoSysopKey);
}

void DoorkitTest::TearDown() {
    SerialClose();
    FreeDropFile();
    // The no-op hooks go back in so that a hook installed by a test is not called once that test
    // is over.
    SetIdleHook(NoIdle);
    SetSysopKeyHook(NoSysopKey);
    DoorTest::TearDown();
}

void DoorkitTest::OpenRemote(uint8_t port) {
    // Carrier is raised before the port is opened. A failed open returns from here at once, so
    // LocalMode then stays true.
    SimSetCarrier(port, true);
    ASSERT_TRUE(SerialOpen(port, 38400));
    LocalMode = false;
}

std::string ScreenRowTrimmed(uint8_t row) {
    std::string text = SimScreenRow(row);
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}
