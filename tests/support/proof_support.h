// proof_support.h — fault sweeps over whole program runs, and the checks every early end must pass.
#pragma once

#include <stdint.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "tests/support/bbs_support.h"

// ---- Sweeps ----------------------------------------------------------------------------------------
// The faults the sweep injects, one per run: a file operation that fails with a DOS error, a
// read or a write that moves half of what was asked, an allocation that finds no memory.
enum class Injected { FileError, ShortRead, ShortWrite, NoMemory };
const char* InjectedName(Injected kind);

struct Injection {
    Injected kind;
    uint32_t nth;        // the nth file operation (or allocation) of the run, from 1
    uint16_t dosError;   // for FileError: the number DOS reports
    uint16_t RuleCode() const;  // the exit code the file-failure rule gives for this fault
};

// What the sweep went through: a clean run's file operations and allocations, the runs made,
// and per kind the letters `check` gave run by run (in order of nth), for order checks.
struct SweepReport {
    uint32_t fileOperations = 0, allocations = 0, points = 0;
    std::string classes[4];
    const std::string& Classes(Injected kind) const { return classes[static_cast<int>(kind)]; }
};

// `prepare` sets up a fresh machine and its files (it must call SimReset); `run` runs the program
// and returns its exit code. First one clean run, which must exit 0, tells how many file
// operations and allocations a run makes; then, for every kind, the sweep injects the fault at
// operation 1, 2, ... up to one past that count, where the run must be clean again. `check`
// inspects every faulty run and names what kind of end it was with one letter.
SweepReport SweepInjections(const std::function<void()>& prepare, const std::function<int()>& run,
                            const std::function<char(const Injection&, int exitCode)>& check);

// ---- The wall file as the rules let a run leave it ---------------------------------------------------
// A program's writes to BOPSLATE.DAT in order, as the wall's rules prescribe them (not as the code
// does them): every state after a prefix of these steps is one the wall may be left in.
struct WallStep {
    enum { Create, Write, Cut } what;
    uint16_t index;      // Write: the record's place; Cut: the records that remain
    std::string record;  // Write: the 117 bytes
};
std::vector<WallStep> CreateSteps();  // the four seed records on a new file
std::vector<WallStep> ShiftSteps(const std::string& before, uint16_t removed, uint16_t keep);
std::vector<WallStep> AppendSteps(uint16_t records, const std::string& record);
std::string ApplySteps(std::string file, const std::vector<WallStep>& steps);

// True when `now` is `before` after some prefix of `steps`. With `tornWrites`, also a state in
// which the next write stored only its first half (a short write; disk-full on a real PC).
bool WallStateAllowed(const std::string& before, const std::vector<WallStep>& steps, const std::string& now,
                      bool tornWrites);

// ---- Ends --------------------------------------------------------------------------------------------
// "Runtime error <code> at <where>." somewhere on the local screen.
bool RuntimeErrorShown(uint16_t code);
bool ScreenShows(const std::string& text);  // on any row of the local screen

// What a program must give back at its end: COM1's and the break key's vectors, the 8259's
// mask and COM1's IER and LCR. Taken before a run, compared after.
struct LinkState {
    FarAddress serialVector, breakVector;
    uint8_t picMask, ier, lcr;
    bool operator==(const LinkState& o) const;
};
LinkState TakeLinkState();
// Leaves COM1 as a BBS might hand it over (8N1, modem-status interrupts enabled, OUT2 off), so
// that "as before" differs from the UART's reset values.
void SetBbsLineState();
std::string Describe(const LinkState& s);

constexpr unsigned RunLimitSeconds = 20;  // a door that blocks, spins or is held for ever dies instead

// A remote call's world for a door test: node 1's DOOR.SYS with `minutes` left, COM1 as a BBS
// leaves it, a wall of `records` numbered lines; what the door must give back is noted first.
class DoorCallTest : public DoorTest {
protected:
    void Begin(int records = 5, const std::string& minutes = "60");
    void ExpectLinkGivenBack();  // the vectors, the 8259's mask and the UART as before the door
    // The door's run in a child, which dies after RunLimitSeconds; its exit code. Defined here,
    // as only the door's test programs (which link its ProgramMain) run it.
    int RunDoor() {
        return SimRunForked([] {
            alarm(RunLimitSeconds);
            ProgramMain();
        });
    }
    LinkState link_{};
    std::string doorSys_;  // DOOR.SYS as the BBS wrote it
};

// ---- The sysop tools under the sweep ----------------------------------------------------------------
// One tool run: the wall it starts with, its arguments and keys, and the writes the rules make
// of it (none for a reader). Ends are sorted as R (the file-failure rule), N (as without the
// fault), C (the search for the wall failed: "Can't find BOPSLATE.DAT!", nothing touched) and
// E (a short read taken for the end of the wall: less shown, nothing touched).
struct ToolScenario {
    const char* name;
    std::string wall;
    std::vector<std::string> arguments;
    std::string keys;
    std::vector<WallStep> steps;
};
SweepReport SweepTool(const char* program, const ToolScenario& s, const std::function<int()>& run);
