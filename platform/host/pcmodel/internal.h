// simpc.h — the simulated PC's shared state and the procedures its parts (CPU and 8259, UARTs,
// BIOS, DOS) call on one another. Private to platform/host.
//
// Everything a test may want to inspect after a forked program ended lives in one MAP_SHARED
// mapping (Machine()); host-side objects that only make sense in one process (backends, the
// caller script, the handle table, the environment) are ordinary globals, which fork copies.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "platform/platform.h"

struct LineBackend;

constexpr uint32_t MemoryBytes = 1u << 20;          // 1 MiB: linear addresses wrap here, as on an 8086
constexpr uint32_t LineQueueBytes = 256u << 10;     // far side -> UART, per port
constexpr uint32_t TransmitLogBytes = 1u << 20;     // UART -> far side, per port (the last 1 MiB is kept)
constexpr uint32_t KeyQueueWords = 4096;            // roomier than the BIOS's 15 keys; tests type a lot
constexpr uint32_t ToneLogEntries = 4096;
constexpr uint8_t ComPorts = 4;
constexpr uint8_t UartFifoBytes = 16;               // a 16550's receive FIFO
constexpr uint16_t BiosSegment = 0xF000;
constexpr uint16_t BiosIretOffset = 0xFF53;         // a bare IRET in the BIOS: the default of most vectors
constexpr uint16_t BiosIrqOffset = 0xFF23;          // the BIOS's "unexpected hardware interrupt": EOI, IRET
constexpr FarAddress IrqEntryAddress = {0x0100, 0x0A00};  // where our one interrupt entry "lives"

struct SimUartState {
    uint8_t fifo[UartFifoBytes];  // received bytes; one slot (RBR) while the FIFO is off
    uint8_t fifoHead, fifoCount;
    uint8_t lastRead;             // RBR keeps returning the last byte when nothing is waiting
    bool fifoOn;                  // FCR bit 0
    uint8_t ier, lcr, mcr, scratch, dll, dlm;
    bool dcd, cts, dsr;
    uint32_t msrReads;
    uint32_t carrierOnAtRead;     // 0: no change planned; else the MSR read that first sees DCD
    uint32_t carrierOffAfterRead; // 0: none; else the last MSR read that still sees DCD
    uint32_t ctsOnAtRead;         // 0: none; else the MSR read that first sees CTS
    bool paced;                   // bytes arrive with a chance per interrupt point
    double paceChance;
    uint64_t paceRandom;          // xorshift state, so a child continues the parent's sequence
    bool backendOpened;
};

struct SimLineState {
    uint8_t queue[LineQueueBytes];  // bytes the far side has sent and the UART has not taken
    uint32_t queueHead, queueCount;
    uint8_t log[TransmitLogBytes];  // ring of what the door wrote to THR
    uint64_t logTotal;
};

struct SimPicState {
    uint8_t mask;          // IMR, port 21h
    uint8_t inService;     // ISR
    uint8_t level;         // the IRQ inputs as last seen
    uint8_t armed;         // rose since it was last acknowledged (the edge-sense latch)
    bool readInService;    // OCW3 chose ISR for reads of port 20h
    uint32_t eoiCount;
};

struct SimState {
    uint8_t memory[MemoryBytes];
    SimUartState uart[ComPorts];
    SimLineState line[ComPorts];
    SimPicState pic;
    bool interruptsEnabled;  // the CPU's IF
    void (*irqBody)();
    uint32_t strayInterrupts;
    uint8_t port61;          // system control port B: speaker gate and data
    uint32_t activity;       // counts accesses, to call the screen hook now and then

    uint16_t keys[KeyQueueWords];
    uint32_t keyHead, keyCount;
    bool breakFlag;

    uint32_t idleTicks;      // 0: the clock follows the host clock
    uint32_t clockBaseTicks;
    int64_t clockBaseNanoseconds;
    uint32_t clockSpeed;

    uint8_t dosMajor, desqviewAnswer;
    uint16_t windowsAnswer;
    uint32_t slicesInt2f, slicesDesqview, slicesIdle, halts;

    uint32_t toneCount;
    struct {
        uint16_t hertz;
        uint32_t atMilliseconds;
    } tones[ToneLogEntries];
    uint32_t elapsedMilliseconds;

    uint32_t fileOperations;
    uint32_t faultAtOperation;  // 0: nothing armed
    uint8_t faultKind;          // SimFault
    uint16_t faultError;
    uint32_t allocations;
    uint32_t allocationFailAt;  // 0: nothing armed
};

SimState& Machine();
uint32_t Linear(uint16_t segment, uint16_t offset);

// An interrupt point: the far sides move bytes into the UARTs, caller scripts advance, the 8259
// sees the new levels, and a pending request is taken if IF is on.
void InterruptPoint();
void UpdateIrqLines();
void DeliverInterrupts();
void NoteActivity();  // video or port traffic: the host's screen hook runs now and then

// UART model and line side (uart.cpp).
bool UartOwnsPort(uint16_t port);
uint8_t UartRead(uint16_t port);
void UartWrite(uint16_t port, uint8_t value);
uint8_t UartIrqLevels();  // bit n: IRQ n is high
void LinesStep();         // the far sides at an interrupt point
bool LinesHaveInputReady();  // a byte could move into a UART now (WaitForInterrupt must not sleep)
int LineWaitHandles(int* handles, int capacity);
void ResetUarts();

// BIOS (bios.cpp).
void UpdateClock();
void ResetBios();
uint32_t HostTicksNow();
int64_t MonotonicNanoseconds();
void CallScreenHook(bool idle);

// DOS (dosfiles.cpp, dosservices.cpp).
void ResetFiles();
void ResetServices();
