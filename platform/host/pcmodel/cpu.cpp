// cpu.cpp — the simulated CPU's side of the PC: the interrupt flag, the I/O bus to the UARTs,
// the 8259 and port 61h, interrupt points, the vectors and the one interrupt entry, and the
// halt that lets an idle machine sleep.
#include <poll.h>
#include <unistd.h>

#include "platform/pcports.h"
#include "platform/host/pcmodel/internal.h"
#include "platform/host/pcmodel/pcmodel.h"

// ---- Interrupt points and the interrupt flag -------------------------------------------------------
void InterruptPoint() {
    Machine();
    UartsReceive();
    PicSetLevels(UartIrqLevels());
    DeliverInterrupts();
}

void InterruptsOff() { Machine().interruptsEnabled = false; }

void InterruptsOn() {
    Machine().interruptsEnabled = true;
    InterruptPoint();
}

bool SimInterruptsEnabled() { return Machine().interruptsEnabled; }

// A sleep on the lines' and the keyboard's descriptors stands for the wait for the next
// interrupt: the one that input would raise, or the timer's.
void HaltUntilInput(int milliseconds, int keyHandle) {
    constexpr int MaxHandles = 8;
    int lineMs = LinesIdle();
    if (lineMs == 0) return;
    if (lineMs > 0 && lineMs < milliseconds) milliseconds = lineMs;
    int keyMs = KeyWaitLimit();
    if (keyMs >= 0 && keyMs < milliseconds) milliseconds = keyMs;
    int handles[MaxHandles];
    uint8_t ports[MaxHandles];
    int n = LineWaitHandles(handles, ports, MaxHandles - 1);
    struct pollfd fds[MaxHandles];
    for (int i = 0; i < n; ++i) fds[i] = {handles[i], POLLIN, 0};
    if (keyHandle >= 0) fds[n] = {keyHandle, POLLIN, 0};
    int polled = n + (keyHandle >= 0 ? 1 : 0);
    if (polled > 0) {
        if (poll(fds, static_cast<nfds_t>(polled), milliseconds) < 0)
            for (int i = 0; i < n; ++i) fds[i].revents = 0;  // interrupted: nothing is known
        for (int i = 0; i < n; ++i) LineWoken(ports[i], fds[i].revents != 0);
    } else {
        usleep(static_cast<useconds_t>(milliseconds) * 1000);
    }
}

// ---- Ports ----------------------------------------------------------------------------------------
uint8_t PortIn(uint16_t port) {
    InterruptPoint();
    SimState& m = Machine();
    uint8_t value = 0xFF;  // an empty bus reads all ones
    if (UartOwnsPort(port)) value = UartRead(port);
    else if (PicOwnsPort(port)) value = PicRead(port);
    else if (port == SystemPortB) value = m.port61;
    PicSetLevels(UartIrqLevels());
    DeliverInterrupts();
    NoteActivity();
    return value;
}

void PortOut(uint16_t port, uint8_t value) {
    InterruptPoint();
    SimState& m = Machine();
    if (UartOwnsPort(port)) UartWrite(port, value);
    else if (PicOwnsPort(port)) PicWrite(port, value);
    else if (port == SystemPortB) m.port61 = value;
    PicSetLevels(UartIrqLevels());
    DeliverInterrupts();
    NoteActivity();
}

// ---- Vectors and the interrupt entry --------------------------------------------------------------
FarAddress GetVector(uint8_t vector) {
    Machine();
    return VectorAt(vector);
}

void SetVector(uint8_t vector, FarAddress handler) {
    Machine();
    SetVectorAt(vector, handler);
}

FarAddress SimVector(uint8_t vector) { return GetVector(vector); }

FarAddress IrqEntry(void (*body)()) {
    Machine().irqBody = body;
    return IrqEntryAddress;
}
