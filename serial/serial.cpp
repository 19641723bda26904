// serial.cpp — the door's interrupt-driven 8250 driver: open/close, receive ring, flow control, carrier.
#include "serial/serial.h"

#include "platform/ascii.h"
#include "platform/pcports.h"


constexpr uint16_t FirstPort = 1;
constexpr uint16_t LastPort = 4;
constexpr uint8_t McrSendLines = McrDtr | McrRts | McrOut2;  // 0Bh: OUT1 and loopback off
constexpr uint8_t FcrFifoOff = 0x00;  // FIFO disabled (and emptied); no trigger level

bool LinkOpen = false;
uint16_t PortBase = 0;
uint16_t PortIrq = 0;
uint8_t SavedLineControl = 0;
uint8_t SavedInterruptEnable = 0;
uint8_t SavedPicMask = 0;
FarAddress SavedVector = {0, 0};
uint8_t ReceiveRing[RingSlots];
volatile uint16_t RingHead = 0;
volatile uint16_t RingTail = 0;
volatile uint16_t RingCount = 0;
volatile bool XoffReceived = false;
static bool CarrierAtOpen = false;  // a modem line: what comes once its carrier is gone is the modem's

static void NoXoffWait(bool) {}
static XoffWaitProc XoffWaitHook = NoXoffWait;

void SetXoffWaitHook(XoffWaitProc hook) { XoffWaitHook = hook; }

// The exit chain has no removal, so the release goes on it once per program run.
static bool CloseOnExitRegistered = false;

static uint16_t NextSlot(uint16_t slot) { return slot >= RingSlots - 1 ? 0 : slot + 1; }

static uint8_t PortVector() { return static_cast<uint8_t>(PicVectorBase + PortIrq); }

void SerialInit() {
    LinkOpen = false;
    RingHead = 0;
    RingTail = 0;
    RingCount = 0;
    XoffReceived = false;
    CloseOnExitRegistered = false;  // a new run starts with an empty exit chain
}

// The divisor latch is set before interrupts come back on: while DLAB is set, offset 0 is
// the latch, and a receive interrupt taken then would read the latch instead of the byte and
// leave that byte's edge used up. Writing FCR 0 turns off a FIFO that the previous program
// left on; with the FIFO on, a 16550 keeps its interrupt output high while bytes remain
// queued, so once two bytes wait at one interrupt the edge-triggered 8259 sees no new edge and
// reception stops for the rest of the call.
bool SerialOpen(uint16_t port, int32_t rate) {
    if (port < FirstPort || port > LastPort || rate <= 0) return false;
    if (LinkOpen) SerialClose();
    PortBase = ComBases[port - 1];
    PortIrq = ComIrqs[port - 1];

    SavedLineControl = PortIn(PortBase + RegLcr);
    PortOut(PortBase + RegLcr, LcrEightNoneOne);
    SavedVector = GetVector(PortVector());
    SetVector(PortVector(), IrqEntry(ReceiveHandler));

    InterruptsOff();
    PortOut(PortBase + RegLcr, PortIn(PortBase + RegLcr) & ~LcrDlab);
    PortOut(PortBase + RegFcr, FcrFifoOff);

    // 115200 is the UART's rate at divisor 1; any rate above 57600 runs at that. The 8250
    // latch holds 16 bits, so only the low 16 bits of the quotient reach it.
    uint32_t divisor = UartClockRate / static_cast<uint32_t>(rate);
    if (divisor == 0) divisor = 1;
    uint8_t lineControl = PortIn(PortBase + RegLcr) | LcrDlab;
    PortOut(PortBase + RegLcr, lineControl);
    PortOut(PortBase + RegDivisorLow, static_cast<uint8_t>(divisor & 0xFF));
    PortOut(PortBase + RegDivisorHigh, static_cast<uint8_t>((divisor >> 8) & 0xFF));
    PortOut(PortBase + RegLcr, lineControl & ~LcrDlab);

    PortIn(PortBase + RegLsr);   // clears a pending line status
    PortIn(PortBase + RegData);  // and a byte left from before the call
    CarrierAtOpen = (PortIn(PortBase + RegMsr) & MsrCarrier) != 0;
    SavedPicMask = PortIn(PicMask);
    PortOut(PicMask, SavedPicMask & ~(1u << PortIrq));
    SavedInterruptEnable = PortIn(PortBase + RegIer);
    PortOut(PortBase + RegIer, IerReceiveData);
    PortOut(PortBase + RegMcr, PortIn(PortBase + RegMcr) | McrOut2);  // DTR and RTS as found
    InterruptsOn();  // a byte that arrived during the open is taken here

    LinkOpen = true;
    if (!CloseOnExitRegistered) {
        AtExit(SerialClose);
        CloseOnExitRegistered = true;
    }
    return true;
}

