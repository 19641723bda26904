// keyboard.cpp — the BIOS keyboard on the simulated PC: the key queue, the local key source
// polled at the keyboard calls, and Ctrl-Break with its flag.
#include <stdio.h>
#include <stdlib.h>

#include "platform/host/pcmodel/internal.h"
#include "platform/host/pcmodel/pcmodel.h"

namespace {
constexpr uint16_t BdaBreakFlag = 0x71;  // 40:71 bit 7: Ctrl-Break was pressed
constexpr uint8_t BreakSeen = 0x80;
constexpr uint16_t EndOfKeysKey = 0x011B;  // Esc: scan code 01h, ASCII 1Bh

bool (*keySource)(uint16_t*, bool*) = nullptr;
int (*keyHandle)() = nullptr;
int (*keyPatience)() = nullptr;

void PushKey(uint16_t key) {
    SimState& m = Machine();
    if (m.keyCount == KeyQueueWords) return;  // full: the BIOS beeps and drops the key
    m.keys[(m.keyHead + m.keyCount++) % KeyQueueWords] = key;
}

void PollLocalKeys() {
    if (!keySource) return;
    uint16_t key;
    bool breakKey;
    while (Machine().keyCount < KeyQueueWords) {
        key = 0;
        breakKey = false;
        if (!keySource(&key, &breakKey)) return;
        if (breakKey) SimPressBreak();
        else PushKey(key);
    }
}
}  // namespace

void KeyboardReset() {
    keySource = nullptr;
    keyHandle = nullptr;
    keyPatience = nullptr;
}

int KeyWaitHandle() { return keyHandle ? keyHandle() : -1; }
int KeyWaitLimit() { return keyPatience ? keyPatience() : -1; }

void KeyboardInterrupt() { PollLocalKeys(); }

bool KeyboardHasKey() {
    InterruptPoint();
    PollLocalKeys();
    CallScreenHook(false);
    return Machine().keyCount > 0;
}

uint16_t KeyboardReadKey() {
    SimState& m = Machine();
    for (;;) {
        InterruptPoint();
        PollLocalKeys();
        if (m.keyCount > 0) break;
        // The BIOS waits for a key without end. With no keyboard plugged in at all (a test
        // bench that forgot one) that is a hang: said, and stopped.
        if (!keySource) {
            fprintf(stderr, "the program waits for a key, and no keyboard is there to give one\n");
            abort();
        }
        // Keys that were a pipe or a file that has ended (a tool run from cron, input from
        // /dev/null): the program gets Esc, a key that means no and goes on wherever any key
        // is asked for, and so ends as it would with a sysop who pressed it.
        if (KeyWaitHandle() < 0) return EndOfKeysKey;
        CallScreenHook(true);
        HaltUntilInput(m.idleTicks ? IdleSleepMilliseconds() : ClockWaitMilliseconds(TicksPerDay), KeyWaitHandle());
        if (m.idleTicks) SimAdvanceTicks(m.idleTicks);
    }
    uint16_t key = m.keys[m.keyHead];
    m.keyHead = (m.keyHead + 1) % KeyQueueWords;
    --m.keyCount;
    return key;
}

void ClearBreak() { Machine().breakFlag = false; }

void SimPressKey(uint16_t scanAndAscii) { PushKey(scanAndAscii); }

void SimPressBreak() {
    PushKey(0x0000);  // the BIOS's break word
    Bda()[BdaBreakFlag] |= BreakSeen;
    Machine().breakFlag = true;  // INT 1Bh: our handler's whole work
}

size_t SimKeysWaiting() { return Machine().keyCount; }

void SimSetKeySource(bool (*poll)(uint16_t* key, bool* breakKey), int (*handle)()) {
    Machine();
    keySource = poll;
    keyHandle = handle;
}

void SimSetKeyPatience(int (*milliseconds)()) {
    Machine();
    keyPatience = milliseconds;
}
