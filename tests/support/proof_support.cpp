// proof_support.cpp — fault sweeps over whole program runs, and the checks every early end must pass.
#include "tests/support/proof_support.h"

#include <gtest/gtest.h>

#include <iostream>
#include <sstream>

#include "console/files.h"
#include "platform/host/testbench/testbench.h"
#include "platform/pcports.h"
#include "tests/support/door_support.h"

namespace {
// Checks how whole program runs end when one file operation or allocation goes wrong.
// SweepInjections counts the operations of a clean run and then repeats the scenario with a single
// fault at each point; SweepTool supplies the closures that prepare, run and judge a sysop tool.
// Which wall contents are acceptable is worked out by replaying WallStep lists, independently of
// the program under test. LinkState snapshots taken before and after a run show whether vectors,
// interrupt mask and UART registers were given back.
constexpr uint16_t RecordBytesEach = 117;
constexpr uint8_t Com1Vector = PicVectorBase + Com1Irq;
constexpr uint8_t BreakVector = 0x1B;

// DOS numbers a failing disk really gives, taken in turn so that the exit code is seen to carry
// the number through and not a constant: access denied, drive not ready, write fault, read
// fault, general failure.
constexpr uint16_t DosErrors[] = {5, 21, 29, 30, 31};
}  // namespace

const char* InjectedName(Injected kind) {
    switch (kind) {
        case Injected::FileError: return "file error";
        case Injected::ShortRead: return "short read";
        case Injected::ShortWrite: return "short write";
        case Injected::NoMemory: return "no memory";
    }
    return "?";
}

// Only a file error carries its own DOS number through to the exit code; the other three kinds map
// to fixed runtime errors, whatever dosError holds.
uint16_t Injection::RuleCode() const {
    switch (kind) {
        case Injected::FileError: return dosError;
        case Injected::ShortRead: return RuntimeShortRead;
        case Injected::ShortWrite: return RuntimeShortWrite;
        case Injected::NoMemory: return RuntimeOutOfMemory;
    }
    return 0;
}

SweepReport SweepInjections(const std::function<void()>& prepare, const std::function<int()>& run,
                            const std::function<char(const Injection&, int exitCode)>& check) {
    SweepReport report;
    prepare();
    int clean = run();
    EXPECT_EQ(clean, 0) << "the scenario does not run clean without faults";
    // The counts belong to the run just made, so they are read before the next prepare resets the
    // machine.
    report.fileOperations = SimFileOperations();
    report.allocations = SimAllocations();
    for (Injected kind : {Injected::FileError, Injected::ShortRead, Injected::ShortWrite, Injected::NoMemory}) {
        // One point more than the clean run used: with 12 file operations the sweep goes to 13,
        // where the fault is not reached and the exit code must be 0.
        uint32_t last = (kind == Injected::NoMemory ? report.allocations : report.fileOperations) + 1;
        for (uint32_t nth = 1; nth <= last; ++nth) {
            // The remainder walks through the five numbers: nth 1 gives 21, nth 4 gives 31, nth 5
            // wraps to 5.
            Injection at{kind, nth, DosErrors[nth % (sizeof DosErrors / sizeof DosErrors[0])]};
            SCOPED_TRACE(std::string(InjectedName(kind)) + " at " + std::to_string(nth));
            prepare();
            // The fault is armed after prepare, since the SimReset in there would otherwise come
            // between arming it and the run.
            if (kind == Injected::NoMemory) {
                SimFailAllocation(nth);
            } else {
                SimFailFileOperation(nth,
                                     kind == Injected::FileError   ? SimFault::Error
                                     : kind == Injected::ShortRead ? SimFault::ShortRead
                                                                   : SimFault::ShortWrite,
                                     at.dosError);
            }
            int code = run();
            char c = check(at, code);
            // One letter per run, so position nth - 1 in the string tells how the run with the
            // fault at nth ended. The index relies on the four enumerators counting from 0.
            report.classes[static_cast<int>(kind)] += c;
            ++report.points;
            if (nth == last) {
                EXPECT_EQ(code, 0) << "past the last operation the run is clean";
            }
        }
    }
    return report;
}

// ---- The wall file ----------------------------------------------------------------------------------

