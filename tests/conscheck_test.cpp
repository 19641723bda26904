// conscheck_test.cpp — the console check on the simulated PC: the screen it must leave, and the
// dump that the DOSBox case compares byte for byte with the real one.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/host/testbench/testbench.h"
#include "tests/dos/conscheck.h"
#include "tests/support/sim_support.h"

namespace {
std::string Attributes(uint8_t row, uint8_t from, uint8_t count) {
    std::string a;
    for (uint8_t c = from; c < from + count; ++c) a += static_cast<char>(SimCellAttr(c, row));
    return a;
}
}  // namespace

// The rows below follow from the write rules by hand; two scrolls moved every round up two
// rows, so the first round's wrapped row is row 1.
TEST(ConsoleCheck, LeavesTheScreenTheRulesGive) {
    SimReset();
    ASSERT_EQ(SimRun([] { ConsoleCheckWrites(); }), 0);

    struct Row {
        uint8_t row;
        std::string text;
    };
    const Row rows[] = {
        {1, "XrMNOPQR" + std::string(21, ' ') + "<-30" + std::string(47, ' ')},  // CR, BS, clear, stay
        {2, std::string(33, ' ') + "lf" + std::string(45, ' ')},                  // LF keeps the column
        {4, "direct/bios round:ABCDEFGHIJKLMNOPQRSTUVWXYZABCDEFGHIJKLMNOPQRSTUVWXYZABCDEFGHIJ"},  // wraps
        {5, "XrMNOPQR" + std::string(21, ' ') + "<-30" + std::string(47, ' ')},
        {15, std::string(39, ' ') + "end" + std::string(38, ' ')},
        {23, "scroll by CR LF" + std::string(65, ' ')},
        {24, "scroll by wrap" + std::string(60, ' ') + "abcdef"},
        {25, "gnew bottom row" + std::string(65, ' ')},
    };
    for (const Row& r : rows) EXPECT_EQ(SimScreenRow(r.row), r.text) << "row " << int(r.row);

    EXPECT_EQ(Attributes(4, 1, 20), std::string(18, '\x0C') + std::string(2, '\x1C'));  // SetBackground(1)
    EXPECT_EQ(Attributes(1, 1, 3), "\x4E\x4E\x1F");    // CR rewrote two cells; the rest kept their colour
    EXPECT_EQ(Attributes(1, 29, 2), "\x07\x4E");       // ClearToRowEnd from column 30 in 4Eh
    EXPECT_EQ(Attributes(2, 34, 2), "\xCA\xCA");       // SetForeground(8Ah) over 4Eh keeps the background
    EXPECT_EQ(Attributes(23, 15, 2), "\x1F\x07");      // the row CR LF scrolled up
    EXPECT_EQ(Attributes(24, 15, 1), "\x1F");          // the blank row that scroll brought in
    EXPECT_EQ(Attributes(25, 1, 2), "\x2E\x30");       // the wrap's scroll brought in 2Eh
    EXPECT_EQ(Attributes(25, 16, 1), "\x2E");
    EXPECT_EQ(SimCursorColumn(), 43);
    EXPECT_EQ(SimCursorRow(), 15);

    // The DOSBox case runs this test with CONSCHECK_SCREEN set to collect the host's screen, in
    // the layout of the host programs' PCSIM_SCREEN file and of SCRDUMP.
    if (const char* path = std::getenv("CONSCHECK_SCREEN")) {
        WriteHostFile(path, SimScreenDump());
    }
}
