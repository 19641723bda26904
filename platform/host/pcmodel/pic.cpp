// pic.cpp — the master 8259: mask, edge-triggered requests, priorities, EOI, and the delivery
// of a request through the vector table when the CPU's interrupt flag lets it in.
#include <stdio.h>

#include "platform/host/pcmodel/internal.h"
#include "platform/host/pcmodel/pcmodel.h"
#include "platform/pcports.h"

namespace {
constexpr uint8_t PicReadIrr = 0x0A;       // OCW3: reads of port 20h give the request register
constexpr uint8_t PicReadIsr = 0x0B;       // OCW3: ... or the in-service register
constexpr uint8_t PicSpecificEoi = 0x60;   // OCW2 with the level in bits 0-2
constexpr uint8_t PicMaskAtBoot = 0xB8;    // a PC after boot: IRQ 3, 4, 5 and 7 masked

void EndOfInterrupt(int level) {  // level < 0: non-specific, the highest-priority one in service
    SimPicState& pic = Machine().pic;
    ++pic.eoiCount;
    if (level < 0) {
        for (level = 0; level < 8 && !(pic.inService & (1 << level)); ++level) {
        }
        if (level == 8) return;
    }
    pic.inService = static_cast<uint8_t>(pic.inService & ~(1 << level));
}

// Fully nested mode: IRQ 0 has the highest priority, and a level in service holds back itself
// and every lower one until its EOI.
int DeliverableIrq() {
    const SimPicState& pic = Machine().pic;
    uint8_t requests = static_cast<uint8_t>(pic.armed & pic.level & ~pic.mask);
    for (int n = 0; n < 8; ++n) {
        if (pic.inService & (1 << n)) return -1;
        if (requests & (1 << n)) return n;
    }
    return -1;
}

void Dispatch(int irq) {
    SimState& m = Machine();
    FarAddress handler = VectorAt(static_cast<uint8_t>(PicVectorBase + irq));
    if (handler == IrqEntryAddress && m.irqBody) {
        m.irqBody();
    } else if (handler.segment == BiosSegment) {
        EndOfInterrupt(-1);  // the BIOS's answer to an interrupt nobody claimed
    } else {
        // A vector into memory where no code of ours is: on a PC this runs whatever is there.
        if (m.strayInterrupts++ == 0)
            fprintf(stderr, "simulated PC: IRQ %d taken through %04X:%04X, where no handler is\n", irq,
                    handler.segment, handler.offset);
    }
}
}  // namespace

void PicReset() { Machine().pic.mask = PicMaskAtBoot; }

bool PicOwnsPort(uint16_t port) { return port == PicCommand || port == PicMask; }

uint8_t PicRead(uint16_t port) {
    const SimPicState& pic = Machine().pic;
    if (port == PicMask) return pic.mask;
    return pic.readInService ? pic.inService : static_cast<uint8_t>(pic.armed & pic.level);
}

void PicWrite(uint16_t port, uint8_t value) {
    SimPicState& pic = Machine().pic;
    if (port == PicMask) {
        pic.mask = value;
    } else if (value == PicEndOfInterrupt) {
        EndOfInterrupt(-1);
    } else if ((value & 0xF8) == PicSpecificEoi) {
        EndOfInterrupt(value & 7);
    } else if (value == PicReadIrr) {
        pic.readInService = false;
    } else if (value == PicReadIsr) {
        pic.readInService = true;
    }
}

void PicSetLevels(uint8_t level) {
    SimPicState& pic = Machine().pic;
    uint8_t rising = static_cast<uint8_t>(level & ~pic.level);
    // The edge-sense latch: set by a rising edge, cleared while the input is low, so a
    // request whose line fell before it was acknowledged is withdrawn, as on an 8259A.
    pic.armed = static_cast<uint8_t>((pic.armed | rising) & level);
    pic.level = level;
}

void DeliverInterrupts() {
    SimState& m = Machine();
    while (m.interruptsEnabled) {
        int irq = DeliverableIrq();
        if (irq < 0) return;
        m.pic.inService = static_cast<uint8_t>(m.pic.inService | 1 << irq);  // INTA
        ++m.pic.taken;
        m.pic.armed = static_cast<uint8_t>(m.pic.armed & ~(1 << irq));
        m.interruptsEnabled = false;  // the CPU clears IF on the way in
        Dispatch(irq);
        m.interruptsEnabled = true;   // IRET restores the flags of the interrupted code: IF was on
    }
}

uint8_t SimPicMaskValue() { return Machine().pic.mask; }
uint8_t SimPicRequests() { return static_cast<uint8_t>(Machine().pic.armed & Machine().pic.level); }
uint8_t SimPicInService() { return Machine().pic.inService; }
uint32_t SimEoiCount() { return Machine().pic.eoiCount; }
