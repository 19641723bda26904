// pcmodel.h — the simulated PC's face: what the host start-up, the Linux devices and any layer
// wrapped around the model reach besides the platform interface. Power-on, read-only views of
// memory and registers, the machine's settings (clock, DOS version, drives, environment,
// command line), and the sockets where the outside plugs in: a line on each COM port, the
// sysop's keyboard and screen, and the DOS file and memory services as layers that can be wrapped.
//
// The machine's state (1 MiB of memory, the UARTs, the 8259, the clock) lives in one
// MAP_SHARED mapping, so that a program run in a forked child leaves its effects where the
// parent can inspect them. Pages of it that nothing touches take no memory.
#pragma once

#include <stdint.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/platform.h"

// Power-on: memory as after DOS's CLS (spaces on 07h, cursor (1,1), mode 3), the vector table
// with the BIOS's own handlers, the 8259 with IRQ 3 and 4 masked, UARTs at reset with no line
// attached, no keys, the clock at the host's time of day, the exit chain empty, the host's own
// files and memory behind the DOS calls. Files on disk are not touched. Open DOS handles are
// closed; the environment, command line, drive mappings and attached devices are forgotten
// (no device is deleted). Blocks that AllocateMemory handed out stay allocated (a module may
// still hold them). Every other call needs a machine that was powered on.
void SimReset();
// A routine to run at the end of every SimReset, after the machine's own parts: for a layer
// wrapped around the model, which puts itself back after each power-on.
void SimOnReset(void (*routine)());

// ---- Memory and registers, without side effects ------------------------------------------
uint8_t* SimMemory();  // 1 MiB, linear address = segment * 16 + offset
uint8_t SimCellChar(uint8_t column, uint8_t row);  // 1-based
uint8_t SimCellAttr(uint8_t column, uint8_t row);
std::string SimScreenRow(uint8_t row);  // the 80 characters of a row, CP437 bytes
uint8_t SimCursorColumn();  // from the BIOS data area, 1-based
uint8_t SimCursorRow();
uint8_t SimUartPeek(uint16_t base, uint16_t offset);  // as the register reads, no side effect
uint16_t SimUartDivisor(uint16_t base);
uint32_t SimMsrReads(uint8_t port);  // reads of COMn's MSR since SimReset (SimUartPeek does not count)
uint8_t SimPicMaskValue();
uint8_t SimPicRequests();   // IRR: requests latched by a rising edge and not yet taken
uint8_t SimPicInService();  // ISR: taken and not yet ended by an EOI
uint32_t SimEoiCount();     // EOI commands at port 20h (the BIOS's default handler sends one too)
FarAddress SimVector(uint8_t vector);
bool SimInterruptsEnabled();  // the CPU's IF
// The 4000 bytes of the 80x25 screen (character, attribute, row by row), then the cursor's
// column and row (1-based) and the attribute under it: the host's PCSIM_SCREEN file.
std::string SimScreenDump();

