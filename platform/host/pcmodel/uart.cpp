// uart.cpp — the 8250/16550 models at COM1..COM4 and the line attached to each.
//
// The model transmits at once (THRE and TEMT always set) and never overruns: a byte from the
// line enters RBR (or the FIFO, when FCR bit 0 is on) only when there is room, at the
// machine's interrupt points. The interrupt output is DR AND IER bit 0 AND OUT2; only the
// received-data interrupt is modelled, and loopback (MCR bit 4) is not.
#include <stdio.h>
#include <stdlib.h>

#include "platform/host/pcmodel/internal.h"
#include "platform/host/pcmodel/pcmodel.h"
#include "platform/pcports.h"

namespace {
constexpr uint16_t UartRegisters = 8;

LineBackend* lines[ComPorts] = {};  // per process: a line holds descriptors and buffers

int PortIndex(uint8_t port) {  // COM number 1..4 -> 0..3
    if (port < 1 || port > ComPorts) {
        fprintf(stderr, "simulated PC: there is no COM%u\n", port);
        abort();
    }
    return port - 1;
}

int BaseIndex(uint16_t base) {
    for (int i = 0; i < ComPorts; ++i)
        if (ComBases[i] == base) return i;
    fprintf(stderr, "simulated PC: no UART at %03Xh\n", base);
    abort();
}

uint8_t FifoRoom(const SimUartState& u) { return static_cast<uint8_t>((u.fifoOn ? UartFifoBytes : 1) - u.fifoCount); }

void FifoPush(SimUartState& u, uint8_t byte, bool inCall) {
    u.fifo[(u.fifoHead + u.fifoCount) % UartFifoBytes] = byte;
    u.fifoInCall[(u.fifoHead + u.fifoCount) % UartFifoBytes] = inCall;
    ++u.fifoCount;
}

void FifoClear(SimUartState& u) { u.fifoHead = u.fifoCount = 0; }

bool Dlab(const SimUartState& u) { return (u.lcr & LcrDlab) != 0; }

void OpenLine(int i) {
    SimUartState& u = Machine().uart[i];
    if (lines[i] && !u.lineOpened) {
        u.lineOpened = true;
        lines[i]->Open();
    }
}

// The modem status lines as the line shows them now; without a line, nobody is there.
// A modem drops carrier a good while after the caller's last byte went on to the UART (S10,
// 1.4 s by default), and a driver takes a byte within microseconds: so while a byte that came
// during the call still waits in the UART for a driver that takes it (receive interrupt on),
// the carrier is still there.
uint8_t MsrNow(int i) {
    LineBackend* line = lines[i];
    if (!line) return 0;
    const SimUartState& u = Machine().uart[i];
    bool lastByte = (u.ier & IerReceiveData) && u.fifoCount > 0 && u.fifoInCall[u.fifoHead];
    return static_cast<uint8_t>((line->Connected() || lastByte ? MsrCarrier : 0) |
                                (line->ClearToSend() ? MsrCts : 0) | (line->DataSetReady() ? MsrDsr : 0));
}

uint8_t IirValue(const SimUartState& u) {
    bool receive = u.fifoCount > 0 && (u.ier & IerReceiveData);
    return static_cast<uint8_t>((receive ? uint8_t{IirReceivedData} : uint8_t{IirNoInterrupt}) | (u.fifoOn ? uint8_t{IirFifosEnabled} : uint8_t{0}));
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

void DivisorWritten(int i) {
    const SimUartState& u = Machine().uart[i];
    if (lines[i]) lines[i]->Divisor(static_cast<uint16_t>(u.dlm << 8 | u.dll));
}
}  // namespace

void UartReset() {
    SimState& m = Machine();
    for (int i = 0; i < ComPorts; ++i) {
        m.uart[i].dll = 12;  // 9600 bps, what the BIOS's INT 14h initialisation commonly leaves
        lines[i] = nullptr;
    }
}

bool UartOwnsPort(uint16_t port) {
    for (uint16_t base : ComBases)
        if (port >= base && port < base + UartRegisters) return true;
    return false;
}

uint8_t UartRead(uint16_t port) {
    int i = BaseIndex(static_cast<uint16_t>(port & ~7u));
    uint16_t offset = port & 7;
    SimUartState& u = Machine().uart[i];
    OpenLine(i);
    if (offset == RegData && !Dlab(u)) {
        if (u.fifoCount > 0) {
            u.lastRead = u.fifo[u.fifoHead];
            u.fifoHead = static_cast<uint8_t>((u.fifoHead + 1) % UartFifoBytes);
            --u.fifoCount;
        }
        return u.lastRead;
    }
    if (offset != RegMsr) return PeekRegister(i, offset);
    ++u.msrReads;
    u.msrSeen = PeekRegister(i, offset);
    return u.msrSeen;
}

void UartWrite(uint16_t port, uint8_t value) {
    int i = BaseIndex(static_cast<uint16_t>(port & ~7u));
    SimUartState& u = Machine().uart[i];
    OpenLine(i);
    switch (port & 7) {
        case RegData:
            if (Dlab(u)) {
                u.dll = value;
                DivisorWritten(i);
            } else if (lines[i]) {
                lines[i]->Transmit(value);
            }
            break;
        case RegIer:
            if (Dlab(u)) {
                u.dlm = value;
                DivisorWritten(i);
            } else {
                u.ier = value & 0x0F;
            }
            break;
        case RegFcr: {
            bool on = (value & FcrEnableFifo) != 0;
            if (on != u.fifoOn || (value & FcrClearReceiver)) FifoClear(u);  // a 16550 empties its FIFOs
            u.fifoOn = on;
            break;
        }
        case RegLcr: u.lcr = value; break;
        case RegMcr:
            u.mcr = value & 0x1F;
            if (lines[i]) lines[i]->ModemControl(u.mcr);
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
        if (u.fifoCount > 0 && (u.ier & IerReceiveData) && (u.mcr & McrOut2)) levels |= static_cast<uint8_t>(1 << ComIrqs[i]);
    }
    return levels;
}

void UartsReceive() {
    SimState& m = Machine();
    for (int i = 0; i < ComPorts; ++i) {
        SimUartState& u = m.uart[i];
        uint8_t byte;
        if (lines[i] && FifoRoom(u) > 0 && lines[i]->Receive(&byte)) FifoPush(u, byte, lines[i]->ReceivedInCall());
    }
}

int LinesIdle() {
    const SimState& m = Machine();
    int sleep = -1;
    for (int i = 0; i < ComPorts; ++i) {
        if (!lines[i]) continue;
        int ms = lines[i]->Idle();
        if (ms == 0 && FifoRoom(m.uart[i]) == 0) continue;  // a byte is there, but the UART has no room for it
        if (ms >= 0 && (sleep < 0 || ms < sleep)) sleep = ms;
    }
    return sleep;
}

bool CarrierChangeUnseen() {
    const SimState& m = Machine();
    for (int i = 0; i < ComPorts; ++i)
        if (lines[i] && m.uart[i].lineOpened && ((MsrNow(i) ^ m.uart[i].msrSeen) & MsrCarrier)) return true;
    return false;
}

int LineWaitHandles(int* handles, uint8_t* ports, int capacity) {
    int n = 0;
    for (int i = 0; i < ComPorts && n < capacity; ++i) {
        if (!lines[i]) continue;
        int fd = lines[i]->WaitHandle();
        if (fd < 0) continue;
        handles[n] = fd;
        ports[n++] = static_cast<uint8_t>(i + 1);
    }
    return n;
}

void LineWoken(uint8_t port, bool ready) {
    if (LineBackend* line = lines[PortIndex(port)]) line->Woken(ready);
}

// ---- Views and settings ---------------------------------------------------------------------------
uint8_t SimUartPeek(uint16_t base, uint16_t offset) { return PeekRegister(BaseIndex(base), offset & 7); }

uint16_t SimUartDivisor(uint16_t base) {
    const SimUartState& u = Machine().uart[BaseIndex(base)];
    return static_cast<uint16_t>(u.dlm << 8 | u.dll);
}

uint32_t SimMsrReads(uint8_t port) { return Machine().uart[PortIndex(port)].msrReads; }

void SimSetFifoLeftOn(uint8_t port) {
    SimUartState& u = Machine().uart[PortIndex(port)];
    FifoClear(u);
    u.fifoOn = true;
}

LineBackend* AttachedLine(uint8_t port) { return port >= 1 && port <= ComPorts ? lines[port - 1] : nullptr; }

void SimAttachLine(uint8_t port, LineBackend* line) {
    int i = PortIndex(port);
    lines[i] = line;
    Machine().uart[i].lineOpened = false;
}
