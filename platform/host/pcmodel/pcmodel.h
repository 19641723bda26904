// sim.h — the simulated PC's own controls: what a test or the host start-up reaches besides
// the platform interface (inject keys and bytes, drop carrier, set the clock, fail the Nth file
// operation, read memory and registers).
//
// The machine's whole state (1 MiB of memory, the UARTs, the 8259, the clock, the logs) lives
// in one MAP_SHARED mapping, so a test can fork a child that runs a whole program with pristine
// globals and then inspect what the machine was left with (SimRunForked).
#pragma once

#include <stdint.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/platform.h"

struct LineBackend;  // platform/host/hostio.h

// A program end, thrown by ExitProgram after the exit chain ran; host_main turns it into the
// process's exit status, tests catch it.
struct SimProgramExit {
    uint8_t code;
};

// A pristine machine: memory as after DOS's CLS (spaces on 07h, cursor (1,1), mode 3), the
// vector table with the BIOS's own handlers, the 8259 with IRQ 3 and 4 masked, UARTs at reset,
// no keys, no line peers, the clock at the host's time of day, no faults armed, the exit chain
// and the allocator empty. Files on disk are not touched. Open DOS handles are closed; the
// environment, command line, drive mappings and host connections are forgotten. Blocks that
// AllocateMemory handed out stay allocated (a module may still hold them).
void SimReset();

// ---- Memory and registers, without side effects ------------------------------------------
uint8_t* SimMemory();  // 1 MiB, linear address = segment * 16 + offset
uint8_t SimCellChar(uint8_t column, uint8_t row);  // 1-based
uint8_t SimCellAttr(uint8_t column, uint8_t row);
std::string SimScreenRow(uint8_t row);  // the 80 characters of a row, CP437 bytes
uint8_t SimCursorColumn();  // from the BIOS data area, 1-based
uint8_t SimCursorRow();
uint8_t SimUartPeek(uint16_t base, uint16_t offset);  // as the register reads, no side effect
uint16_t SimUartDivisor(uint16_t base);
uint8_t SimPicMaskValue();
uint8_t SimPicRequests();   // IRR: requests latched by a rising edge and not yet taken
uint8_t SimPicInService();  // ISR: taken and not yet ended by an EOI
uint32_t SimEoiCount();     // EOI commands at port 20h (the BIOS's default handler sends one too)
FarAddress SimVector(uint8_t vector);
bool SimInterruptsEnabled();  // the CPU's IF
// The 4000 bytes of the 80x25 screen (character, attribute, row by row), then the cursor's
// column and row (1-based) and the attribute under it: the host's PCSIM_SCREEN file.
std::string SimScreenDump();

// ---- The caller's side of COM1..COM4 ------------------------------------------------------
// Bytes the far side sends: they reach RBR one at a time, each when RBR is free, at the
// machine's interrupt points (every port access, InterruptsOn, DosIdle, WaitForInterrupt, ReadTickCount, the
// keyboard calls). A byte that reaches RBR before the driver opens the port is thrown away by
// the open's read of RBR, as on a PC.
void SimLineSend(uint8_t port, const std::string& bytes);
size_t SimLineWaiting(uint8_t port);        // sent by the far side, not yet in the UART
std::string SimLineReceived(uint8_t port);  // everything the door wrote to THR so far (the last 1 MiB)
// After SimReset no caller is on any line: DCD, CTS and DSR are off until a test sets them.
void SimSetCarrier(uint8_t port, bool present);  // DCD, CTS and DSR together; cancels planned changes
void SimSetCts(uint8_t port, bool on);           // CTS alone, after SimSetCarrier
uint32_t SimMsrReads(uint8_t port);
// Planned changes, counted in MSR reads from now (SimUartPeek does not count):
void SimCarrierAfterReads(uint8_t port, uint32_t reads);      // the reads-th read is the first with DCD, CTS, DSR
void SimCarrierLostAfterReads(uint8_t port, uint32_t reads);  // DCD (CTS, DSR) on for `reads` reads, then gone
void SimCtsAfterReads(uint8_t port, uint32_t reads);          // the reads-th read is the first with CTS
// From now on a waiting byte arrives at an interrupt point only with this chance (0 to 1),
// drawn from a generator seeded with `seed`: random interleavings that repeat exactly.
void SimSetLinePacing(uint8_t port, uint32_t seed, double chance);
// The UART as a BBS or FIFO driver may leave a 16550: FIFO on, so its interrupt output stays
// high while any received byte remains (the 8259 then sees one edge for many bytes).
void SimSetFifoLeftOn(uint8_t port);
// A scripted caller: each step waits until the door's output since the previous step
// contains `waitFor` (empty: at once), then sends `send`, then hangs up if `hangUp`.
// Installing a script puts the caller on line (carrier on); a hang-up drops DCD, CTS and DSR.
// Steps advance at interrupt points and at each byte written to THR.
struct SimCallerStep {
    std::string waitFor;
    std::string send;
    bool hangUp = false;
};
void SimScriptCaller(uint8_t port, std::vector<SimCallerStep> steps);

