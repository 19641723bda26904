// internal.h — what the simulated PC's parts share: the machine's state and the procedures the
// parts call on one another. Private to platform/host/pcmodel.
//
// Calls go one way only, down this list (a part calls the parts above it, never below):
//   machine.cpp      the state mapping, the vector table, the host screen's hook
//   pic.cpp          the master 8259
//   uart.cpp         the 8250/16550s and the lines attached to them
//   sockets.cpp      a socket handle handed over by the BBS, joined to a port as its line
//   biosdata.cpp     the BIOS data area and its tick clock
//   dosfiles.cpp, memory.cpp, startup.cpp   DOS files, memory, program end
//   cpu.cpp          the interrupt flag, the I/O bus, interrupt points, the halt
//   farmemory.cpp, video.cpp, keyboard.cpp, speaker.cpp
//   dosservices.cpp  environment, command line, clock, version, probes, time slices
//   sysop.cpp        the words for the sysop beside the screen, and their hook
//   board.cpp        power-on: each part's reset, in this order
// Everything that must outlive a program run in a forked child, for the parent to inspect,
// lives in the one MAP_SHARED mapping (Machine()); host-side objects that only make sense in
// one process (the lines, the key source, the handle table, the environment) are ordinary
// globals, which fork copies.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "platform/platform.h"

struct LineBackend;

constexpr uint32_t MemoryBytes = 1u << 20;          // 1 MiB: linear addresses wrap here, as on an 8086
constexpr uint32_t KeyQueueWords = 4096;            // roomier than the BIOS's 15 keys: a pasted text is never cut
constexpr uint32_t ToneLogEntries = 4096;
constexpr uint8_t ComPorts = 4;
constexpr size_t SysopTextBytes = 512;              // a status or end text, cut to fit
constexpr uint8_t UartFifoBytes = 16;               // a 16550's receive FIFO
constexpr uint16_t BiosSegment = 0xF000;
constexpr uint16_t BiosIretOffset = 0xFF53;         // a bare IRET in the BIOS: the default of most vectors
constexpr uint16_t BiosIrqOffset = 0xFF23;          // the BIOS's "unexpected hardware interrupt": EOI, IRET
constexpr FarAddress IrqEntryAddress = {0x0100, 0x0A00};  // where our one interrupt entry "lives"

struct SimUartState {
    uint8_t fifo[UartFifoBytes];  // received bytes; one slot (RBR) while the FIFO is off
    bool fifoInCall[UartFifoBytes];  // the byte came while the line was connected (the caller's)
    uint8_t fifoHead, fifoCount;
    uint8_t lastRead;             // RBR keeps returning the last byte when nothing is waiting
    bool fifoOn;                  // FCR bit 0
    uint8_t ier, lcr, mcr, scratch, dll, dlm;
    uint32_t msrReads;
    uint8_t msrSeen;              // MSR as the program last read it
    bool lineOpened;              // the driver touched the port since its line was attached (Open was called)
};

struct SimPicState {
    uint8_t mask;          // IMR, port 21h
    uint8_t inService;     // ISR
    uint8_t level;         // the IRQ inputs as last seen
    uint8_t armed;         // rose since it was last acknowledged (the edge-sense latch)
    bool readInService;    // OCW3 chose ISR for reads of port 20h
    uint32_t eoiCount;
    uint32_t taken;        // interrupts the CPU took (INTA cycles)
};

// The memory comes first and the rest after it, so that what an idle program touches (the
// vector table, the BIOS data area, the text page, the registers below) is a few pages.
struct SimState {
    uint8_t memory[MemoryBytes];
    SimUartState uart[ComPorts];
    SimPicState pic;
    bool interruptsEnabled;  // the CPU's IF
    void (*irqBody)();
    uint32_t strayInterrupts;
    uint8_t port61;          // system control port B: speaker gate and data
    uint32_t activity;       // counts accesses, to call the screen hook now and then

    uint32_t keyHead, keyCount;
    bool breakFlag;

    uint32_t idleTicks;      // 0: the clock follows the host clock
    uint32_t clockBaseTicks;
    int64_t clockBaseNanoseconds;
    uint32_t clockSpeed;
    int32_t dayNumber;       // the date DOS keeps, as days since 1970-01-01; each midnight adds one
    int32_t clockBaseDay;    // the date at clockBaseTicks

    uint8_t dosMajor, desqviewAnswer;
    uint16_t windowsAnswer;
    uint32_t slicesInt2f, slicesDesqview, slicesIdle, halts;