// MCR and the divisor stay: DTR, RTS and the call's speed keep the modem line up for the BBS.
void SerialClose() {
    if (!LinkOpen) return;
    InterruptsOff();
    PortOut(PortBase + RegIer, SavedInterruptEnable);
    PortOut(PortBase + RegLcr, SavedLineControl);
    PortOut(PicMask, SavedPicMask);
    InterruptsOn();
    SetVector(PortVector(), SavedVector);
    LinkOpen = false;
}

// A lost carrier ends the CTS and XOFF waits: a modem may drop CTS together with DCD at
// hang-up, and the byte then goes out anyway. The wait for XON is the caller's to end, so it
// runs the hook on every pass: a caller who never sends XON must not hold the node.
void SerialSend(uint8_t value) {
    PortOut(PortBase + RegMcr, McrSendLines);
    while ((PortIn(PortBase + RegMsr) & MsrCts) == 0 && CarrierPresent()) {
    }
    while ((PortIn(PortBase + RegLsr) & LsrThrEmpty) == 0) {
    }
    for (bool begins = true; XoffReceived && CarrierPresent(); begins = false) XoffWaitHook(begins);
    InterruptsOff();
    PortOut(PortBase + RegData, value);
    InterruptsOn();
}

bool SerialAvailable() { return RingCount != 0; }

// RingCount is the one word both flows change. The handler cannot be interrupted by the main
// flow, and the 8259 holds the same IRQ back until its EOI, so its increment needs no care.
// Here, though, a load-subtract-store could be split by the handler, whose increment would
// then be lost (a byte left in the ring forever, and one slot of the ring with it). g++ -m16
// -Os does make three instructions of it (mov ax,[RingCount]; dec eax; mov [RingCount],ax),
// volatile or not. With interrupts off around it, the decrement is one step for the handler
// whatever instructions the compiler picks. The simulated PC takes interrupts only at platform
// calls, so no host test can see the split; tests/objcode/interrupt_guard.py checks the DOS
// build's object code instead, where the compiler's choice of instructions is what counts.
uint8_t SerialRead() {
    uint8_t value = ReceiveRing[RingTail];
    RingTail = NextSlot(RingTail);
    InterruptsOff();
    RingCount = RingCount - 1;
    InterruptsOn();
    return value;
}

bool CarrierPresent() {
    for (uint16_t read = 0; read < CarrierReads; ++read) {
        if (PortIn(PortBase + RegMsr) & MsrCarrier) return true;
    }
    return false;
}

// One byte per interrupt. RBR is read even when the ring is full: the 8259 is edge-triggered,
// and a byte left in RBR keeps the UART's interrupt output high, so no further edge (and no
// further receive interrupt) would ever come. XON and XOFF need no slot, so they still count
// when the ring is full; any other byte is then dropped without effect.
// A modem passes on what the caller sent before it drops carrier, and then reports the end
// with its own words ("NO CARRIER"): on a line that had carrier at the open, a byte that
// arrives without it is not the caller's, and its CR must not finish the caller's line.
// (DOSBox 0.74's emulated modem drops carrier first and then hands on what it still holds,
// the caller's last bytes with its own words: there both are dropped.)
void ReceiveHandler() {
    InterruptsOn();  // the timer and keyboard are served while we run
    bool fromCaller = !CarrierAtOpen || (PortIn(PortBase + RegMsr) & MsrCarrier) != 0;
    uint8_t value = PortIn(PortBase + RegData);
    if (!fromCaller) {
        // after the call: dropped
    } else if (value == Xoff) {  // the caller asks us to stop sending
        XoffReceived = true;
    } else if (value == Xon) {  // ... and lets us send again
        XoffReceived = false;
    } else if (RingCount < RingCapacity) {
        XoffReceived = false;
        ReceiveRing[RingHead] = value;
        RingHead = NextSlot(RingHead);
        RingCount = RingCount + 1;
    }
    InterruptsOff();
    PortOut(PicCommand, PicEndOfInterrupt);
}
