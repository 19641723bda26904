// callerline.cpp — the bench's caller: a line backend on each COM port whose far side is a test.
// It queues the bytes a test sends, logs what the door writes, holds the carrier and CTS as
// set or planned (counted in the UART's MSR reads), paces arrivals by a seeded chance, and
// plays a scripted caller that answers the door's prompts.
#include <stdio.h>
#include <stdlib.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/host/testbench/shared.h"
#include "platform/host/testbench/testbench.h"

namespace {
constexpr uint8_t Ports = 4;
constexpr uint32_t LineQueueBytes = 256u << 10;  // far side -> UART, per port
constexpr uint32_t TransmitLogBytes = 1u << 20;  // UART -> far side, per port (the last 1 MiB is kept)

struct CallerState {
    uint32_t queueHead, queueCount;
    uint64_t logTotal;
    bool dcd, cts, dsr;
    uint32_t carrierOnAtRead;      // 0: no change planned; else the MSR read that first sees DCD
    uint32_t carrierOffAfterRead;  // 0: none; else the last MSR read that still sees DCD
    uint32_t ctsOnAtRead;          // 0: none; else the MSR read that first sees CTS
    uint32_t sentInCall;           // of the bytes still queued, how many the caller sent before hanging up
    bool lastInCall;               // the byte Receive gave last was one of them (or the call was up)
    bool paced;                    // bytes arrive with a chance per interrupt point
    double paceChance;
    uint64_t paceRandom;           // xorshift state, so a child continues the parent's sequence
};

// Shared with forked children: what a program did on the line is there for the parent to see.
struct CallerRecord {
    CallerState s;
    uint8_t queue[LineQueueBytes];  // bytes the far side has sent and the UART has not taken
    uint8_t log[TransmitLogBytes];  // ring of what the door wrote to THR
};
CallerRecord* const records = static_cast<CallerRecord*>(SharedRecord(sizeof(CallerRecord) * Ports));

// The script holds strings, so it is per process (a forked child gets a copy).
struct Script {
    std::vector<SimCallerStep> steps;
    size_t next = 0;
    std::string window;  // the door's output since the previous step, its last waitFor.size() bytes
    bool matched = false;
};
Script scripts[Ports];

int PortIndex(uint8_t port) {  // COM number 1..4 -> 0..3
    if (port < 1 || port > Ports) {
        fprintf(stderr, "test bench: there is no COM%u\n", port);
        abort();
    }
    return port - 1;
}

CallerState& State(int i) { return records[i].s; }

// A hang-up: what the caller sent before it still arrives, as a modem passes it on before it
// drops carrier; what a test sends afterwards plays the modem's own words.
void Drop(CallerState& s) {
    if (s.dcd) s.sentInCall = s.queueCount;
    s.dcd = s.cts = s.dsr = false;
}

void SetLines(CallerState& s, bool present) {
    if (present)
        s.dcd = s.cts = s.dsr = true;
    else
        Drop(s);
    s.carrierOnAtRead = s.carrierOffAfterRead = 0;
}

void QueuePush(int i, const std::string& bytes) {
    CallerRecord& r = records[i];
    if (r.s.queueCount + bytes.size() > LineQueueBytes) {
        fprintf(stderr, "test bench: more than %u bytes wait on COM%d's far side\n", LineQueueBytes, i + 1);
        abort();
    }
    for (unsigned char b : bytes) r.queue[(r.s.queueHead + r.s.queueCount++) % LineQueueBytes] = b;
}

// xorshift64: small, and its whole state lives in the shared record.
double NextChance(CallerState& s) {
    uint64_t x = s.paceRandom;
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    s.paceRandom = x;
    return static_cast<double>(x >> 11) / 9007199254740992.0;  // 53 bits -> [0, 1)
}

void ScriptStep(int i) {
    Script& script = scripts[i];
    while (script.next < script.steps.size()) {
        const SimCallerStep& step = script.steps[script.next];
        if (!step.waitFor.empty() && !script.matched) return;
        QueuePush(i, step.send);
        if (step.hangUp) SetLines(State(i), false);
        ++script.next;
        script.window.clear();
        script.matched = false;
    }
}

struct CallerLine : LineBackend {
    int index = 0;

    // A plan falls due at the MSR read it names; the UART asks for the lines at every read
    // (after counting it), so a plan applied here takes effect at exactly that read.
    CallerState& Lines() {
        CallerState& s = State(index);
        uint32_t reads = SimMsrReads(static_cast<uint8_t>(index + 1));
        if (s.carrierOnAtRead && reads >= s.carrierOnAtRead) {
            s.dcd = s.cts = s.dsr = true;
            s.carrierOnAtRead = 0;
        }
        if (s.carrierOffAfterRead && reads > s.carrierOffAfterRead) {
            Drop(s);
            s.carrierOffAfterRead = 0;
        }
        if (s.ctsOnAtRead && reads >= s.ctsOnAtRead) {
            s.cts = true;
            s.ctsOnAtRead = 0;
        }
        return s;
    }

