// sim_pic_test.cpp — the simulated UARTs and the edge-triggered 8259: when an interrupt is
// requested, delivered, held back and withdrawn, to the register.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/host/testbench/testbench.h"
#include "platform/pcports.h"
#include "tests/support/sim_support.h"

namespace {

// What the handler body does, and what it saw. One body serves both vectors, as IrqEntry has
// one entry: the IRQ being served is the highest-priority one in service.
struct Handler {
    bool readData = true;     // take the byte from RBR
    bool sendEoi = true;
    bool enableInside = false;  // STI inside the handler, as the serial driver does
    int pumpsInside = 0;      // interrupt points while the handler runs
    uint8_t otherPortInside = 0;  // a byte for this port arrives while the handler runs (once)
    std::string otherBytes;
    int depth = 0, deepest = 0;
    std::vector<int> irqs;
    std::string bytes;
} handler;

int ServedIrq() {
    uint8_t isr = SimPicInService();
    for (int n = 0; n < 8; ++n)
        if (isr & (1 << n)) return n;
    return -1;
}

void Body() {
    ++handler.depth;
    if (handler.depth > handler.deepest) handler.deepest = handler.depth;
    int irq = ServedIrq();
    handler.irqs.push_back(irq);
    if (handler.enableInside) InterruptsOn();
    if (handler.readData) handler.bytes += static_cast<char>(PortIn((irq == Com1Irq ? Com1Base : Com2Base) + RegData));
    if (handler.otherPortInside) {
        SimLineSend(handler.otherPortInside, handler.otherBytes);
        handler.otherPortInside = 0;
    }
    for (int i = 0; i < handler.pumpsInside; ++i) PortIn(Com1Base + RegScratch);
    InterruptsOff();
    if (handler.sendEoi) PortOut(PicCommand, PicEndOfInterrupt);
    --handler.depth;
}

void Pump(int points) {
    for (int i = 0; i < points; ++i) PortIn(Com1Base + RegScratch);
}

class SimPicTest : public SimTest {
protected:
    void SetUp() override {
        SimTest::SetUp();
        handler = Handler{};
    }

