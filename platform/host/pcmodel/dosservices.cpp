// dosservices.cpp — the simulated DOS's environment, command tail, clock and version, the
// multitasker probes and time-slice calls, and the idle call that lets an idle door sleep.
#include <string.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/host/pcmodel/internal.h"
#include "platform/host/pcmodel/pcmodel.h"

namespace {
constexpr size_t CommandTailBytes = 126;  // PSP:81h holds at most 126 characters before the CR

std::vector<std::pair<std::string, std::string>> environment;  // NAME, value; in the order set
std::string commandTail;

bool IsSeparator(char c) { return c == ' ' || c == '\t'; }

// Argument `index` (from 1) of the command tail: where it starts and how long it is.
bool FindArgument(uint8_t index, size_t* start, size_t* length) {
    size_t i = 0;
    uint8_t found = 0;
    for (;;) {
        while (i < commandTail.size() && IsSeparator(commandTail[i])) ++i;
        if (i == commandTail.size()) return false;
        size_t begin = i;
        while (i < commandTail.size() && !IsSeparator(commandTail[i])) ++i;
        if (++found == index) {
            *start = begin;
            *length = i - begin;
            return true;
        }
    }
}

std::string Capitals(const std::string& name) {
    std::string upper = name;
    for (char& c : upper)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return upper;
}
}  // namespace

void ServicesReset() {
    SimState& m = Machine();
    environment.clear();
    commandTail.clear();
    m.dosMajor = 5;
    m.desqviewAnswer = 0xFF;
    m.windowsAnswer = 0x160A;  // unchanged: no Windows
}

// ---- Environment and command line ---------------------------------------------------------------
void SimSetEnvironment(const std::string& name, const std::string& value) {
    Machine();
    std::string stored = Capitals(name);
    for (auto& entry : environment) {
        if (entry.first == stored) {
            entry.second = value;  // as SET does: one variable per name, the last value wins
            return;
        }
    }
    environment.emplace_back(stored, value);
}

void SimClearEnvironment() { environment.clear(); }

int16_t EnvironmentValue(const char* name, char* value, uint16_t capacity) {
    for (const auto& entry : environment) {
        if (entry.first != name) continue;
        size_t length = entry.second.size();
        if (capacity == 0) return static_cast<int16_t>(length);
        if (length > capacity - 1u) length = capacity - 1u;  // room for the NUL
        memcpy(value, entry.second.data(), length);
        value[length] = 0;
        return static_cast<int16_t>(length);
    }
    return -1;
}

// DOS passes a program one command tail, not an argument list: the arguments are joined with
// spaces, cut to the tail's room, and split again at spaces and tabs, as the DOS build does.
void SimSetArguments(const std::vector<std::string>& args) {
    Machine();
    commandTail.clear();
    for (const std::string& arg : args) {
        if (!commandTail.empty()) commandTail += ' ';
        commandTail += arg;
    }
    if (commandTail.size() > CommandTailBytes) commandTail.resize(CommandTailBytes);
}

uint8_t ArgumentCount() {
    uint8_t count = 0;
    size_t start, length;
    while (count < 255 && FindArgument(static_cast<uint8_t>(count + 1), &start, &length)) ++count;
    return count;
}

uint8_t Argument(uint8_t index, char* text, uint8_t capacity) {
    if (capacity == 0) return 0;
    size_t start = 0, length = 0;
    if (!FindArgument(index, &start, &length)) length = 0;
    if (length > capacity - 1u) length = capacity - 1u;
    memcpy(text, commandTail.data() + start, length);
    text[length] = 0;
    return static_cast<uint8_t>(length);
}

// ---- Clock and version ------------------------------------------------------------------------------
void DosTime(uint8_t* hour, uint8_t* minute) {
    UpdateClock();
    uint32_t seconds = static_cast<uint32_t>(uint64_t{TickCount()} * 86400 / TicksPerDay);
    *hour = static_cast<uint8_t>(seconds / 3600);
    *minute = static_cast<uint8_t>(seconds / 60 % 60);
}

void DosDate(uint16_t* year, uint8_t* month, uint8_t* day) {
    UpdateClock();
    DateOfDay(Machine().dayNumber, year, month, day);
}

uint8_t DosMajorVersion() { return Machine().dosMajor; }

// ---- Probes, time slices and the idle call ------------------------------------------------------
uint8_t DesqviewProbe() { return Machine().desqviewAnswer; }
uint16_t WindowsProbe() { return Machine().windowsAnswer; }

// Each is a moment the program waits, counted by its kind: the lines hear of it (what they
// gathered goes out).
static void SliceGiven(uint32_t& count) {
    ++count;
    InterruptPoint();
    LinesIdle();
}

void ReleaseSliceInt2F() { SliceGiven(Machine().slicesInt2f); }
void ReleaseSliceDesqview() { SliceGiven(Machine().slicesDesqview); }
void DosIdle() { SliceGiven(Machine().slicesIdle); }

// The HLT: on the host clock it sleeps until input comes or `milliseconds` have passed.
static void Halt(int (*milliseconds)(uint32_t ticks), uint32_t ticks) {
    SimState& m = Machine();
    m.interruptsEnabled = true;  // the STI before the HLT
    ++m.halts;
    uint32_t taken = m.pic.taken;
    InterruptPoint();
    if (m.idleTicks != 0) {
        LinesIdle();
        SimAdvanceTicks(m.idleTicks);  // the tick that the HLT waited for
    } else if (m.pic.taken != taken) {
        LinesIdle();  // an interrupt that was on its way as the HLT began ends it: a byte came
    } else {
        CallScreenHook(true);
        // A carrier that went (or came) since the program last looked brings no input to wake
        // a sleep: on the PC the next timer tick ends the HLT, and the program looks again.
        int ms = milliseconds(ticks);
        if (CarrierChangeUnseen() && ms > IdleSleepMilliseconds()) ms = IdleSleepMilliseconds();
        HaltUntilInput(ms, KeyWaitHandle());
    }
    KeyboardInterrupt();  // a key that woke the halt (or the end of a piped keyboard) is taken in
    InterruptPoint();
}

static int OneTick(uint32_t) { return IdleSleepMilliseconds(); }

void WaitForInterrupt() { Halt(OneTick, 1); }

// The timer's interrupts that come meanwhile change nothing the program looks at: the tick
// count is brought up to the host clock whenever it is read, so the sleep lasts until the
// clock reaches what the program waits for, and an idle door wakes its machine once a minute.
void WaitForInterruptWithin(uint32_t ticks) { Halt(ClockWaitMilliseconds, ticks); }

void SimSetDosVersion(uint8_t major) { Machine().dosMajor = major; }
void SimSetDesqviewAnswer(uint8_t al) { Machine().desqviewAnswer = al; }
void SimSetWindowsAnswer(uint16_t ax) { Machine().windowsAnswer = ax; }

SimSliceCounts SimSlices() {
    const SimState& m = Machine();
    return SimSliceCounts{m.slicesInt2f, m.slicesDesqview, m.slicesIdle, m.halts};
}
