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

// A program end, thrown by ExitProgram after the exit chain ran; host_main turns it into the
// process's exit status, tests catch it.
struct SimProgramExit {
    uint8_t code;
};

// A pristine machine: memory as after DOS's CLS (spaces on 07h, cursor (1,1), mode 3), the
// vector table with the BIOS's own handlers, the 8259 with IRQ 3 and 4 masked, UARTs at reset,
// no keys, no line peers, the clock at the host's time of day, no faults armed, the exit chain
// and the allocator empty. Files on disk are not touched.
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
uint32_t SimEoiCount();
FarAddress SimVector(uint8_t vector);

// ---- The caller's side of COM1..COM4 ------------------------------------------------------
// Bytes the far side sends: they reach RBR one at a time, each when RBR is free, at the
// machine's interrupt points.
void SimLineSend(uint8_t port, const std::string& bytes);
std::string SimLineReceived(uint8_t port);  // everything the door wrote to THR so far
void SimSetCarrier(uint8_t port, bool present);  // DCD; also CTS and DSR unless set apart
void SimSetCts(uint8_t port, bool on);
uint32_t SimMsrReads(uint8_t port);
// A scripted caller: each step waits until the door's output since the previous step
// contains `waitFor` (empty: at once), then sends `send`, then hangs up if `hangUp`.
struct SimCallerStep {
    std::string waitFor;
    std::string send;
    bool hangUp = false;
};
void SimScriptCaller(uint8_t port, std::vector<SimCallerStep> steps);

// ---- Local keyboard, Ctrl-Break ------------------------------------------------------------
void SimTypeKeys(const std::string& ascii);     // ordinary keys (scan code from the PC table)
void SimPressKey(uint16_t scanAndAscii);        // e.g. 0x3B00 for F1
void SimPressBreak();                           // Ctrl-Break: INT 1Bh runs
size_t SimKeysWaiting();

// ---- Clock -----------------------------------------------------------------------------
void SimSetTicks(uint32_t ticks);       // 40:6C; the time of day follows from it
void SimSetTimeOfDay(uint8_t hour, uint8_t minute);
void SimAdvanceTicks(uint32_t ticks);   // wraps at midnight as the BIOS does
// Ticks that pass per DosIdle call (0: the clock follows the host clock, and DosIdle sleeps).
void SimSetIdleTicks(uint32_t ticksPerIdle);

// ---- Probes and time-slice calls -----------------------------------------------------------
void SimSetDosVersion(uint8_t major);
void SimSetDesqviewAnswer(uint8_t al);
void SimSetWindowsAnswer(uint16_t ax);
struct SimSliceCounts {
    uint32_t int2f1680, desqviewPause, dosIdle;
};
SimSliceCounts SimSlices();

// ---- Speaker --------------------------------------------------------------------------------
struct SimTone {
    uint16_t hertz;        // 0: speaker off
    uint32_t atMilliseconds;
};
std::vector<SimTone> SimSpeakerLog();
uint32_t SimElapsedMilliseconds();  // total of WaitMilliseconds so far

// ---- DOS side: command line, environment, drives --------------------------------------------
void SimSetArguments(const std::vector<std::string>& args);
void SimSetEnvironment(const std::string& name, const std::string& value);  // stored as DOS would: name in capitals
void SimClearEnvironment();
void SimMapDrive(char letter, const std::string& hostDirectory);

// ---- Faults (countdown injector) -----------------------------------------------------------
enum class SimFault { Error, ShortRead, ShortWrite };
// The nth file operation from now (1 = the next; open, create, read, write, seek, close,
// find) fails: with DOS error `error`, or by moving fewer bytes than asked.
void SimFailFileOperation(uint32_t nth, SimFault kind = SimFault::Error, uint16_t error = 5);
void SimFailAllocation(uint32_t nth);  // the nth AllocateMemory from now returns nullptr
uint32_t SimFileOperations();  // file operations performed since SimReset

// ---- Running programs -------------------------------------------------------------------------
// Runs fn in this process until it returns (exit code 0) or ends the program; returns the code.
int SimRun(const std::function<void()>& fn);
// Runs fn in a forked child, so module globals start at their program-start values; the
// machine (shared memory) shows the child's effects afterwards. Returns the exit code.
int SimRunForked(const std::function<void()>& fn);