std::vector<WallStep> CreateSteps() {
    const std::vector<WallLine> seeds = {
        {"Welcome to this wall!", "QUORViN", "QUORViN"},
        {"Looks kinda cool!", "Plimber", "Plimber"},
        {"Yep, sure does! K0000LER THAN P\x8F" "VEN!? ;)", "gL4ZuR!", "gL4ZuR!"},
        {"A-doggi-dog!", "Wempel!", "Wempel!"},
    };
    // Indices count from 0: the new file comes first, then the seeds go to places 0 to 3, five
    // steps in all.
    std::vector<WallStep> steps = {{WallStep::Create, 0, ""}};
    for (uint16_t i = 0; i < seeds.size(); ++i) steps.push_back({WallStep::Write, i, RecordBytes(seeds[i])});
    return steps;
}

// Every record after `removed` moves one place to the front, oldest first; then `keep` remain.
std::vector<WallStep> ShiftSteps(const std::string& before, uint16_t removed, uint16_t keep) {
    std::vector<WallStep> steps;
    uint16_t records = static_cast<uint16_t>(before.size() / RecordBytesEach);
    // `removed` counts from 0. With 5 records, removed 1 and keep 4, records 2, 3 and 4 are
    // written to places 1, 2 and 3, and the cut then leaves 4. The bound on `records` keeps substr
    // inside the file.
    for (uint16_t n = removed + 1; n <= keep && n < records; ++n)
        steps.push_back({WallStep::Write, static_cast<uint16_t>(n - 1), before.substr(n * RecordBytesEach, RecordBytesEach)});
    steps.push_back({WallStep::Cut, keep, ""});
    return steps;
}

std::vector<WallStep> AppendSteps(uint16_t records, const std::string& record) {
    // Places count from 0, so the number of records is also the place just behind the last one.
    return {{WallStep::Write, records, record}};
}

// Works on its own copy of the file, so a caller can try a torn step and still apply the whole one
// to the same state.
static std::string Apply(std::string file, const WallStep& step, bool torn) {
    switch (step.what) {
        case WallStep::Create: return "";
        // The minimum keeps a cut from growing a file that is already shorter.
        case WallStep::Cut: file.resize(std::min<size_t>(file.size(), step.index * RecordBytesEach)); return file;
        case WallStep::Write: {
            // Half of a 117-byte record is 58 bytes. Over an existing record the old last 59 bytes
            // remain; at the end of the file it grows by only 58.
            std::string bytes = torn ? step.record.substr(0, step.record.size() / 2) : step.record;
            size_t at = step.index * RecordBytesEach;
            if (file.size() < at + bytes.size()) file.resize(at + bytes.size(), '\0');
            file.replace(at, bytes.size(), bytes);
            return file;
        }
    }
    return file;
}

std::string ApplySteps(std::string file, const std::vector<WallStep>& steps) {
    for (const auto& step : steps) file = Apply(file, step, false);
    return file;
}

bool WallStateAllowed(const std::string& before, const std::vector<WallStep>& steps, const std::string& now,
                      bool tornWrites) {
    // The untouched file is the empty prefix, so a run that failed before its first write passes.
    std::string state = before;
    if (now == state) return true;
    for (const auto& step : steps) {
        // The torn write is tried on the state before this step, and the loop then goes on from
        // the complete one. A torn write followed by further steps is therefore not accepted.
        if (tornWrites && step.what == WallStep::Write && now == Apply(state, step, true)) return true;
        state = Apply(state, step, false);
        if (now == state) return true;
    }
    return false;
}

// ---- Ends --------------------------------------------------------------------------------------------

bool ScreenShows(const std::string& text) {
    for (uint8_t row = 1; row <= 25; ++row)
        if (SimScreenRow(row).find(text) != std::string::npos) return true;
    return false;
}

bool RuntimeErrorShown(uint16_t code) {
    // The rows joined: the message may wrap past column 80 (a tool's search fails right after
    // its title, in row 2).
    const std::string head = "Runtime error " + std::to_string(code) + " at ";
    std::string screen;
    for (uint8_t row = 1; row <= 25; ++row) screen += SimScreenRow(row);
    size_t at = screen.find(head);
    // The search for the full stop begins one character past the start of the place, so a message
    // with an empty place does not pass.
    return at != std::string::npos && screen.find('.', at + head.size() + 1) != std::string::npos;
}

bool LinkState::operator==(const LinkState& o) const {
    return serialVector == o.serialVector && breakVector == o.breakVector && picMask == o.picMask && ier == o.ier &&
           lcr == o.lcr;
}

LinkState TakeLinkState() {
    return {SimVector(Com1Vector), SimVector(BreakVector), SimPicMaskValue(), SimUartPeek(Com1Base, RegIer),
            SimUartPeek(Com1Base, RegLcr)};
}

