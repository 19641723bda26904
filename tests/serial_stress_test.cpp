// serial_stress_test.cpp — the receive ring under a million bytes arriving at random moments.
//
// The far side keeps COM1's line full; each waiting byte reaches the UART at an interrupt point
// only by chance, so receive interrupts land at random places in the main flow, inside its
// reads included. The main flow alternates reads of random length with pauses of random
// length, long enough now and then to overflow the ring. The real handler runs behind a thin
// observer that notes, for every byte it takes, how full the ring was: a byte may be lost
// only when it found the ring holding RingCapacity bytes, and then it must be.
#include <gtest/gtest.h>

#include <stdint.h>

#include <random>
#include <string>
#include <vector>

#include "platform/ascii.h"
#include "platform/host/testbench/testbench.h"
#include "platform/pcports.h"
#include "serial/serial.h"

namespace {

constexpr uint32_t TotalBytes = 1000000;
constexpr uint32_t Seed = 0x5EEDF00D;

uint8_t PlainByte(uint32_t i) {  // no XON or XOFF: every byte wants a slot
    uint8_t b = static_cast<uint8_t>((i * 101 + (i >> 8) * 7 + 3) & 0xFF);
    return (b == Xon || b == Xoff) ? static_cast<uint8_t>(b + 1) : b;
}

struct Arrival {
    uint16_t countBefore, countAfter;
};
std::vector<Arrival> arrivals;

void ObservedHandler() {
    uint16_t before = RingCount;
    ReceiveHandler();
    arrivals.push_back({before, RingCount});
}

// Interrupt points that read nothing: the main flow busy with something else.
void Pause(uint32_t points) {
    for (uint32_t i = 0; i < points; ++i) PortIn(Com1Base + RegScratch);
}

TEST(SerialStress, MillionBytesComeOutOnceAndInOrderExceptWhatAFullRingDrops) {
    SimReset();
    SerialInit();
    SimSetCarrier(1, true);
    ASSERT_TRUE(SerialOpen(1, 38400));
    FarAddress entry = IrqEntry(ObservedHandler);  // the same entry, the body observed
    ASSERT_EQ(SimVector(PicVectorBase + Com1Irq), entry);
    SimSetLinePacing(1, Seed, 0.35);
    arrivals.clear();
    arrivals.reserve(TotalBytes);

    std::mt19937 random(Seed);
    std::string out;
    out.reserve(TotalBytes);
    uint32_t sent = 0;
    uint32_t overflows = 0;  // pauses after which the ring was full
    while (sent < TotalBytes || SimLineWaiting(1) > 0 || SimUartPeek(Com1Base, RegLsr) & LsrDataReady) {
        if (sent < TotalBytes && SimLineWaiting(1) < 2048) {
            std::string chunk;
            for (uint32_t i = 0; i < 4096 && sent < TotalBytes; ++i) chunk += static_cast<char>(PlainByte(sent++));
            SimLineSend(1, chunk);
        }
        // Mostly short pauses and reads; one pause in 50 long enough for ~1400 bytes.
        uint32_t pause = random() % 50 == 0 ? 4000 : random() % 40;
        Pause(pause);
        if (RingCount == RingCapacity) ++overflows;
        for (uint32_t n = random() % 128; n > 0 && SerialAvailable(); --n) out += static_cast<char>(SerialRead());
    }
    Pause(10);
    while (SerialAvailable()) out += static_cast<char>(SerialRead());

    // Every arrival: a slot taken while there was one, nothing taken and the byte gone when full.
    ASSERT_EQ(arrivals.size(), TotalBytes) << "a byte reached the UART but no interrupt took it";
    std::string expected;
    expected.reserve(TotalBytes);
    uint32_t dropped = 0;
    for (uint32_t i = 0; i < TotalBytes; ++i) {
        const Arrival& a = arrivals[i];
        ASSERT_LE(a.countBefore, RingCapacity) << "byte " << i;
        if (a.countBefore == RingCapacity) {
            ASSERT_EQ(a.countAfter, RingCapacity) << "byte " << i;
            ++dropped;
        } else {
            ASSERT_EQ(a.countAfter, a.countBefore + 1) << "byte " << i;
            expected += static_cast<char>(PlainByte(i));
        }
    }
    EXPECT_EQ(out.size() + dropped, TotalBytes);
    EXPECT_TRUE(out == expected) << "bytes out of order, repeated or lost with room in the ring";
    EXPECT_GT(overflows, 0u) << "the ring never filled: the test proves nothing about drops";
    EXPECT_GT(dropped, 0u);
    EXPECT_EQ(RingCount, 0);
    std::printf("[ stress   ] %u bytes, %u dropped by a full ring in %u overflows, %zu delivered\n", TotalBytes,
                dropped, overflows, out.size());
    SerialClose();
}

// A burst into a ring nobody reads: the first RingCapacity bytes are kept, exactly, and the
// rest are lost; after the ring is emptied the next burst is received whole.
TEST(SerialStress, BurstsIntoAnUnreadRingKeepExactlyItsCapacity) {
    SimReset();
    SerialInit();
    SimSetCarrier(1, true);
    ASSERT_TRUE(SerialOpen(1, 38400));
    SimSetLinePacing(1, Seed, 0.5);
    uint32_t first = 0;
    for (uint32_t burst : {1u, 1023u, 1024u, 1025u, 3000u, 500u}) {
        SCOPED_TRACE(burst);
        std::string bytes;
        for (uint32_t i = 0; i < burst; ++i) bytes += static_cast<char>(PlainByte(first + i));
        SimLineSend(1, bytes);
        while (SimLineWaiting(1) > 0 || SimUartPeek(Com1Base, RegLsr) & LsrDataReady) Pause(100);
        std::string out;
        while (SerialAvailable()) out += static_cast<char>(SerialRead());
        EXPECT_EQ(out.size(), std::min<size_t>(burst, RingCapacity));
        EXPECT_TRUE(out == bytes.substr(0, RingCapacity)) << "not the burst's first bytes in order";
        first += burst;
    }
    SerialClose();
}

}  // namespace
