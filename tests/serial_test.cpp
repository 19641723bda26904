// serial_test.cpp — the 8250 driver against the simulated UARTs and the edge-triggered 8259, to the register.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "platform/ascii.h"
#include "platform/host/testbench/testbench.h"
#include "platform/pcports.h"
#include "serial/serial.h"

namespace {

class SerialTest : public ::testing::Test {
protected:
    void SetUp() override {
        SimReset();
        SerialInit();
    }
    void TearDown() override { SerialClose(); }
};

// Interrupt points for the machine: bytes from the far side move into RBR and interrupts are
// taken at port accesses. The scratch register is touched by nobody else.
void Pump(int points) {
    for (int i = 0; i < points; ++i) PortIn(Com2Base + RegScratch);
}

// Bytes with no flow-control meaning, varied enough that a reordering or a repeat shows.
uint8_t PlainByte(uint32_t i) {
    uint8_t b = static_cast<uint8_t>((i * 37 + 5) & 0xFF);
    return (b == Xon || b == Xoff) ? static_cast<uint8_t>(b + 1) : b;
}

std::string PlainBytes(uint32_t first, uint32_t count) {
    std::string s;
    for (uint32_t i = 0; i < count; ++i) s += static_cast<char>(PlainByte(first + i));
    return s;
}

std::string ReadAll() {
    std::string s;
    while (SerialAvailable()) s += static_cast<char>(SerialRead());
    return s;
}

// What a program that ran before the door might have left in a UART.
struct UartPicture {
    uint8_t ier, lcr, mcr;
    uint16_t divisor;
};

UartPicture Picture(uint16_t base) {
    return {SimUartPeek(base, RegIer), SimUartPeek(base, RegLcr), SimUartPeek(base, RegMcr),
            SimUartDivisor(base)};
}

void Leave(uint16_t base, UartPicture p) {
    PortOut(base + RegLcr, LcrDlab);
    PortOut(base + RegDivisorLow, p.divisor & 0xFF);
    PortOut(base + RegDivisorHigh, p.divisor >> 8);
    PortOut(base + RegLcr, p.lcr);
    PortOut(base + RegIer, p.ier);
    PortOut(base + RegMcr, p.mcr);
}

// ---- Open and close ---------------------------------------------------------------------

TEST_F(SerialTest, OpenCom2At2400ProgramsUartPicAndVector) {
    FarAddress com1Vector = SimVector(0x0C);
    uint8_t mask = SimPicMaskValue();
    ASSERT_TRUE(SerialOpen(2, 2400));

    EXPECT_TRUE(LinkOpen);
    EXPECT_EQ(PortBase, Com2Base);
    EXPECT_EQ(PortIrq, 3);
    EXPECT_EQ(SimVector(0x0B), IrqEntry(ReceiveHandler));
    EXPECT_EQ(SimVector(0x0C), com1Vector);
    EXPECT_EQ(SimPicMaskValue(), mask & ~0x08) << "only IRQ 3 unmasked";
    EXPECT_EQ(SimUartDivisor(Com2Base), 48);
    EXPECT_EQ(SimUartPeek(Com2Base, RegLcr), 0x03);
    EXPECT_EQ(SimUartPeek(Com2Base, RegIer), 0x01);
    EXPECT_TRUE(SimUartPeek(Com2Base, RegMcr) & McrOut2);
}

TEST_F(SerialTest, DivisorIs115200DivRateInSixteenBits) {
    struct Case {
        int32_t rate;
        uint16_t divisor;
    } cases[] = {
        {300, 384},  {1200, 96}, {2400, 48}, {9600, 12},    {14400, 8},   {19200, 6},
        {28800, 4},  {33600, 3}, {38400, 3}, {57600, 2},    {57601, 1},   {65535, 1},
        {115200, 1}, {230400, 1}, {1, 115200 & 0xFFFF},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(SerialOpen(1, c.rate)) << c.rate;
        EXPECT_EQ(SimUartDivisor(Com1Base), c.divisor) << "rate " << c.rate;
        EXPECT_EQ(SimUartPeek(Com1Base, RegLcr), 0x03) << "DLAB off again at rate " << c.rate;
    }
}

TEST_F(SerialTest, RefusedOpenTouchesNothing) {
    struct Case {
        uint16_t port;
        int32_t rate;
    } cases[] = {{5, 2400}, {0, 2400}, {9, 2400}, {1, 0}, {2, -2400}, {4, INT32_MIN}};
    for (uint16_t base : {Com1Base, Com2Base}) Leave(base, {0x00, 0x1B, 0x01, 12});
    for (const Case& c : cases) {
        uint8_t mask = SimPicMaskValue();
        FarAddress v0b = SimVector(0x0B), v0c = SimVector(0x0C);
        UartPicture before[5];
        for (uint16_t port = 1; port <= 4; ++port) before[port] = Picture(ComBases[port - 1]);

        EXPECT_FALSE(SerialOpen(c.port, c.rate)) << c.port << " " << c.rate;
        EXPECT_FALSE(LinkOpen);
        EXPECT_EQ(SimPicMaskValue(), mask);
        EXPECT_EQ(SimVector(0x0B), v0b);
        EXPECT_EQ(SimVector(0x0C), v0c);
        for (uint16_t port = 1; port <= 4; ++port) {
            UartPicture after = Picture(ComBases[port - 1]);
            EXPECT_EQ(after.ier, before[port].ier) << "COM" << port;
            EXPECT_EQ(after.lcr, before[port].lcr) << "COM" << port;
            EXPECT_EQ(after.mcr, before[port].mcr) << "COM" << port;
            EXPECT_EQ(after.divisor, before[port].divisor) << "COM" << port;
        }
    }
}

TEST_F(SerialTest, CloseGivesBackIerLcrMaskVectorAndKeepsMcrAndDivisor) {
    Leave(Com2Base, {0x0A, 0x1A, McrDtr, 12});
    FarAddress vector = SimVector(0x0B);
    uint8_t mask = SimPicMaskValue();
    ASSERT_TRUE(SerialOpen(2, 2400));
    EXPECT_EQ(SimUartPeek(Com2Base, RegMcr), McrDtr | McrOut2) << "DTR and RTS as found, OUT2 on";
    SerialClose();

    EXPECT_FALSE(LinkOpen);
    EXPECT_EQ(SimUartPeek(Com2Base, RegIer), 0x0A);
    EXPECT_EQ(SimUartPeek(Com2Base, RegLcr), 0x1A);
    EXPECT_EQ(SimPicMaskValue(), mask);
    EXPECT_EQ(SimVector(0x0B), vector);
    EXPECT_EQ(SimUartPeek(Com2Base, RegMcr), McrDtr | McrOut2);
    EXPECT_EQ(SimUartDivisor(Com2Base), 48) << "the call's speed stays for the BBS";

    UartPicture closed = Picture(Com2Base);
    SerialClose();  // a second close finds the link closed and does nothing
    UartPicture again = Picture(Com2Base);
    EXPECT_EQ(again.ier, closed.ier);
    EXPECT_EQ(again.lcr, closed.lcr);
    EXPECT_EQ(again.mcr, closed.mcr);
    EXPECT_EQ(SimPicMaskValue(), mask);
    EXPECT_EQ(SimVector(0x0B), vector);
}

TEST_F(SerialTest, CloseAfterSendLeavesMcrAsLastWritten) {
    Leave(Com1Base, {0x00, 0x03, 0x00, 96});
    ASSERT_TRUE(SerialOpen(1, 9600));
    SimSetCarrier(1, true);
    SerialSend('x');
    SerialClose();
    EXPECT_EQ(SimUartPeek(Com1Base, RegMcr), McrDtr | McrRts | McrOut2);
    EXPECT_EQ(SimLineReceived(1), "x");
}

TEST_F(SerialTest, SecondOpenGivesBackWhatTheFirstSaved) {
    Leave(Com1Base, {0x00, 0x1B, 0x03, 6});
    FarAddress v0c = SimVector(0x0C);
    uint8_t mask = SimPicMaskValue();
    ASSERT_TRUE(SerialOpen(1, 2400));
    ASSERT_TRUE(SerialOpen(2, 9600));

    EXPECT_EQ(SimVector(0x0C), v0c);
    EXPECT_EQ(SimVector(0x0B), IrqEntry(ReceiveHandler));
    EXPECT_EQ(SimPicMaskValue(), mask & ~0x08) << "IRQ 4 masked again, IRQ 3 open";
    EXPECT_EQ(SimUartPeek(Com1Base, RegLcr), 0x1B);
    EXPECT_EQ(SimUartPeek(Com1Base, RegIer), 0x00);
    SerialClose();
    EXPECT_EQ(SimPicMaskValue(), mask) << "the second save saw the first's mask given back";
}

TEST_F(SerialTest, EveryEndOfTheProgramReleasesTheLink) {
    FarAddress vector = SimVector(0x0C);
    uint8_t mask = SimPicMaskValue();
    int code = SimRun([] {
        SerialInit();
        SerialOpen(1, 2400);
        SerialOpen(1, 9600);  // registered once, however often it opens
        ExitProgram(7);
    });
    EXPECT_EQ(code, 7);
    EXPECT_FALSE(LinkOpen);
    EXPECT_EQ(SimVector(0x0C), vector);
    EXPECT_EQ(SimPicMaskValue(), mask);
}

// ---- The receive ring ----------------------------------------------------------------------

TEST_F(SerialTest, RingWrapsWithBytesInArrivalOrder) {
    ASSERT_TRUE(SerialOpen(1, 2400));
    const uint32_t total = 2 * RingSlots + 3;  // both indices pass slot 1024 twice
    bool sawLastSlot = false;
    for (uint32_t i = 0; i < total; ++i) {
        SimLineSend(1, std::string(1, static_cast<char>(PlainByte(i))));
        Pump(3);
        ASSERT_TRUE(SerialAvailable()) << i;
        if (RingTail == RingSlots - 1) sawLastSlot = true;
        ASSERT_EQ(SerialRead(), PlainByte(i)) << i;
        ASSERT_FALSE(SerialAvailable());
        ASSERT_EQ(RingHead, RingTail);
    }
    EXPECT_TRUE(sawLastSlot);
    EXPECT_EQ(RingHead, total % RingSlots);
    EXPECT_EQ(RingCount, 0);
}

TEST_F(SerialTest, FullRingDropsTheNextByteButStillHearsXonXoff) {
    ASSERT_TRUE(SerialOpen(1, 2400));
    Pump(1);
    SimLineSend(1, PlainBytes(0, RingCapacity) + "!");
    Pump(4 * RingCapacity);
    EXPECT_EQ(RingCount, RingCapacity);

    // XON and XOFF need no slot; a plain byte is dropped and changes nothing.
    SimLineSend(1, std::string(1, static_cast<char>(Xoff)));
    Pump(4);
    EXPECT_TRUE(XoffReceived);
    SimLineSend(1, "?");
    Pump(4);
    EXPECT_TRUE(XoffReceived);
    SimLineSend(1, std::string(1, static_cast<char>(Xon)));
    Pump(4);
    EXPECT_FALSE(XoffReceived);
    EXPECT_EQ(RingCount, RingCapacity);

    EXPECT_EQ(ReadAll(), PlainBytes(0, RingCapacity));
    SimLineSend(1, "after");  // the dropped bytes were read, so the 8259 saw its edges again
    Pump(20);
    EXPECT_EQ(ReadAll(), "after");
}

TEST_F(SerialTest, XonXoffAreActedOnAndNeverStored) {
    struct Case {
        std::string in;
        std::string ring;
        bool xoff;
    } cases[] = {
        {"a\x13", "a", true},
        {"a\x13" "b", "ab", false},  // any plain byte ends an XOFF
        {"\x13\x11", "", false},
        {"\x13\x13", "", true},
        {"\x11z", "z", false},
        {std::string("\x13\0", 2), std::string("\0", 1), false},  // NUL is a plain byte here
    };
    ASSERT_TRUE(SerialOpen(2, 2400));
    for (const Case& c : cases) {
        SimLineSend(2, c.in);
        Pump(4 * static_cast<int>(c.in.size()) + 4);
        EXPECT_EQ(XoffReceived, c.xoff) << testing::PrintToString(c.in);
        EXPECT_EQ(ReadAll(), c.ring) << testing::PrintToString(c.in);
        SimLineSend(2, std::string(1, static_cast<char>(Xon)));
        Pump(4);
    }
}

TEST_F(SerialTest, CloseKeepsTheRingAndXoff) {
    ASSERT_TRUE(SerialOpen(1, 2400));
    SimLineSend(1, "ab\x13");
    Pump(12);
    SerialClose();
    EXPECT_TRUE(XoffReceived);
    EXPECT_EQ(ReadAll(), "ab");
}

// An open (a first or a second one) starts no new call: bytes taken before it and an XOFF
// still in force stay; only SerialInit, at program start, empties the ring.
TEST_F(SerialTest, OpenKeepsTheRingAndXoffAndInitEmptiesThem) {
    ASSERT_TRUE(SerialOpen(1, 2400));
    SimLineSend(1, "ab\x13");
    Pump(12);
    SerialClose();
    ASSERT_TRUE(SerialOpen(1, 9600));
    EXPECT_TRUE(XoffReceived) << "first open after a close";
    EXPECT_EQ(RingCount, 2);
    ASSERT_TRUE(SerialOpen(2, 2400));  // over an open link
    EXPECT_TRUE(XoffReceived) << "second open";
    EXPECT_EQ(ReadAll(), "ab");

    SimLineSend(2, "cd\x13");
    Pump(12);
    ASSERT_EQ(RingCount, 2);
    SerialClose();
    SerialInit();
    EXPECT_FALSE(XoffReceived);
    EXPECT_EQ(RingCount, 0);
    EXPECT_EQ(RingHead, RingTail);
    EXPECT_FALSE(SerialAvailable());
}

// Bytes arrive at random interrupt points, between and inside the main flow's reads (every
// port access is a chance for the handler to run); as long as the ring never fills, the main
// flow must see exactly the stream that was sent.
TEST_F(SerialTest, RandomInterleavingLosesAndReordersNothing) {
    for (uint32_t seed = 1; seed <= 20; ++seed) {
        SimReset();
        SerialInit();
        std::mt19937 random(seed);
        // Reads come at about half the passes, bytes at chance x 1.5 interrupt points a pass
        // (and the handler's own reads of RBR and MSR are interrupt points too): at the low
        // end the ring drains on average, and at the top of the range it gets deep.
        SimSetLinePacing(1, seed, 0.1 + 0.015 * (seed % 10));
        SimSetCarrier(1, true);  // CarrierPresent then costs one read, as in a call
        ASSERT_TRUE(SerialOpen(1, 57600));
        const std::string sent = PlainBytes(seed * 1000, 3000);
        SimLineSend(1, sent);
        std::string got;
        uint16_t highest = 0;
        for (int pass = 0; pass < 200000 && got.size() < sent.size(); ++pass) {
            switch (random() % 4) {  // 0: port traffic, 1: the carrier test, 2 and 3: a read
                case 0: Pump(1 + random() % 5); break;
                case 1: CarrierPresent(); break;
                default:
                    if (RingCount > highest) highest = RingCount;
                    if (SerialAvailable()) got += static_cast<char>(SerialRead());
            }
        }
        ASSERT_LT(highest, RingCapacity) << "seed " << seed << ": the ring filled, the test proves nothing";
        ASSERT_EQ(got, sent) << "seed " << seed;
        SerialClose();
    }
}

// A BBS or a FIFO driver may leave a 16550 with its FIFO on. With the FIFO on, the UART's
// interrupt output stays high while bytes remain, so the 8259 would see one edge only.
TEST_F(SerialTest, FifoLeftOnStillReceivesEveryByte) {
    SimSetFifoLeftOn(1);
    ASSERT_TRUE(SerialOpen(1, 2400));
    const std::string sent = PlainBytes(0, 200);
    SimLineSend(1, sent);
    Pump(1000);
    EXPECT_EQ(ReadAll(), sent);
}

// While DLAB is set, offset 0 is the divisor latch. Bytes arriving at random interrupt points
// during the open must never make the handler read the latch: what the ring holds afterwards
// is an unbroken run of the sent stream that reaches its last byte (a latch read would put a
// foreign byte in and leave the real one in RBR, its edge used up, so reception would stop).
TEST_F(SerialTest, BytesArrivingDuringOpenNeverReadTheDivisorLatch) {
    const std::string sent = PlainBytes(100, 60);
    for (uint32_t seed = 1; seed <= 60; ++seed) {
        SimReset();
        SerialInit();
        SimSetLinePacing(1, seed, 0.5);
        Leave(Com1Base, {0x00, 0x03, McrDtr | McrRts | McrOut2, 1});
        SimLineSend(1, sent);
        ASSERT_TRUE(SerialOpen(1, 2400));
        Pump(400);
        std::string got = ReadAll();
        ASSERT_FALSE(got.empty()) << "seed " << seed;
        ASSERT_EQ(sent.substr(sent.size() - got.size()), got) << "seed " << seed;
        SerialClose();
    }
}

// ---- Carrier and sending ---------------------------------------------------------------------

TEST_F(SerialTest, CarrierCountsWhenAnyOfFiveHundredReadsHasDcd) {
    struct Case {
        uint32_t dcdOnRead;  // 0: never
        bool present;
        uint32_t reads;
    } cases[] = {{1, true, 1}, {2, true, 2}, {500, true, 500}, {501, false, 500}, {0, false, 500}};
    ASSERT_TRUE(SerialOpen(1, 2400));
    for (const Case& c : cases) {
        SimSetCarrier(1, false);
        if (c.dcdOnRead) SimCarrierAfterReads(1, c.dcdOnRead);
        uint32_t before = SimMsrReads(1);
        EXPECT_EQ(CarrierPresent(), c.present) << c.dcdOnRead;
        EXPECT_EQ(SimMsrReads(1) - before, c.reads) << c.dcdOnRead;
    }
}

TEST_F(SerialTest, SendWritesMcrThenThr) {
    PortOut(Com2Base + RegMcr, McrLoopback | McrOut1);
    ASSERT_TRUE(SerialOpen(2, 2400));
    SimSetCarrier(2, true);
    SerialSend('h');
    SerialSend(0);
    SerialSend(0xFF);
    EXPECT_EQ(SimUartPeek(Com2Base, RegMcr), 0x0B);
    EXPECT_EQ(SimLineReceived(2), std::string("h\0\xFF", 3));
}

TEST_F(SerialTest, XoffHoldsSendUntilXonArrives) {
    ASSERT_TRUE(SerialOpen(1, 2400));
    SimSetCarrier(1, true);
    SimLineSend(1, std::string(1, static_cast<char>(Xoff)));
    Pump(4);
    ASSERT_TRUE(XoffReceived);

    SimSetLinePacing(1, 3, 0.002);  // with this seed the XON comes after 46 carrier tests
    SimLineSend(1, std::string(1, static_cast<char>(Xon)));
    uint32_t before = SimMsrReads(1);
    SerialSend('x');
    EXPECT_FALSE(XoffReceived);
    EXPECT_EQ(SimLineReceived(1), "x");
    EXPECT_GT(SimMsrReads(1) - before, 20u) << "it waited, reading the carrier as it went";
}

// Any plain byte ends an XOFF, so a caller who types instead of sending XON gets the output
// going again; the byte is input like any other and waits in the ring.
TEST_F(SerialTest, XoffWaitEndsOnAPlainByteWhichIsStored) {
    ASSERT_TRUE(SerialOpen(1, 2400));
    SimSetCarrier(1, true);
    SimLineSend(1, std::string(1, static_cast<char>(Xoff)));
    Pump(4);
    ASSERT_TRUE(XoffReceived);

    SimSetLinePacing(1, 3, 0.002);  // the byte comes only after the wait has begun
    SimLineSend(1, "k");
    SimCarrierLostAfterReads(1, 10000);  // bounds the wait should the byte not end it
    uint32_t before = SimMsrReads(1);
    SerialSend('x');
    EXPECT_FALSE(XoffReceived);
    EXPECT_EQ(SimLineReceived(1), "x");
    EXPECT_GT(SimMsrReads(1) - before, 20u) << "it waited, reading the carrier as it went";
    EXPECT_EQ(ReadAll(), "k");
}

TEST_F(SerialTest, XoffWaitEndsWhenTheCarrierGoes) {
    ASSERT_TRUE(SerialOpen(1, 2400));
    SimSetCarrier(1, true);
    SimLineSend(1, std::string(1, static_cast<char>(Xoff)));
    Pump(4);
    SimCarrierLostAfterReads(1, 300);
    SerialSend('z');
    EXPECT_TRUE(XoffReceived);
    EXPECT_EQ(SimLineReceived(1), "z");
    EXPECT_GE(SimMsrReads(1), 300u + CarrierReads);
}

// The wait for XON runs the hook on every pass, first with "begins"; a caller who never sends
// XON is the hook's to end (the door console gives up the time slice there, and has a limit).
int holdPasses, holdBegins;
void CountHoldPass(bool begins) {
    ++holdPasses;
    if (begins) ++holdBegins;
    if (holdPasses == 50) SimLineSend(1, std::string(1, static_cast<char>(Xon)));
}

TEST_F(SerialTest, XoffWaitRunsTheHookOnEveryPass) {
    ASSERT_TRUE(SerialOpen(1, 2400));
    SimSetCarrier(1, true);
    SimLineSend(1, std::string(1, static_cast<char>(Xoff)));
    Pump(4);
    ASSERT_TRUE(XoffReceived);
    holdPasses = holdBegins = 0;
    SetXoffWaitHook(CountHoldPass);
    SerialSend('x');
    SetXoffWaitHook([](bool) {});
    EXPECT_GE(holdPasses, 50);
    EXPECT_EQ(holdBegins, 1);
    EXPECT_EQ(SimLineReceived(1), "x");
    SerialSend('y');  // no XOFF: no wait, no hook
    EXPECT_EQ(holdBegins, 1);
}

// On a modem line (carrier at the open) the caller's bytes sent before the hang-up are taken;
// the modem's own words after it ("NO CARRIER") are not, or their CR would end the caller's
// line. A line that never had carrier (a cable without DCD) keeps every byte.
TEST_F(SerialTest, BytesAfterTheCarrierWentAreTheModemsAndDropped) {
    SimSetCarrier(1, true);
    ASSERT_TRUE(SerialOpen(1, 38400));
    SimLineSend(1, "yn last line\r");
    SimSetCarrier(1, false);  // the caller hangs up right behind the bytes
    SimLineSend(1, "\r\nNO CARRIER\r\n");
    Pump(200);
    EXPECT_EQ(ReadAll(), "yn last line\r");
    EXPECT_FALSE(CarrierPresent());
    SerialClose();

    SimReset();
    SerialInit();
    ASSERT_TRUE(SerialOpen(1, 38400));  // no carrier at the open
    SimLineSend(1, "abc\r");
    Pump(50);
    EXPECT_EQ(ReadAll(), "abc\r");
}

TEST_F(SerialTest, CtsWaitEndsOnCtsOrLostCarrier) {
    ASSERT_TRUE(SerialOpen(1, 2400));
    // CTS down with the carrier up: the wait lasts until CTS comes back.
    SimSetCarrier(1, true);
    SimSetCts(1, false);
    SimCtsAfterReads(1, 40);
    SerialSend('c');
    EXPECT_EQ(SimLineReceived(1), "c");
    EXPECT_GE(SimMsrReads(1), 40u);

    // A modem that drops CTS with DCD at hang-up: the byte goes out and Send returns.
    SimSetCarrier(1, false);
    SimSetCts(1, false);
    SerialSend('d');
    EXPECT_EQ(SimLineReceived(1), "cd");
}

}  // namespace