    // A port as an interrupt-driven driver leaves it: handler in the vector, IRQ unmasked.
    void Install(uint16_t base, uint8_t ier = IerReceiveData, uint8_t mcr = McrDtr | McrRts | McrOut2) {
        uint8_t irq = base == Com1Base ? Com1Irq : Com2Irq;
        SetVector(static_cast<uint8_t>(PicVectorBase + irq), IrqEntry(Body));
        PortOut(base + RegIer, ier);
        PortOut(base + RegMcr, mcr);
        PortOut(PicMask, static_cast<uint8_t>(PortIn(PicMask) & ~(1 << irq)));
    }
};

TEST_F(SimPicTest, EachReceivedByteIsOneRisingEdgeAndOneInterrupt) {
    Install(Com1Base);
    SimLineSend(1, "abc");
    Pump(10);
    EXPECT_EQ(handler.bytes, "abc");
    EXPECT_EQ(handler.irqs, (std::vector<int>{4, 4, 4}));
    EXPECT_EQ(SimEoiCount(), 3u);
    EXPECT_EQ(SimPicInService(), 0);
    EXPECT_EQ(SimUartPeek(Com1Base, RegLsr) & LsrDataReady, 0);
}

// The 8259 is edge-triggered: a line that stays high because nobody read RBR raises no second
// request, however long it stays high; only a fall and a new rise do.
TEST_F(SimPicTest, AByteLeftInRbrRaisesNoSecondInterrupt) {
    handler.readData = false;
    Install(Com1Base);
    SimLineSend(1, "xy");
    Pump(50);
    EXPECT_EQ(handler.irqs.size(), 1u);
    EXPECT_EQ(SimLineWaiting(1), 1u) << "y waits for RBR to be free";

    EXPECT_EQ(PortIn(Com1Base + RegData), 'x');  // the line falls; y moves in at the next point and rises it
    Pump(5);
    EXPECT_EQ(handler.irqs.size(), 2u);
    EXPECT_EQ(SimLineWaiting(1), 0u);
}

TEST_F(SimPicTest, InterruptOutputIsDataReadyAndIerBit0AndOut2) {
    struct Case {
        uint8_t ier, mcr;
        bool interrupt;
    } cases[] = {
        {IerReceiveData, McrOut2, true},
        {IerReceiveData, McrDtr | McrRts, false},  // OUT2 off: the PC's buffer keeps INTR off the bus
        {IerReceiveData | IerTransmitEmpty, McrOut2 | McrDtr, true},
        {IerTransmitEmpty | IerModemStatus, McrOut2, false},
        {0, McrOut2, false},
    };
    for (const Case& c : cases) {
        SimReset();
        handler = Handler{};
        Install(Com1Base, c.ier, c.mcr);
        SimLineSend(1, "k");
        Pump(5);
        EXPECT_EQ(handler.irqs.size(), c.interrupt ? 1u : 0u) << "IER " << int(c.ier) << " MCR " << int(c.mcr);
        EXPECT_EQ(SimUartPeek(Com1Base, RegLsr) & LsrDataReady, c.interrupt ? 0 : LsrDataReady);
    }
}

TEST_F(SimPicTest, GatingOnLaterIsARisingEdge) {
    Install(Com1Base, IerReceiveData, McrDtr);
    SimLineSend(1, "z");
    Pump(5);
    ASSERT_TRUE(handler.irqs.empty());
    PortOut(Com1Base + RegMcr, McrDtr | McrOut2);
    EXPECT_EQ(handler.bytes, "z") << "taken right after the OUT that raised the line";
}

TEST_F(SimPicTest, MaskedRequestWaitsAndIsTakenWhenUnmasked) {
    Install(Com1Base);
    PortOut(PicMask, static_cast<uint8_t>(PortIn(PicMask) | 0x10));
    SimLineSend(1, "m");
    Pump(20);
    EXPECT_TRUE(handler.irqs.empty());
    EXPECT_EQ(SimPicRequests() & 0x10, 0x10) << "requested while masked";
    PortOut(PicMask, static_cast<uint8_t>(PortIn(PicMask) & ~0x10));
    EXPECT_EQ(handler.bytes, "m");
}

// With interrupts off, a byte arrives and the main flow reads it itself (a driver flushing RBR
// during its open): the line falls before the CPU acknowledged, so the request is gone and no
// handler runs later to read a byte that is no longer there.
TEST_F(SimPicTest, RequestWithdrawnWhenTheLineFallsBeforeItIsTaken) {
    Install(Com1Base);
    InterruptsOff();
    SimLineSend(1, "q");
    Pump(3);
    EXPECT_EQ(SimPicRequests() & 0x10, 0x10);
    EXPECT_EQ(PortIn(Com1Base + RegData), 'q');
    EXPECT_EQ(SimPicRequests() & 0x10, 0);
    InterruptsOn();
    Pump(3);
    EXPECT_TRUE(handler.irqs.empty());
}

TEST_F(SimPicTest, InterruptsOffHoldsDeliveryUntilInterruptsOn) {
    Install(Com1Base);
    InterruptsOff();
    SimLineSend(1, "s");
    Pump(10);
    EXPECT_TRUE(handler.irqs.empty());
    EXPECT_FALSE(SimInterruptsEnabled());
    InterruptsOn();
    EXPECT_EQ(handler.bytes, "s");
    EXPECT_TRUE(SimInterruptsEnabled()) << "IRET gave back the interrupted code's IF";
}

// The handler enables interrupts and keeps running while the next byte rises the line: the
// same IRQ is in service, so it waits for the EOI and comes right after the IRET.
TEST_F(SimPicTest, SameIrqNeverReentersBeforeItsEoi) {
    handler.enableInside = true;
    handler.pumpsInside = 20;
    Install(Com1Base);
    SimLineSend(1, "abcd");
    Pump(5);
    EXPECT_EQ(handler.bytes, "abcd");
    EXPECT_EQ(handler.deepest, 1);
    EXPECT_EQ(SimEoiCount(), 4u);
}

TEST_F(SimPicTest, NoEoiBlocksThatIrqAndLowerOnes) {
    handler.sendEoi = false;
    Install(Com1Base);
    Install(Com2Base);
    SimLineSend(1, "1");
    Pump(3);
    ASSERT_EQ(handler.irqs, std::vector<int>{4});
    SimLineSend(1, "2");
    Pump(20);
    EXPECT_EQ(handler.irqs, std::vector<int>{4}) << "IRQ 4 is still in service";
    SimLineSend(2, "3");
    Pump(3);
    EXPECT_EQ(handler.irqs, (std::vector<int>{4, 3})) << "IRQ 3 outranks the IRQ 4 in service";
    PortOut(PicCommand, PicEndOfInterrupt);  // ends IRQ 3, the highest in service
    Pump(3);
    EXPECT_EQ(handler.irqs.size(), 2u);
    PortOut(PicCommand, PicEndOfInterrupt);  // ends IRQ 4: the waiting byte's request is taken
    EXPECT_EQ(handler.irqs, (std::vector<int>{4, 3, 4}));
}

// A byte for the other port arrives while a handler runs with interrupts enabled: IRQ 3
// outranks IRQ 4 and nests inside its handler; IRQ 4 waits for IRQ 3's EOI.
TEST_F(SimPicTest, OnlyAHigherPriorityIrqNestsInsideAHandler) {
    struct Case {
        uint8_t first;  // the port whose byte starts it
        std::vector<int> irqs;
        int deepest;
        std::string bytes;
    } cases[] = {{1, {4, 3}, 2, "FE"}, {2, {3, 4}, 1, "FE"}};
    for (const Case& c : cases) {
        SimReset();
        handler = Handler{};
        handler.enableInside = true;
        handler.pumpsInside = 5;
        handler.otherPortInside = c.first == 1 ? 2 : 1;
        handler.otherBytes = "E";
        Install(Com1Base);
        Install(Com2Base);
        SimLineSend(c.first, "F");
        Pump(3);
        EXPECT_EQ(handler.irqs, c.irqs) << "first COM" << int(c.first);
        EXPECT_EQ(handler.deepest, c.deepest) << "first COM" << int(c.first);
        EXPECT_EQ(handler.bytes, c.bytes) << "first COM" << int(c.first);
        EXPECT_EQ(SimPicInService(), 0);
    }
}

TEST_F(SimPicTest, FifoOnKeepsTheLineHighSoOneEdgeServesMany) {
    struct Case {
        bool fifo;
        size_t interrupts;
        size_t waitingOnLine;  // after the UART took what it has room for
    } cases[] = {{false, 1, 19}, {true, 1, 4}};
    for (const Case& c : cases) {
        SimReset();
        handler = Handler{};
        handler.readData = false;
        if (c.fifo) SimSetFifoLeftOn(1);
        Install(Com1Base);
        SimLineSend(1, std::string(20, 'f'));
        Pump(40);
        EXPECT_EQ(handler.irqs.size(), c.interrupts) << "FIFO " << c.fifo;
        EXPECT_EQ(SimLineWaiting(1), c.waitingOnLine) << "FIFO " << c.fifo;
        EXPECT_EQ(SimUartPeek(Com1Base, RegIir), c.fifo ? IirFifosEnabled | IirReceivedData : IirReceivedData);
    }

    // A handler that takes one byte per interrupt gets every byte from an 8250, but only the
    // first from a 16550 with its FIFO on: the line never falls between bytes.
    for (bool fifo : {false, true}) {
        SimReset();
        handler = Handler{};
        if (fifo) SimSetFifoLeftOn(1);
        Install(Com1Base);
        SimLineSend(1, "12345");
        Pump(40);
        EXPECT_EQ(handler.bytes, fifo ? "1" : "12345") << "FIFO " << fifo;
        PortOut(Com1Base + RegFcr, 0);  // FIFO off: what a driver written for the 8250 must do
    }
}

TEST_F(SimPicTest, FcrWritesSwitchTheFifoAndEmptyIt) {
    handler.readData = false;
    PortOut(Com1Base + RegFcr, FcrEnableFifo);
    SimLineSend(1, "abc");
    Pump(10);
    EXPECT_EQ(SimUartPeek(Com1Base, RegIir) & IirFifosEnabled, IirFifosEnabled);
    EXPECT_EQ(SimLineWaiting(1), 0u);
    PortOut(Com1Base + RegFcr, 0x00);  // a 16550 empties its FIFOs when bit 0 changes
    EXPECT_EQ(SimUartPeek(Com1Base, RegLsr) & LsrDataReady, 0) << "abc went with the FIFO";
    SimLineSend(1, "d");
    EXPECT_EQ(PortIn(Com1Base + RegData), 'd');
    EXPECT_EQ(SimUartPeek(Com1Base, RegIir), IirNoInterrupt);
}

TEST_F(SimPicTest, BiosDefaultHandlerSendsEoiAndLeavesTheByte) {
    PortOut(Com1Base + RegIer, IerReceiveData);
    PortOut(Com1Base + RegMcr, McrOut2);
    PortOut(PicMask, static_cast<uint8_t>(PortIn(PicMask) & ~0x10));
    SimLineSend(1, "b");
    Pump(5);
    EXPECT_EQ(SimVector(0x0C).segment, 0xF000);
    EXPECT_EQ(SimEoiCount(), 1u);
    EXPECT_EQ(SimPicInService(), 0);
    EXPECT_EQ(PortIn(Com1Base + RegData), 'b');
}

TEST_F(SimPicTest, DivisorLatchSitsOverRbrAndIerWhileDlabIsSet) {
    Install(Com1Base);
    InterruptsOff();
    SimLineSend(1, "r");
    Pump(2);
    PortOut(Com1Base + RegLcr, LcrDlab | LcrEightNoneOne);
    PortOut(Com1Base + RegDivisorLow, 0x30);
    PortOut(Com1Base + RegDivisorHigh, 0x01);
    EXPECT_EQ(PortIn(Com1Base + RegDivisorLow), 0x30);
    EXPECT_EQ(PortIn(Com1Base + RegDivisorHigh), 0x01);
    PortOut(Com1Base + RegLcr, LcrEightNoneOne);
    EXPECT_EQ(SimUartDivisor(Com1Base), 0x130);
    EXPECT_EQ(SimUartPeek(Com1Base, RegIer), IerReceiveData) << "the latch writes left IER alone";
    EXPECT_EQ(SimLineReceived(1), "") << "a DLL write is not a byte sent";
    InterruptsOn();
    EXPECT_EQ(handler.bytes, "r") << "the byte stayed in RBR under the latch";
}

// ---- The line's modem status and pacing --------------------------------------------------------

std::string MsrTrace(int reads) {  // D: DCD, C: CTS only, -: neither
    std::string trace;
    for (int i = 0; i < reads; ++i) {
        uint8_t msr = PortIn(Com1Base + RegMsr);
        trace += (msr & MsrCarrier) ? 'D' : (msr & MsrCts) ? 'C' : '-';
    }
    return trace;
}

TEST_F(SimPicTest, PlannedModemStatusChangesCountMsrReads) {
    EXPECT_EQ(MsrTrace(3), "---") << "no caller after reset";
    SimCarrierAfterReads(1, 3);
    EXPECT_EQ(MsrTrace(5), "--DDD");
    SimCarrierLostAfterReads(1, 2);
    EXPECT_EQ(MsrTrace(4), "DD--");
    SimSetCarrier(1, true);
    SimSetCts(1, false);
    SimCtsAfterReads(1, 2);
    EXPECT_EQ(MsrTrace(3), "DDD");
    EXPECT_EQ(SimUartPeek(Com1Base, RegMsr) & MsrCts, MsrCts);
    SimSetCarrier(1, false);
    SimCtsAfterReads(1, 2);
    EXPECT_EQ(MsrTrace(3), "-CC");
    SimCarrierAfterReads(1, 2);
    SimSetCarrier(1, false);  // cancels the plan
    EXPECT_EQ(MsrTrace(3), "---");
    uint32_t reads = SimMsrReads(1);
    SimUartPeek(Com1Base, RegMsr);
    EXPECT_EQ(SimMsrReads(1), reads) << "a peek is not a read";
}

std::string ArrivalPattern(uint32_t seed, double chance) {
    SimReset();
    SimSetLinePacing(1, seed, chance);
    SimLineSend(1, std::string(64, 'p'));
    std::string pattern;
    for (int i = 0; i < 64; ++i) {
        PortIn(Com2Base + RegScratch);
        bool arrived = SimUartPeek(Com1Base, RegLsr) & LsrDataReady;
        pattern += arrived ? '1' : '0';
        if (arrived) PortIn(Com1Base + RegData);
    }
    return pattern;
}

TEST_F(SimPicTest, PacingRepeatsForASeedAndFollowsTheChance) {
    std::string a = ArrivalPattern(5, 0.5), b = ArrivalPattern(5, 0.5), c = ArrivalPattern(6, 0.5);
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);
    EXPECT_GT(std::count(a.begin(), a.end(), '1'), 10);
    EXPECT_LT(std::count(a.begin(), a.end(), '1'), 54);
    EXPECT_EQ(ArrivalPattern(1, 0.0), std::string(64, '0'));
    EXPECT_EQ(ArrivalPattern(1, 1.0).substr(1), std::string(63, '1'));
}

TEST_F(SimPicTest, ScriptedCallerWaitsForOutputThenSendsAndHangsUp) {
    SimScriptCaller(1, {{"", "hello"}, {"name?", "Bob\r"}, {"bye", "", true}});
    EXPECT_EQ(SimLineWaiting(1), 5u) << "the first step waits for nothing";
    EXPECT_EQ(MsrTrace(1), "D") << "a scripted caller is on line";
    auto sendText = [](const std::string& text) {
        for (char ch : text) PortOut(Com1Base + RegData, static_cast<uint8_t>(ch));
    };
    sendText("your nam");
    EXPECT_EQ(SimLineWaiting(1), 4u) << "one byte of hello moved into RBR; nothing new sent";
    sendText("e?");
    EXPECT_EQ(SimLineWaiting(1), 4u + 4u);
    sendText("by");
    EXPECT_EQ(MsrTrace(1), "D");
    sendText("e");
    EXPECT_EQ(MsrTrace(1), "-") << "hung up after the last step";
    EXPECT_EQ(SimLineReceived(1), "your name?bye");
}

}  // namespace
