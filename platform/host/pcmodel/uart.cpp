// uart.cpp — the 8250/16550 models at COM1..COM4 and their far sides: queued bytes from a test,
// a scripted caller or a real line backend, the transmit log, and the modem status lines.
//
// The model transmits at once (THRE and TEMT always set) and never overruns: a byte from the
// far side enters RBR (or the FIFO, when FCR bit 0 is on) only when there is room, at the
// machine's interrupt points. The interrupt output is DR AND IER bit 0 AND OUT2; only the
// received-data interrupt is modelled, and loopback (MCR bit 4) is not.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "platform/host/devices/devices.h"
#include "platform/host/pcmodel/pcmodel.h"
#include "platform/host/pcmodel/internal.h"
#include "platform/pcports.h"

namespace {
constexpr uint16_t UartBases[ComPorts] = {0x3F8, 0x2F8, 0x3E8, 0x2E8};
constexpr uint8_t UartIrqs[ComPorts] = {4, 3, 4, 3};
constexpr uint16_t UartRegisters = 8;
constexpr uint8_t FcrEnable = 0x01, FcrClearReceive = 0x02;
constexpr uint8_t IirReceiveData = 0x04, IirFifosOn = 0xC0;
constexpr uint8_t MsrLineBits = MsrCts | MsrDsr | MsrCarrier;

// Host-side parts of each line: they hold pointers and strings, so they are per process.
struct Script {
    std::vector<SimCallerStep> steps;
    size_t next = 0;
    std::string window;  // the door's output since the previous step, its last waitFor.size() bytes
    bool matched = false;
};
LineBackend* backends[ComPorts] = {};
Script scripts[ComPorts];

int PortIndex(uint8_t port) {  // COM number 1..4 -> 0..3
    if (port < 1 || port > ComPorts) {
        fprintf(stderr, "simulated PC: there is no COM%u\n", port);
        abort();
    }
    return port - 1;
}

int BaseIndex(uint16_t base) {
    for (int i = 0; i < ComPorts; ++i)
        if (UartBases[i] == base) return i;
    fprintf(stderr, "simulated PC: no UART at %03Xh\n", base);
    abort();
}

uint8_t FifoRoom(const SimUartState& u) { return static_cast<uint8_t>((u.fifoOn ? UartFifoBytes : 1) - u.fifoCount); }

void FifoPush(SimUartState& u, uint8_t byte) {
    u.fifo[(u.fifoHead + u.fifoCount) % UartFifoBytes] = byte;
    ++u.fifoCount;
}

void FifoClear(SimUartState& u) { u.fifoHead = u.fifoCount = 0; }

bool Dlab(const SimUartState& u) { return (u.lcr & LcrDlab) != 0; }

void OpenBackend(int i) {
    SimUartState& u = Machine().uart[i];
    if (backends[i] && !u.backendOpened) {
        u.backendOpened = true;
        backends[i]->Open();
    }
}

void SetLines(SimUartState& u, bool present) {
    u.dcd = u.cts = u.dsr = present;
    u.carrierOnAtRead = u.carrierOffAfterRead = 0;
}

// The modem status lines as a read at msrReads (already counted) sees them.
uint8_t MsrNow(int i) {
    SimUartState& u = Machine().uart[i];
    if (backends[i]) {
        bool dcd = backends[i]->Connected(), cts = backends[i]->ClearToSend();
        return static_cast<uint8_t>((dcd ? MsrCarrier : 0) | (cts ? MsrCts | MsrDsr : 0));
    }
    return static_cast<uint8_t>((u.dcd ? MsrCarrier : 0) | (u.cts ? MsrCts : 0) | (u.dsr ? MsrDsr : 0));
}

void ApplyPlannedLineChanges(SimUartState& u) {
    if (u.carrierOnAtRead && u.msrReads >= u.carrierOnAtRead) {
        u.dcd = u.cts = u.dsr = true;
        u.carrierOnAtRead = 0;
    }
    if (u.carrierOffAfterRead && u.msrReads > u.carrierOffAfterRead) {
        u.dcd = u.cts = u.dsr = false;
        u.carrierOffAfterRead = 0;
    }
    if (u.ctsOnAtRead && u.msrReads >= u.ctsOnAtRead) {
        u.cts = true;
        u.ctsOnAtRead = 0;
    }
}

uint8_t IirValue(const SimUartState& u) {
    bool receive = u.fifoCount > 0 && (u.ier & IerReceiveData);
    return static_cast<uint8_t>((receive ? IirReceiveData : uint8_t{IirNoInterrupt}) | (u.fifoOn ? IirFifosOn : 0));
}

uint8_t LsrValue(const SimUartState& u) {
    return static_cast<uint8_t>(LsrThrEmpty | LsrTransmitterEmpty | (u.fifoCount > 0 ? LsrDataReady : 0));
}

uint8_t PeekRegister(int i, uint16_t offset) {
    const SimUartState& u = Machine().uart[i];
    switch (offset) {
        case RegData: return Dlab(u) ? u.dll : (u.fifoCount ? u.fifo[u.fifoHead] : u.lastRead);
        case RegIer: return Dlab(u) ? u.dlm : u.ier;
        case RegIir: return IirValue(u);
        case RegLcr: return u.lcr;
        case RegMcr: return u.mcr;
        case RegLsr: return LsrValue(u);
        case RegMsr: return MsrNow(i);
        default: return u.scratch;
    }
}

// xorshift64: small, and its whole state lives in the shared machine.
double NextChance(SimUartState& u) {
    uint64_t x = u.paceRandom;
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    u.paceRandom = x;
    return static_cast<double>(x >> 11) / 9007199254740992.0;  // 53 bits -> [0, 1)
}

void LineQueuePush(int i, const std::string& bytes) {
    SimLineState& l = Machine().line[i];
    if (l.queueCount + bytes.size() > LineQueueBytes) {
        fprintf(stderr, "simulated PC: more than %u bytes wait on COM%d's far side\n", LineQueueBytes, i + 1);
        abort();
    }
    for (unsigned char b : bytes) l.queue[(l.queueHead + l.queueCount++) % LineQueueBytes] = b;
}

void Transmitted(int i, uint8_t byte) {
    SimLineState& l = Machine().line[i];
    l.log[l.logTotal % TransmitLogBytes] = byte;
    ++l.logTotal;
    if (backends[i]) backends[i]->Transmit(byte);
    Script& s = scripts[i];
    if (s.next < s.steps.size() && !s.matched) {
        const std::string& want = s.steps[s.next].waitFor;
        s.window += static_cast<char>(byte);
        if (s.window.size() > want.size()) s.window.erase(0, s.window.size() - want.size());
        if (!want.empty() && s.window == want) s.matched = true;
    }
}

void ScriptStep(int i) {
    Script& s = scripts[i];
    while (s.next < s.steps.size()) {
        const SimCallerStep& step = s.steps[s.next];
        if (!step.waitFor.empty() && !s.matched) return;
        LineQueuePush(i, step.send);
        if (step.hangUp) SetLines(Machine().uart[i], false);
        ++s.next;
        s.window.clear();
        s.matched = false;
    }
}

// One byte from the far side into the UART, if there is one and room for it.
void Arrive(int i) {
    SimState& m = Machine();
    SimUartState& u = m.uart[i];
    SimLineState& l = m.line[i];
    if (FifoRoom(u) == 0) return;
    bool waiting = l.queueCount > 0 || backends[i];
    if (!waiting) return;
    if (u.paced && NextChance(u) >= u.paceChance) return;
    if (l.queueCount > 0) {
        FifoPush(u, l.queue[l.queueHead]);
        l.queueHead = (l.queueHead + 1) % LineQueueBytes;
        --l.queueCount;
        return;
    }
    uint8_t byte;
    if (u.backendOpened && backends[i]->Receive(&byte)) FifoPush(u, byte);
}
}  // namespace

