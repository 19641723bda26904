// dosservices.cpp — the simulated DOS's environment, command tail, memory and program end: the
// exit chain, ExitProgram, and running a program in this process or in a forked child.
#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/host/pcmodel/pcmodel.h"
#include "platform/host/pcmodel/internal.h"

namespace {
constexpr size_t CommandTailBytes = 126;  // PSP:81h holds at most 126 characters before the CR
constexpr uint8_t ExitChainSlots = 16;    // as many as the DOS build keeps

std::vector<std::pair<std::string, std::string>> environment;  // NAME, value; in the order set
std::string commandTail;
void (*exitChain[ExitChainSlots])();
uint8_t exitChainLength = 0;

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

void ResetServices() {
    environment.clear();
    commandTail.clear();
    exitChainLength = 0;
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

// ---- Memory ---------------------------------------------------------------------------------------
void* AllocateMemory(uint16_t bytes) {
    SimState& m = Machine();
    ++m.allocations;
    if (m.allocationFailAt != 0 && m.allocations == m.allocationFailAt) {
        m.allocationFailAt = 0;
        return nullptr;
    }
    return malloc(bytes ? bytes : 1);
}

void FreeMemory(void* block) { free(block); }

void SimFailAllocation(uint32_t nth) {
    SimState& m = Machine();
    m.allocationFailAt = m.allocations + (nth ? nth : 1);
}

uint32_t SimAllocations() { return Machine().allocations; }

// ---- Program end ------------------------------------------------------------------------------------
void AtExit(void (*routine)()) {
    if (exitChainLength < ExitChainSlots) exitChain[exitChainLength++] = routine;
    else fprintf(stderr, "simulated PC: the exit chain is full; a routine will not run at the end\n");
}

void ExitProgram(uint8_t code) {
    // Each routine leaves the chain before it runs, so one that ends the program itself runs
    // once, and the rest of the chain still runs in that inner end.
    while (exitChainLength > 0) exitChain[--exitChainLength]();
    throw SimProgramExit{code};
}

int SimRun(const std::function<void()>& fn) {
    Machine();
    try {
        fn();
        ExitProgram(0);  // the start-up code's end of ProgramMain
    } catch (const SimProgramExit& end) {
        return end.code;
    }
}

int SimRunForked(const std::function<void()>& fn) {
    Machine();
    fflush(nullptr);  // or the child would write the parent's buffered output a second time
    pid_t child = fork();
    if (child < 0) {
        perror("simulated PC: fork");
        return -1;
    }
    if (child == 0) {
        int code = SimRun(fn);
        fflush(nullptr);
        _exit(code);
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) {
            perror("simulated PC: waitpid");
            return -1;
        }
    }
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    int sig = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    fprintf(stderr, "simulated PC: the program in the child process died of signal %d (%s)\n", sig, strsignal(sig));
    return -sig;
}