// ---- Local keyboard, Ctrl-Break ------------------------------------------------------------
// Ordinary keys, scan codes from a US keyboard: "\r" is Enter (1C0Dh), "\b" Backspace (0E08h),
// "\x1b" Esc (011Bh), "\t" Tab; "\n" is Ctrl-Enter (1C0Ah), as a PC gives it; other control
// characters are Ctrl-letters; 80h-FFh come with scan code 0, as typed on the keypad with Alt.
void SimTypeKeys(const std::string& ascii);
void SimPressKey(uint16_t scanAndAscii);        // e.g. 0x3B00 for F1
// Ctrl-Break: the BIOS puts 0000h in the queue (and empties nothing here) and INT 1Bh runs,
// which sets the flag that BreakPending reads.
void SimPressBreak();
size_t SimKeysWaiting();

// ---- Clock -----------------------------------------------------------------------------
void SimSetTicks(uint32_t ticks);       // 40:6C; the time of day follows from it
void SimSetTimeOfDay(uint8_t hour, uint8_t minute);
void SimAdvanceTicks(uint32_t ticks);   // wraps at midnight as the BIOS does
// Ticks that pass per WaitForInterrupt, the HLT of an idle wait (0: the clock follows the host
// clock, and WaitForInterrupt sleeps up to one tick when no input is on its way). SimReset: 0.
void SimSetIdleTicks(uint32_t ticksPerIdle);
void SimSetClockSpeed(uint32_t times);  // the host-following clock runs this many times faster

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

// ---- Faults (countdown injector) -----------------------------------------------------------
enum class SimFault { Error, ShortRead, ShortWrite };
// The nth file operation from now (1 = the next; open, create, read, write, seek, close,
// find) fails: with DOS error `error`, or by moving fewer bytes than asked (half, rounded
// down). A short fault waits, from the nth operation on, for the first read (ShortRead) or
// write of at least one byte (ShortWrite). One fault is armed at a time.
void SimFailFileOperation(uint32_t nth, SimFault kind = SimFault::Error, uint16_t error = 5);
void SimFailAllocation(uint32_t nth);  // the nth AllocateMemory from now returns nullptr
uint32_t SimFileOperations();  // file operations performed since SimReset
uint32_t SimAllocations();     // AllocateMemory calls since SimReset

// ---- Running programs -------------------------------------------------------------------------
// Runs fn in this process until it returns (exit code 0) or ends the program; returns the code.
int SimRun(const std::function<void()>& fn);
// Runs fn in a forked child, so module globals start at their program-start values; the
// machine (shared memory) shows the child's effects afterwards. Returns the exit code, or
// minus the signal that killed the child (reported on stderr). Test assertions made inside fn
// are lost with the child: check results in the parent.
int SimRunForked(const std::function<void()>& fn);

// ---- The host program's connections (host_main) --------------------------------------------
// These stay until SimReset, which detaches them (it deletes no backend).
void SimAttachLine(uint8_t port, LineBackend* backend);  // the far side of COMn is this backend
// Local keys: polled at the keyboard calls; `handle` gives a descriptor to sleep on, or -1
// when no key can come any more (KeyboardReadKey then aborts instead of hanging).
void SimSetKeySource(bool (*poll)(uint16_t* key, bool* breakKey), int (*handle)());
// Called at idle (idle true) and now and then while video memory or ports are busy.
void SimSetScreenHook(void (*refresh)(bool idle));
void SimSetRealTimeWaits(bool on);  // BiosWait also sleeps (a sysop is watching)