void ResetUarts() {
    SimState& m = Machine();
    for (int i = 0; i < ComPorts; ++i) {
        SimUartState& u = m.uart[i];
        u.dll = 12;  // 9600 bps, what the BIOS's INT 14h initialisation commonly leaves
        backends[i] = nullptr;
        scripts[i] = Script{};
    }
}

bool UartOwnsPort(uint16_t port) {
    for (uint16_t base : UartBases)
        if (port >= base && port < base + UartRegisters) return true;
    return false;
}

uint8_t UartRead(uint16_t port) {
    int i = BaseIndex(static_cast<uint16_t>(port & ~7u));
    uint16_t offset = port & 7;
    SimUartState& u = Machine().uart[i];
    OpenBackend(i);
    if (offset == RegData && !Dlab(u)) {
        if (u.fifoCount > 0) {
            u.lastRead = u.fifo[u.fifoHead];
            u.fifoHead = static_cast<uint8_t>((u.fifoHead + 1) % UartFifoBytes);
            --u.fifoCount;
        }
        return u.lastRead;
    }
    if (offset == RegMsr) {
        ++u.msrReads;
        ApplyPlannedLineChanges(u);
    }
    return PeekRegister(i, offset);
}

void UartWrite(uint16_t port, uint8_t value) {
    int i = BaseIndex(static_cast<uint16_t>(port & ~7u));
    SimUartState& u = Machine().uart[i];
    OpenBackend(i);
    switch (port & 7) {
        case RegData:
            if (Dlab(u)) {
                u.dll = value;
                if (backends[i]) backends[i]->Divisor(static_cast<uint16_t>(u.dlm << 8 | u.dll));
            } else {
                Transmitted(i, value);
                ScriptStep(i);
            }
            break;
        case RegIer:
            if (Dlab(u)) {
                u.dlm = value;
                if (backends[i]) backends[i]->Divisor(static_cast<uint16_t>(u.dlm << 8 | u.dll));
            } else {
                u.ier = value & 0x0F;
            }
            break;
        case RegFcr: {
            bool on = (value & FcrEnable) != 0;
            if (on != u.fifoOn || (value & FcrClearReceive)) FifoClear(u);  // a 16550 empties its FIFOs
            u.fifoOn = on;
            break;
        }
        case RegLcr: u.lcr = value; break;
        case RegMcr:
            u.mcr = value & 0x1F;
            if (backends[i]) backends[i]->ModemControl(u.mcr);
            break;
        case RegScratch: u.scratch = value; break;
        default: break;  // LSR and MSR are read-only
    }
}