void DoorCallTest::Begin(int records, const std::string& minutes) {
    NextCase();
    // The line state is set before the snapshot, so the door is held to what the BBS left and not
    // to the UART's reset values.
    SetBbsLineState();
    link_ = TakeLinkState();
    PutWall(NumberedWall(records));
    PutDoorSys("COM1:", "John Doe", minutes);
    doorSys_ = DoorSysNow();
}

void DoorCallTest::ExpectLinkGivenBack() {
    LinkState now = TakeLinkState();
    EXPECT_TRUE(now == link_) << Describe(now) << " instead of " << Describe(link_);
}

void SetBbsLineState() {
    // LCR goes first: its top bit decides whether the IER address reaches IER or the divisor
    // latch, and the 8N1 value has that bit clear.
    PortOut(Com1Base + RegLcr, LcrEightNoneOne);
    PortOut(Com1Base + RegIer, IerModemStatus);
}

std::string Describe(const LinkState& s) {
    std::ostringstream out;
    out << std::hex << "vector 0C " << s.serialVector.segment << ":" << s.serialVector.offset << ", vector 1B "
        << s.breakVector.segment << ":" << s.breakVector.offset << ", mask " << int(s.picMask) << ", IER "
        << int(s.ier) << ", LCR " << int(s.lcr);
    return out.str();
}

// ---- The sysop tools under the sweep ----------------------------------------------------------------

SweepReport SweepTool(const char* program, const ToolScenario& s, const std::function<int()>& run) {
    const std::string normalWall = ApplySteps(s.wall, s.steps);
    // The closures below capture this and `before` by reference: prepare refreshes `before` for
    // each run, and cleanScreen is filled before the sweep first calls check.
    std::string cleanScreen;
    LinkState before{};
    auto prepare = [&] {
        SimReset();
        before = TakeLinkState();
        // These live in the host's folder, so a run that ended early can leave them for the next
        // one. Where there is nothing to remove, the failure is ignored.
        rmdir("BOPSLATE.LCK");  // what an earlier run's end left of the lock
        rmdir("BOPSLATE.LKT");
        unlink("BOPSLATE.NEW");
        WriteHostFile("BOPSLATE.DAT", s.wall);
        SimSetArguments(s.arguments);
        SimTypeKeys(s.keys);
    };
    auto check = [&](const Injection& at, int code) -> char {
        const std::string wall = ReadWallBytes();
        const LinkState link = TakeLinkState();
        EXPECT_TRUE(link == before) << Describe(link) << " instead of " << Describe(before);
        if (code != 0 && code == at.RuleCode()) {
            EXPECT_TRUE(RuntimeErrorShown(code)) << "no runtime error shown";
            // Only a short write may leave half a record; after the other faults the wall must
            // match a whole number of steps.
            EXPECT_TRUE(WallStateAllowed(s.wall, s.steps, wall, at.kind == Injected::ShortWrite))
                << "the wall was left in a state no prefix of the writes gives (" << wall.size() << " bytes)";
            return 'R';
        }
        // A short read is the end of the wall for a reader: it shows less, and touches nothing.
        if (code == 0 && at.kind == Injected::ShortRead && wall == s.wall && SimScreenDump() != cleanScreen) return 'E';
        // Also takes the faults that changed nothing visible, and the run past the last operation.
        // For a tool that only reads, the steps are empty and normalWall equals the starting wall.
        if (code == 0 && wall == normalWall) {
            EXPECT_EQ(SimScreenDump(), cleanScreen) << "a normal end that looks different";
            return 'N';
        }
        // Any other end fails the test without stopping the sweep, so the remaining points are
        // still tried and X marks the place.
        ADD_FAILURE() << "exit " << code << " with a wall of " << wall.size() << " bytes";
        return 'X';
    };
    // This run outside the sweep records the reference screen; SweepInjections then makes its own
    // clean run for the counts.
    prepare();
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(ReadWallBytes(), normalWall);
    cleanScreen = SimScreenDump();
    SweepReport r = SweepInjections(prepare, run, check);
    std::cout << "[ sweep    ] " << program << " " << s.name << ": " << r.fileOperations << " file operations, "
              << r.allocations << " allocations, " << r.points << " injection points\n"
              << "             errors " << r.Classes(Injected::FileError) << "\n             short reads "
              << r.Classes(Injected::ShortRead) << "\n             short writes " << r.Classes(Injected::ShortWrite)
              << "\n";
    return r;
}
