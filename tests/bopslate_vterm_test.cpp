// bopslate_vterm_test.cpp — the caller's byte stream drawn by an independent terminal (libvterm) matches the sysop's screen.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/host/testbench/testbench.h"
#include "tests/support/door_support.h"
#include "tests/support/vterm_support.h"

namespace {

const std::string Esc = "\x1b[";
const std::string AtFirstQuestion = Esc + "2A" + Esc + "20C" + Esc + "0;32m";

class BopslateVtermTest : public DoorTest {
protected:
    // The terminal runs in 8-bit mode: the walls here hold plain ASCII, since bytes 80h-9Fh are
    // C1 controls to a VT terminal and only a CP437 terminal would draw them as the PC does.
    void ExpectTerminalShowsTheLocalScreen() {
        VtermScreen terminal(25, 80, false);
        terminal.Write(SimLineReceived(1));
        for (int row = 1; row <= 25; ++row) EXPECT_EQ(terminal.Row(row), SimScreenRow(row)) << "row " << row;
    }
};

TEST_F(BopslateVtermTest, FullWallScreen) {
    std::vector<WallLine> wall = NumberedWall(18);
    wall[3].text = std::string(59, '#');
    wall[4].text = "";
    wall[5].shown = "Anonymous!";
    PutWall(wall);
    PutDoorSys();
    SimSetCarrier(1, true);
    SimScriptCaller(1, {{AtFirstQuestion, "", true}});
    EXPECT_EQ(SimRunForked([] { ProgramMain(); }), 0);
    ExpectTerminalShowsTheLocalScreen();
    EXPECT_EQ(SimScreenRow(1).substr(0, 2), ".-");  // nothing scrolled away
    EXPECT_EQ(SimScreenRow(24).substr(0, 2), ".-");
}

TEST_F(BopslateVtermTest, DialogWithALongNameAndAHalfTypedLine) {
    PutWall(NumberedWall(18));
    PutDoorSys("COM1:", "Bartholomew Q. Longname");
    SimSetCarrier(1, true);
    SimScriptCaller(1, {{AtFirstQuestion, "Y"},
                        {"Wanna be Anonymous?", "N"},
                        {Esc + "75D" + Esc + "0;37m", "typed so far\b\b\bFAR"},
                        {"FAR", "", true}});
    EXPECT_EQ(SimRunForked([] { ProgramMain(); }), 0);
    ExpectTerminalShowsTheLocalScreen();
    EXPECT_EQ(SimScreenRow(23).substr(0, 20), "| typed so FAR      ");
}

}  // namespace