uint8_t UartIrqLevels() {
    const SimState& m = Machine();
    uint8_t levels = 0;
    for (int i = 0; i < ComPorts; ++i) {
        const SimUartState& u = m.uart[i];
        if (u.fifoCount > 0 && (u.ier & IerReceiveData) && (u.mcr & McrOut2)) levels |= static_cast<uint8_t>(1 << UartIrqs[i]);
    }
    return levels;
}

void LinesStep() {
    for (int i = 0; i < ComPorts; ++i) {
        if (!scripts[i].steps.empty()) ScriptStep(i);
        Arrive(i);
    }
}

bool LinesHaveInputReady() {
    const SimState& m = Machine();
    for (int i = 0; i < ComPorts; ++i) {
        if (FifoRoom(m.uart[i]) == 0) continue;
        if (m.line[i].queueCount > 0) return true;
        if (backends[i] && m.uart[i].backendOpened && backends[i]->InputWaiting()) return true;
    }
    return false;
}

int LineWaitHandles(int* handles, int capacity) {
    int n = 0;
    for (int i = 0; i < ComPorts && n < capacity; ++i) {
        if (!backends[i] || !Machine().uart[i].backendOpened) continue;
        int fd = backends[i]->WaitHandle();
        if (fd >= 0) handles[n++] = fd;
    }
    return n;
}

// ---- Test and host controls -------------------------------------------------------------------------
uint8_t SimUartPeek(uint16_t base, uint16_t offset) { return PeekRegister(BaseIndex(base), offset & 7); }

uint16_t SimUartDivisor(uint16_t base) {
    const SimUartState& u = Machine().uart[BaseIndex(base)];
    return static_cast<uint16_t>(u.dlm << 8 | u.dll);
}

void SimLineSend(uint8_t port, const std::string& bytes) { LineQueuePush(PortIndex(port), bytes); }

size_t SimLineWaiting(uint8_t port) { return Machine().line[PortIndex(port)].queueCount; }

std::string SimLineReceived(uint8_t port) {
    const SimLineState& l = Machine().line[PortIndex(port)];
    uint64_t kept = l.logTotal < TransmitLogBytes ? l.logTotal : TransmitLogBytes;
    std::string out;
    out.reserve(kept);
    for (uint64_t n = l.logTotal - kept; n < l.logTotal; ++n) out += static_cast<char>(l.log[n % TransmitLogBytes]);
    return out;
}

void SimSetCarrier(uint8_t port, bool present) { SetLines(Machine().uart[PortIndex(port)], present); }

void SimSetCts(uint8_t port, bool on) {
    SimUartState& u = Machine().uart[PortIndex(port)];
    u.cts = on;
    u.ctsOnAtRead = 0;
}

void SimCarrierAfterReads(uint8_t port, uint32_t reads) {
    SimUartState& u = Machine().uart[PortIndex(port)];
    u.carrierOnAtRead = u.msrReads + (reads ? reads : 1);
}

void SimCarrierLostAfterReads(uint8_t port, uint32_t reads) {
    SimUartState& u = Machine().uart[PortIndex(port)];
    u.dcd = u.cts = u.dsr = true;
    u.carrierOnAtRead = 0;
    u.carrierOffAfterRead = u.msrReads + reads;
    if (reads == 0) SetLines(u, false);
}

void SimCtsAfterReads(uint8_t port, uint32_t reads) {
    SimUartState& u = Machine().uart[PortIndex(port)];
    u.ctsOnAtRead = u.msrReads + (reads ? reads : 1);
}

uint32_t SimMsrReads(uint8_t port) { return Machine().uart[PortIndex(port)].msrReads; }

void SimSetLinePacing(uint8_t port, uint32_t seed, double chance) {
    SimUartState& u = Machine().uart[PortIndex(port)];
    u.paced = chance < 1.0;
    u.paceChance = chance;
    u.paceRandom = 0x9E3779B97F4A7C15ull ^ (uint64_t{seed} * 0xBF58476D1CE4E5B9ull);
    if (u.paceRandom == 0) u.paceRandom = 1;  // xorshift's one dead state
}

void SimSetFifoLeftOn(uint8_t port) {
    SimUartState& u = Machine().uart[PortIndex(port)];
    FifoClear(u);
    u.fifoOn = true;
}

void SimScriptCaller(uint8_t port, std::vector<SimCallerStep> steps) {
    int i = PortIndex(port);
    SetLines(Machine().uart[i], true);
    scripts[i] = Script{};
    scripts[i].steps = std::move(steps);
    ScriptStep(i);
}

void SimAttachLine(uint8_t port, LineBackend* backend) {
    int i = PortIndex(port);
    backends[i] = backend;
    Machine().uart[i].backendOpened = false;
}