// ---- The far side of a COM port ----------------------------------------------------------
// What the UART sees of its line: bytes in and out, the modem's status lines, and what the
// driver sets (DTR/RTS/OUT2, the rate). The UART asks for a received byte at the machine's
// interrupt points, whenever RBR (or the FIFO) has room; the line decides when one is there
// (a modem's pace, a caller who has not typed yet). What the machine tells the line besides:
// when the CPU is about to wait, so that output a line gathers goes out then, and what the
// idle wait's sleep on the line's handle found.
struct LineBackend {
    virtual ~LineBackend() = default;
    virtual void Open() {}                        // the driver's first access to the port: wait for the caller if needed
    virtual bool Receive(uint8_t* byte) = 0;      // the next byte from the far side, if one is there now (never waits)
    // Whether the byte Receive just gave was the caller's, sent while the call was up: a modem
    // passes those on before it drops carrier, and then has its own words ("NO CARRIER").
    virtual bool ReceivedInCall() { return Connected(); }
    virtual void Transmit(uint8_t byte) = 0;      // a byte the door wrote to THR
    virtual bool Connected() = 0;                 // DCD
    virtual bool ClearToSend() { return Connected(); }     // CTS
    virtual bool DataSetReady() { return ClearToSend(); }  // DSR
    virtual void ModemControl(uint8_t mcr) {}     // DTR/RTS/OUT2 as the driver writes MCR
    virtual void Divisor(uint16_t divisor) {}     // the line speed as the driver writes the latch
    // The CPU is about to wait (HLT, INT 28h, a time slice given up, the BIOS's wait for a key):
    // what the line holds back goes out now. Returns how long the CPU may sleep for this line's
    // sake, in milliseconds: 0 when Receive has a byte now, -1 when only new input on
    // WaitHandle (or the timer's tick) can change anything.
    virtual int Idle() { return -1; }
    virtual int WaitHandle() { return -1; }       // a file descriptor the idle call may sleep on, or -1
    virtual void Woken(bool ready) {}             // that sleep is over: whether WaitHandle had input (or hung up)
    // The program converts characters for its caller itself (PassLineBytes): from now on every
    // byte goes through unchanged both ways. A line that converts nothing has nothing to do.
    virtual void PassBytes() {}
};
// The far side of COMn (1..4) is this line from now on (nullptr: none, so DCD, CTS and DSR
// are off). The model does not own it; SimReset detaches every line.
void SimAttachLine(uint8_t port, LineBackend* line);
// How a socket handle that the BBS handed over (JoinSocket) becomes a line: `open` returns the
// line, or nullptr when the handle is no open socket. SimReset forgets it: no sockets.
void SimSetSocketLines(LineBackend* (*open)(int32_t handle));
// The UART as a BBS or FIFO driver may leave a 16550: FIFO on, so its interrupt output stays
// high while any received byte remains (the 8259 then sees one edge for many bytes).
void SimSetFifoLeftOn(uint8_t port);

// ---- The sysop's keyboard and screen ---------------------------------------------------------
// Keys go into the BIOS queue as scan code (high byte) and ASCII (low byte), e.g. 0x3B00 for F1.
void SimPressKey(uint16_t scanAndAscii);
// Ctrl-Break: the BIOS puts 0000h in the queue (and empties nothing here) and INT 1Bh runs,
// which sets the flag that BreakPending reads.
void SimPressBreak();
size_t SimKeysWaiting();
// Local keys: polled at the keyboard calls; `handle` gives a descriptor to sleep on, or -1
// when no key can come any more (KeyboardReadKey then gives Esc, as a sysop's key that says
// no; with no key source at all it aborts instead of hanging).
void SimSetKeySource(bool (*poll)(uint16_t* key, bool* breakKey), int (*handle)());
// How long an idle machine may sleep for the key source's sake, in milliseconds (-1: until new
// input on its handle): a source that holds the start of a key sequence decides on it after its
// escape wait, with no new input to wake anyone. SimReset: none (-1).
void SimSetKeyPatience(int (*milliseconds)());
// Called at idle (idle true) and now and then while video memory or ports are busy.
void SimSetScreenHook(void (*refresh)(bool idle));
void SimSetRealTimeWaits(bool on);  // BiosWait also sleeps (a program run for real; tests keep it off)

// ---- Clock -----------------------------------------------------------------------------
void SimSetTicks(uint32_t ticks);       // 40:6C; the time of day follows from it
void SimSetTimeOfDay(uint8_t hour, uint8_t minute);
void SimAdvanceTicks(uint32_t ticks);   // wraps at midnight as the BIOS does, and DOS's date moves on
// DOS's date (DosDate); at power-on the host's. Each midnight the clock passes adds a day.
void SimSetDate(uint16_t year, uint8_t month, uint8_t day);
// Ticks that pass per WaitForInterrupt, the HLT of an idle wait (0: the clock follows the host
// clock, and WaitForInterrupt sleeps up to one tick when no input is on its way,
// WaitForInterruptWithin up to the ticks it is given or the next minute). SimReset: 0.
void SimSetIdleTicks(uint32_t ticksPerIdle);
void SimSetClockSpeed(uint32_t times);  // the host-following clock runs this many times faster
uint32_t SimTicksNow();  // 40:6C as a program would read it now (the clock brought up to date)

// ---- The sysop's words beside the screen (SysopStatus, SysopEnd, SysopTrouble) --------------
std::string SimSysopStatus();  // the last status text ("" at power-on)
std::string SimSysopEnd();     // the end the program said ("" while it said none)
// Called with each new status text: the sysop's terminal shows it.
void SimSetSysopStatusHook(void (*show)(const char* text));
std::string SimSysopTroubles();  // every SysopTrouble since power-on, each line ending in LF
// Called with each SysopTrouble: the host start-up says it on standard error.
void SimSetSysopTroubleHook(void (*say)(const char* text));

