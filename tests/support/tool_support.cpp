// tool_support.cpp — the sysop tools' fixture: a run of the tool linked into the test.
//
// Apart from door_support.cpp, since it calls the ProgramMain of the tool under test: only the
// tools' test programs link it.
#include "tests/support/tool_support.h"

#include "console/console.h"
#include "platform/host/testbench/testbench.h"

// The console's colour as the program leaves it for DOS: the first routine on the exit chain
// runs last, and notes it in a byte of the BIOS data area's inter-application area (0040:00F0).
static constexpr uint32_t EndColorAddress = 0x4F0;
static constexpr uint8_t NotNoted = 0xEE;  // no colour a tool ends in
static void NoteEndColor() { SimMemory()[EndColorAddress] = TextAttribute(); }

int ToolTest::Run(const std::vector<std::string>& args) {
    SimSetArguments(args);
    SimMemory()[EndColorAddress] = NotNoted;
    return SimRunForked([] {
        AtExit(NoteEndColor);
        ProgramMain();
    });
}

int ToolTest::EndColor() const { return SimMemory()[EndColorAddress]; }

void ToolTest::ExpectScreen(const ScreenPicture& expected, int column, int row) {
    EXPECT_TRUE(ScreensEqual(expected, ScreenPicture::FromMachine()));
    EXPECT_EQ(SimCursorColumn(), column);
    EXPECT_EQ(SimCursorRow(), row);
}
