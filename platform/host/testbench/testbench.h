// testbench.h — the test bench around the simulated PC: a caller on every COM port that a test
// scripts, a typist at the keyboard, faults planted in the DOS file and memory calls, and a
// program run in a forked child. Only tests, fuzzers and benchmarks link it; it reaches the
// model through its face (pcmodel.h), which this header includes.
//
// Its records (what the caller sent and heard, the carrier plans, the fault counters) live in
// a MAP_SHARED mapping of its own, like the machine's state, so that what a program did in a
// forked child (SimRunForked) is there for the parent to check.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/host/pcmodel/pcmodel.h"

// ---- The caller on COM1..COM4 --------------------------------------------------------------
// After each SimReset the bench's caller line is attached to every port (a test that attaches
// a line of its own replaces it there), with nobody on it: DCD, CTS and DSR are off until a
// test sets them.
// Bytes the far side sends: they reach RBR one at a time, each when RBR is free, at the
// machine's interrupt points (every port access, InterruptsOn, DosIdle, WaitForInterrupt,
// ReadTickCount, the keyboard calls). A byte that reaches RBR before the driver opens the port
// is thrown away by the open's read of RBR, as on a PC.
void SimLineSend(uint8_t port, const std::string& bytes);
size_t SimLineWaiting(uint8_t port);        // sent by the far side, not yet in the UART
std::string SimLineReceived(uint8_t port);  // everything the door wrote to THR so far (the last 1 MiB)
void SimSetCarrier(uint8_t port, bool present);  // DCD, CTS and DSR together; cancels planned changes
void SimSetCts(uint8_t port, bool on);           // CTS alone, after SimSetCarrier
// Planned changes, counted in MSR reads (SimMsrReads) from now:
void SimCarrierAfterReads(uint8_t port, uint32_t reads);      // the reads-th read is the first with DCD, CTS, DSR
void SimCarrierLostAfterReads(uint8_t port, uint32_t reads);  // DCD (CTS, DSR) on for `reads` reads, then gone
void SimCtsAfterReads(uint8_t port, uint32_t reads);          // the reads-th read is the first with CTS
// From now on a waiting byte arrives at an interrupt point only with this chance (0 to 1),
// drawn from a generator seeded with `seed`: random interleavings that repeat exactly.
void SimSetLinePacing(uint8_t port, uint32_t seed, double chance);
// A scripted caller: each step waits until the door's output since the previous step
// contains `waitFor` (empty: at once), then sends `send`, then hangs up if `hangUp`.
// Installing a script puts the caller on line (carrier on); a hang-up drops DCD, CTS and DSR.
// Steps advance at each byte the door writes to THR.
struct SimCallerStep {
    std::string waitFor;
    std::string send;
    bool hangUp = false;
};
void SimScriptCaller(uint8_t port, std::vector<SimCallerStep> steps);

// ---- The typist -------------------------------------------------------------------------------
// Ordinary keys, scan codes from a US keyboard: "\r" is Enter (1C0Dh), "\b" Backspace (0E08h),
// "\x1b" Esc (011Bh), "\t" Tab; "\n" is Ctrl-Enter (1C0Ah), as a PC gives it; other control
// characters are Ctrl-letters; 80h-FFh come with scan code 0, as typed on the keypad with Alt.
void SimTypeKeys(const std::string& ascii);

// ---- Faults (a countdown layer around the DOS file and memory calls) -------------------------
enum class SimFault { Error, ShortRead, ShortWrite };
// The nth file operation from now (1 = the next; open, create, read, write, seek, close,
// create new, delete, rename, replace, make and remove directory, lock, unlock, find) fails:
// with DOS error `error`, or by moving fewer bytes than asked (half, rounded down). A short fault waits, from the nth operation on, for the
// first read (ShortRead) or write of at least one byte (ShortWrite). One fault is armed at a time.
void SimFailFileOperation(uint32_t nth, SimFault kind = SimFault::Error, uint16_t error = 5);
void SimFailAllocation(uint32_t nth);  // the nth AllocateMemory from now returns nullptr
// The signal comes to the process just before the nth file operation from now, as a BBS's
// SIGTERM or SIGHUP at hang-up may come at any moment.
void SimSignalAtFileOperation(uint32_t nth, int signal);
uint32_t SimFileOperations();  // file operations performed since SimReset
uint32_t SimAllocations();     // AllocateMemory calls since SimReset

// ---- Running programs -------------------------------------------------------------------------
// Runs fn in a forked child, so module globals start at their program-start values; the
// machine (shared memory) shows the child's effects afterwards. Returns the exit code, or
// minus the signal that killed the child (reported on stderr). Test assertions made inside fn
// are lost with the child: check results in the parent. (SimRun, in this process, is the model's.)
int SimRunForked(const std::function<void()>& fn);