    uint32_t toneCount;
    uint32_t elapsedMilliseconds;
    struct {
        uint16_t hertz;
        uint32_t atMilliseconds;
    } tones[ToneLogEntries];
    uint16_t keys[KeyQueueWords];

    char sysopStatus[SysopTextBytes];  // the last SysopStatus and SysopEnd, NUL-terminated
    char sysopEnd[SysopTextBytes];
    char sysopTroubles[SysopTextBytes];  // every SysopTrouble since power-on, one line each, as far as they fit
};

// ---- machine.cpp ------------------------------------------------------------------------------
SimState& Machine();  // the powered-on machine (aborts before the first SimReset)
uint32_t Linear(uint16_t segment, uint16_t offset);
void MachineReset();  // memory zero, the BIOS's vectors, IF on, no screen hook
FarAddress VectorAt(uint8_t vector);
void SetVectorAt(uint8_t vector, FarAddress address);
void CallScreenHook(bool idle);
void NoteActivity();  // video or port traffic: the host's screen hook runs now and then

// ---- pic.cpp --------------------------------------------------------------------------------------
void PicReset();
bool PicOwnsPort(uint16_t port);
uint8_t PicRead(uint16_t port);
void PicWrite(uint16_t port, uint8_t value);
void PicSetLevels(uint8_t levels);  // the IRQ inputs now (bit n: IRQ n high)
void DeliverInterrupts();           // while IF is on, every deliverable request goes to its handler

// ---- uart.cpp -------------------------------------------------------------------------------------
void UartReset();
bool UartOwnsPort(uint16_t port);
uint8_t UartRead(uint16_t port);
void UartWrite(uint16_t port, uint8_t value);
uint8_t UartIrqLevels();     // bit n: IRQ n is high
void UartsReceive();         // at an interrupt point: a byte from each line that has one, where there is room
// The CPU is about to wait: every line's Idle (output gathered for a burst goes out); the
// longest the CPU may sleep, in milliseconds (0: a byte could move into a UART now; -1: as long
// as it likes, until input comes).
int LinesIdle();
bool CarrierChangeUnseen();  // a line's carrier changed since the program last read its MSR
int LineWaitHandles(int* handles, uint8_t* ports, int capacity);  // the lines' handles, and whose each is
void LineWoken(uint8_t port, bool ready);                         // the sleep on them is over
LineBackend* AttachedLine(uint8_t port);  // COMn's line; nullptr when none is, or there is no COMn

// ---- sockets.cpp ----------------------------------------------------------------------------------
void SocketsReset();  // no sockets until the devices say how a handle becomes a line

// ---- biosdata.cpp ---------------------------------------------------------------------------------
void BiosDataReset();  // the data area's fixed fields and the clock at the host's time of day
uint8_t* Bda();
uint32_t TickCount();  // 40:6C as it stands
void UpdateClock();    // 40:6C brought up to the host clock (unless the clock moves by idle ticks)
int IdleSleepMilliseconds();  // one tick of the clock as it runs
int ClockWaitMilliseconds(uint32_t ticks);  // until 40:6C has moved `ticks` on, or the next minute of the day
void DateOfDay(int32_t dayNumber, uint16_t* year, uint8_t* month, uint8_t* day);

// ---- dosfiles.cpp, memory.cpp, startup.cpp ----------------------------------------------------------
void FilesReset();
void MemoryReset();
void StartupReset();

// ---- cpu.cpp --------------------------------------------------------------------------------------
// An interrupt point: the lines move bytes into the UARTs, the 8259 sees the new levels, and
// a pending request is taken if IF is on.
void InterruptPoint();
// The HLT of an idle machine: the lines hear that the CPU waits, then it sleeps until a line
// or the keyboard (keyHandle, or -1) has something, or `milliseconds` have passed, or sooner
// when a line asks to be looked at again (at once when one has a byte ready).
void HaltUntilInput(int milliseconds, int keyHandle);

// ---- keyboard.cpp, video.cpp, speaker.cpp ------------------------------------------------------------
void KeyboardReset();
int KeyWaitHandle();  // the key source's descriptor to sleep on, or -1
int KeyWaitLimit();   // how long the key source may sleep with what it holds, in ms, or -1
// INT 9: keys that came from the key source go into the BIOS queue, as the keyboard's own
// interrupt puts them there while the program does something else (a halt, a wait for XON).
void KeyboardInterrupt();
void VideoReset();
void SpeakerReset();

// ---- dosservices.cpp, sysop.cpp ---------------------------------------------------------------------
void ServicesReset();
void SysopReset();