// ---- Probes and time-slice calls -----------------------------------------------------------
void SimSetDosVersion(uint8_t major);
void SimSetDesqviewAnswer(uint8_t al);
void SimSetWindowsAnswer(uint16_t ax);
struct SimSliceCounts {
    uint32_t int2f1680, desqviewPause, dosIdle, halts;  // halts: WaitForInterrupt calls
};
SimSliceCounts SimSlices();

// ---- Speaker --------------------------------------------------------------------------------
struct SimTone {
    uint16_t hertz;        // 0: speaker off
    uint32_t atMilliseconds;
};
std::vector<SimTone> SimSpeakerLog();
uint32_t SimElapsedMilliseconds();  // total of BiosWait so far

// ---- DOS side: command line, environment, drives --------------------------------------------
void SimSetArguments(const std::vector<std::string>& args);
void SimSetEnvironment(const std::string& name, const std::string& value);  // stored as DOS would: name in capitals
void SimClearEnvironment();
// A drive letter as a host folder. Unmapped, C: (the current drive) is the host's root "/";
// other unmapped drives give "path not found". Relative paths start in the current directory.
void SimMapDrive(char letter, const std::string& hostDirectory);
// DOS without SHARE: the region lock answers 1 (invalid function), and the programs go on
// without it (PCSIM_SHARE=0). SimReset: locking available, over the host's own record locks.
void SimSetLocking(bool available);
// A DOS whose rename never takes an existing file's place (every real DOS): DosReplace answers
// 1 and DosRenameReplaces is false, so the programs store in place as they do on DOS.
// SimReset: replacing, as the host's own rename does.
void SimSetReplacing(bool available);
// Told when a program's HoldEnds begins work that must not be cut off (true) and when the
// outermost ReleaseEnds ends it (false): the host start-up holds the signals that end a
// program meanwhile. SimReset: none, and nothing held.
void SimSetStoreHook(void (*hook)(bool storing));

// ---- The DOS services behind the platform calls, as layers ------------------------------------
// DosOpen .. DosFindFile go through this table, with the platform's arguments and DOS error
// numbers. SimReset puts the host's own files (DOS path rules over POSIX) there; a layer may
// take the table it finds and put a wrapper in its place.
struct SimFileCalls {
    uint16_t (*open)(const char* path, uint8_t mode, uint16_t* handle);
    uint16_t (*create)(const char* path, uint16_t* handle);
    uint16_t (*createNew)(const char* path, uint16_t* handle);
    uint16_t (*read)(uint16_t handle, void* buffer, uint16_t bytes, uint16_t* got);
    uint16_t (*write)(uint16_t handle, const void* buffer, uint16_t bytes, uint16_t* put);
    uint16_t (*seek)(uint16_t handle, int32_t distance, uint8_t whence, uint32_t* position);
    uint16_t (*close)(uint16_t handle);
    uint16_t (*remove)(const char* path);
    uint16_t (*rename)(const char* from, const char* to);
    uint16_t (*replace)(const char* from, const char* to);
    uint16_t (*makeDirectory)(const char* path);
    uint16_t (*removeDirectory)(const char* path);
    uint16_t (*lock)(uint16_t handle, uint32_t offset, uint32_t bytes);
    uint16_t (*unlock)(uint16_t handle, uint32_t offset, uint32_t bytes);
    uint16_t (*find)(const char* name, uint8_t attributes, bool* found, FoundEntry* entry);
};
const SimFileCalls* SimFileLayer();
void SimSetFileLayer(const SimFileCalls* files);
// AllocateMemory and FreeMemory, the same way (SimReset: the host's heap).
struct SimMemoryCalls {
    void* (*allocate)(uint16_t bytes);
    void (*free)(void* block);
};
const SimMemoryCalls* SimMemoryLayer();
void SimSetMemoryLayer(const SimMemoryCalls* memory);

// ---- Running a program -------------------------------------------------------------------------
// Runs fn as DOS runs a program, in this process, until it returns (exit code 0) or ends the
// program; returns the exit code.
int SimRun(const std::function<void()>& fn);