    bool Receive(uint8_t* byte) override {
        CallerRecord& r = records[index];
        if (r.s.queueCount == 0) return false;
        if (r.s.paced && NextChance(r.s) >= r.s.paceChance) return false;
        *byte = r.queue[r.s.queueHead];
        r.s.queueHead = (r.s.queueHead + 1) % LineQueueBytes;
        --r.s.queueCount;
        r.s.lastInCall = r.s.dcd || r.s.sentInCall > 0;
        if (r.s.sentInCall > 0) --r.s.sentInCall;
        return true;
    }

    bool ReceivedInCall() override { return State(index).lastInCall; }

    int Idle() override { return State(index).queueCount > 0 ? 0 : -1; }  // a queued byte: no sleep

    void Transmit(uint8_t byte) override {
        CallerRecord& r = records[index];
        r.log[r.s.logTotal % TransmitLogBytes] = byte;
        ++r.s.logTotal;
        Script& script = scripts[index];
        if (script.next < script.steps.size() && !script.matched) {
            const std::string& want = script.steps[script.next].waitFor;
            script.window += static_cast<char>(byte);
            if (script.window.size() > want.size()) script.window.erase(0, script.window.size() - want.size());
            if (!want.empty() && script.window == want) script.matched = true;
        }
        ScriptStep(index);
    }

    bool Connected() override { return Lines().dcd; }
    bool ClearToSend() override { return Lines().cts; }
    bool DataSetReady() override { return Lines().dsr; }
};
CallerLine callers[Ports];

// After every power-on: nobody on any line, nothing queued or logged, no plan, no script.
void ResetCallers() {
    for (int i = 0; i < Ports; ++i) {
        State(i) = CallerState{};
        scripts[i] = Script{};
        callers[i].index = i;
        SimAttachLine(static_cast<uint8_t>(i + 1), &callers[i]);
    }
}
const bool resetRegistered = (SimOnReset(ResetCallers), true);
}  // namespace

void SimLineSend(uint8_t port, const std::string& bytes) { QueuePush(PortIndex(port), bytes); }

size_t SimLineWaiting(uint8_t port) { return State(PortIndex(port)).queueCount; }

std::string SimLineReceived(uint8_t port) {
    const CallerRecord& r = records[PortIndex(port)];
    uint64_t kept = r.s.logTotal < TransmitLogBytes ? r.s.logTotal : TransmitLogBytes;
    std::string out;
    out.reserve(kept);
    for (uint64_t n = r.s.logTotal - kept; n < r.s.logTotal; ++n) out += static_cast<char>(r.log[n % TransmitLogBytes]);
    return out;
}

void SimSetCarrier(uint8_t port, bool present) { SetLines(State(PortIndex(port)), present); }

void SimSetCts(uint8_t port, bool on) {
    CallerState& s = State(PortIndex(port));
    s.cts = on;
    s.ctsOnAtRead = 0;
}

void SimCarrierAfterReads(uint8_t port, uint32_t reads) {
    State(PortIndex(port)).carrierOnAtRead = SimMsrReads(port) + (reads ? reads : 1);
}

void SimCarrierLostAfterReads(uint8_t port, uint32_t reads) {
    CallerState& s = State(PortIndex(port));
    s.dcd = s.cts = s.dsr = true;
    s.carrierOnAtRead = 0;
    s.carrierOffAfterRead = SimMsrReads(port) + reads;
    if (reads == 0) SetLines(s, false);
}

void SimCtsAfterReads(uint8_t port, uint32_t reads) {
    State(PortIndex(port)).ctsOnAtRead = SimMsrReads(port) + (reads ? reads : 1);
}

void SimSetLinePacing(uint8_t port, uint32_t seed, double chance) {
    CallerState& s = State(PortIndex(port));
    s.paced = chance < 1.0;
    s.paceChance = chance;
    s.paceRandom = 0x9E3779B97F4A7C15ull ^ (uint64_t{seed} * 0xBF58476D1CE4E5B9ull);
    if (s.paceRandom == 0) s.paceRandom = 1;  // xorshift's one dead state
}

void SimScriptCaller(uint8_t port, std::vector<SimCallerStep> steps) {
    int i = PortIndex(port);
    SetLines(State(i), true);
    scripts[i] = Script{};
    scripts[i].steps = std::move(steps);
    ScriptStep(i);
}
