// console_test.cpp — the text console on the simulated PC: start, write rules, keys, Ctrl-Break.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "console/console.h"
#include "platform/host/testbench/testbench.h"
#include "platform/platform.h"
#include "tests/support/sim_support.h"

namespace {

constexpr uint32_t ColorText = 0xB8000;  // linear address of B800:0000

uint8_t BiosCursorColumn() { return SimMemory()[0x450] + 1; }
uint8_t BiosCursorRow() { return SimMemory()[0x451] + 1; }

class ConsoleTest : public SimTest {
  protected:
    void SetUp() override {
        SimTest::SetUp();
        ConsoleStart();
    }
    void Write(const std::string& bytes) {
        for (unsigned char ch : bytes) ConsoleWrite(ch);
    }
    // Every row filled with its own letter, so a scroll shows which row went where.
    void FillRows() {
        for (uint8_t row = 1; row <= 25; ++row) {
            MoveCursor(1, row);
            Write(std::string(row == 25 ? 79 : 80, static_cast<char>('A' + row - 1)));
        }
    }
};

TEST_F(ConsoleTest, StartLeavesGraphicsModesForMode3) {
    const struct {
        uint8_t mode, modeAfter, columns;
    } cases[] = {{0, 0, 40}, {1, 1, 40}, {2, 2, 80}, {3, 3, 80}, {4, 3, 80},
                 {6, 3, 80}, {0x0D, 3, 80}, {0x12, 3, 80}, {0x13, 3, 80}};
    for (const auto& c : cases) {
        SCOPED_TRACE("mode " + std::to_string(c.mode));
        SimReset();
        VideoSetMode(c.mode);
        ConsoleStart();
        EXPECT_EQ(VideoGetMode(), c.modeAfter);
        EXPECT_EQ(WindowRight(), c.columns);
        EXPECT_EQ(WindowBottom(), 25);
    }
}

TEST_F(ConsoleTest, StartTakesCursorAndAttributeUnderIt) {
    SimMemory()[0x450] = 9;  // column 10
    SimMemory()[0x451] = 4;  // row 5
    SimMemory()[ColorText + (4 * 80 + 9) * 2 + 1] = 0x9E;
    SimMemory()[ColorText + 1] = 0x4F;  // the home cell must not be the one read
    ConsoleStart();
    EXPECT_EQ(CursorColumn(), 10);
    EXPECT_EQ(CursorRow(), 5);
    EXPECT_EQ(TextAttribute(), 0x1E);  // blink dropped
    ConsoleWrite('x');
    EXPECT_EQ(SimCellAttr(10, 5), 0x1E);
}

TEST_F(ConsoleTest, MoveCursorIgnoresPositionsOutsideTheWindow) {
    const struct {
        uint8_t column, row;
        bool moves;
    } cases[] = {{1, 1, true}, {80, 25, true}, {0, 5, false}, {81, 5, false},
                 {5, 0, false}, {5, 26, false}, {255, 255, false}, {40, 13, true}};
    for (const auto& c : cases) {
        MoveCursor(20, 10);
        MoveCursor(c.column, c.row);
        EXPECT_EQ(CursorColumn(), c.moves ? c.column : 20) << int(c.column) << "," << int(c.row);
        EXPECT_EQ(CursorRow(), c.moves ? c.row : 10) << int(c.column) << "," << int(c.row);
    }
}

TEST_F(ConsoleTest, ForegroundAndBackgroundMasks) {
    const struct {
        uint8_t before;
        bool foreground;
        uint8_t color, after;
    } cases[] = {
        {0x1E, true, 0x0C, 0x1C}, {0x1E, true, 0x8C, 0x9C},  // bit 7 comes with the foreground
        {0x9E, true, 0x07, 0x17}, {0x1E, true, 0x7F, 0x1F},  // bits 4-6 of c are ignored
        {0x1E, false, 0x04, 0x4E}, {0x9E, false, 0x0F, 0xFE},  // only c AND 7 counts
        {0x9E, false, 0x00, 0x8E}, {0x07, false, 0x09, 0x17},
    };
    for (const auto& c : cases) {
        SetTextAttribute(c.before);
        if (c.foreground)
            SetForeground(c.color);
        else
            SetBackground(c.color);
        EXPECT_EQ(TextAttribute(), c.after) << std::hex << int(c.before) << (c.foreground ? " fg " : " bg ") << int(c.color);
    }
}

TEST_F(ConsoleTest, WriteRules) {
    SetTextAttribute(0x1E);
    MoveCursor(10, 5);
    Write("ab\rX");
    EXPECT_EQ(SimScreenRow(5).substr(0, 11), "X        ab");
    EXPECT_EQ(CursorColumn(), 2);
    Write("\n");
    EXPECT_EQ(CursorColumn(), 2);  // LF keeps the column
    EXPECT_EQ(CursorRow(), 6);
    Write("\b\b\b");  // BS stops at column 1 and erases nothing
    EXPECT_EQ(CursorColumn(), 1);
    EXPECT_EQ(SimCellChar(1, 5), 'X');
    Write("\x01\x1b\x0c");  // other control codes are drawn as their glyphs
    EXPECT_EQ(SimScreenRow(6).substr(0, 3), "\x01\x1b\x0c");
    EXPECT_EQ(SimCellAttr(2, 6), 0x1E);

    MoveCursor(79, 7);
    Write("yz!");  // wraps after column 80
    EXPECT_EQ(SimCellChar(80, 7), 'z');
    EXPECT_EQ(SimCellChar(1, 8), '!');
    EXPECT_EQ(CursorColumn(), 2);
    EXPECT_EQ(CursorRow(), 8);

    ConsoleNewLine();
    EXPECT_EQ(CursorColumn(), 1);
    EXPECT_EQ(CursorRow(), 9);
}

TEST_F(ConsoleTest, LastRowScrollsWithABlankRowInTheAttribute) {
    FillRows();  // leaves the cursor on (80, 25)
    SetTextAttribute(0x4F);
    Write("Z");  // the last cell: drawn, then the wrap scrolls
    EXPECT_EQ(SimScreenRow(1), std::string(80, 'B'));
    EXPECT_EQ(SimScreenRow(24), std::string(79, 'Y') + "Z");
    EXPECT_EQ(SimScreenRow(25), std::string(80, ' '));
    EXPECT_EQ(SimCellAttr(1, 25), 0x4F);
    EXPECT_EQ(CursorColumn(), 1);
    EXPECT_EQ(CursorRow(), 25);
    SetTextAttribute(0x2A);
    MoveCursor(7, 25);
    Write("\n");  // LF on the last row
    EXPECT_EQ(SimScreenRow(23), std::string(79, 'Y') + "Z");
    EXPECT_EQ(SimCellAttr(80, 25), 0x2A);
    EXPECT_EQ(CursorColumn(), 7);
    EXPECT_EQ(CursorRow(), 25);
}

TEST_F(ConsoleTest, ClearsUseTheAttribute) {
    FillRows();
    SetTextAttribute(0x3B);
    MoveCursor(70, 4);
    ClearToRowEnd();
    EXPECT_EQ(SimScreenRow(4), std::string(69, 'D') + std::string(11, ' '));
    EXPECT_EQ(SimCellAttr(69, 4), 0x07);
    EXPECT_EQ(SimCellAttr(70, 4), 0x3B);
    EXPECT_EQ(SimCellAttr(80, 4), 0x3B);
    EXPECT_EQ(CursorColumn(), 70);
    EXPECT_EQ(CursorRow(), 4);
    ClearWindow();
    for (uint8_t row : {1, 13, 25}) EXPECT_EQ(SimScreenRow(row), std::string(80, ' '));
    EXPECT_EQ(SimCellAttr(80, 25), 0x3B);
    EXPECT_EQ(CursorColumn(), 1);
    EXPECT_EQ(CursorRow(), 1);
}

// The same writes with direct video on and off must leave the same screen, byte for byte.
TEST_F(ConsoleTest, DirectAndBiosVideoGiveTheSameScreen) {
    auto script = [this] {
        FillRows();
        SetTextAttribute(0x1E);
        MoveCursor(75, 3);
        Write("wrapping\rCR\n\bBS\b\x02");
        MoveCursor(60, 25);
        SetTextAttribute(0x5A);
        Write("scrolls twenty-five rows...\n\nend");
        MoveCursor(40, 10);
        ClearToRowEnd();
        SetVideoMode(1);
        Write(std::string(45, '#'));
        MoveCursor(30, 25);
        Write(std::string(20, '+'));
    };
    std::vector<uint8_t> screens[2];
    uint8_t cursor[2][2];
    for (int direct = 1; direct >= 0; --direct) {
        SimReset();
        ConsoleStart();
        SetDirectVideo(direct == 1);
        EXPECT_EQ(DirectVideo(), direct == 1);
        script();
        (void)KeyWaiting();  // brings the BIOS cursor up to date
        screens[direct].assign(SimMemory() + ColorText, SimMemory() + ColorText + 4000);
        cursor[direct][0] = BiosCursorColumn();
        cursor[direct][1] = BiosCursorRow();
    }
    SetDirectVideo(true);  // as every program starts
    EXPECT_TRUE(screens[0] == screens[1]);
    EXPECT_EQ(cursor[0][0], cursor[1][0]);
    EXPECT_EQ(cursor[0][1], cursor[1][1]);
    EXPECT_EQ(cursor[1][0], 10);  // 11 of the 20 fill row 25 from column 30, 9 follow the scroll
    EXPECT_EQ(cursor[1][1], 25);
}

TEST_F(ConsoleTest, FortyColumnModes) {
    SetTextAttribute(0x4E);
    SetVideoMode(0);
    EXPECT_EQ(WindowRight(), 40);
    EXPECT_EQ(TextAttribute(), 0x07);  // the attribute found at start
    EXPECT_EQ(CursorColumn(), 1);
    EXPECT_EQ(CursorRow(), 1);
    Write(std::string(40, 'a') + "b");
    EXPECT_EQ(SimMemory()[ColorText + 78], 'a');
    EXPECT_EQ(SimMemory()[ColorText + 80], 'b');  // row 2 starts 80 bytes in
    EXPECT_EQ(CursorColumn(), 2);
    EXPECT_EQ(CursorRow(), 2);
    MoveCursor(41, 1);
    EXPECT_EQ(CursorColumn(), 2);  // column 41 is outside the window now
    SetVideoMode(9);               // not a text mode of the console: nothing changes
    EXPECT_EQ(WindowRight(), 40);
    SetVideoMode(3);
    EXPECT_EQ(WindowRight(), 80);
}

TEST_F(ConsoleTest, BiosCursorFollowsAtPollsWaitsAndProgramEnd) {
    MoveCursor(5, 5);
    (void)KeyWaiting();
    Write("hello");
    EXPECT_EQ(BiosCursorColumn(), 5);  // a character costs a video store, not a BIOS call
    EXPECT_FALSE(KeyWaiting());
    EXPECT_EQ(BiosCursorColumn(), 10);
    EXPECT_EQ(BiosCursorRow(), 5);

    MoveCursor(20, 7);
    WaitMilliseconds(1);
    EXPECT_EQ(BiosCursorColumn(), 20);
    EXPECT_EQ(BiosCursorRow(), 7);

    int code = SimRun([] {
        MoveCursor(33, 12);
        ExitProgram(4);
    });
    EXPECT_EQ(code, 4);
    EXPECT_EQ(BiosCursorColumn(), 33);
    EXPECT_EQ(BiosCursorRow(), 12);
}

TEST_F(ConsoleTest, ExtendedKeysComeAsZeroThenScanCode) {
    SimTypeKeys("a");
    SimPressKey(0x3B00);  // F1
    SimPressKey(0x48E0);  // grey cursor up of the enhanced keyboard
    SimPressKey(0x00E0);  // Alt+224 on the keypad: the character itself
    SimTypeKeys("\r");
    const uint8_t expected[] = {'a', 0, 0x3B, 0, 0x48, 0xE0, '\r'};
    for (uint8_t want : expected) {
        ASSERT_TRUE(KeyWaiting());
        EXPECT_EQ(TakeKey(), want);
    }
    EXPECT_FALSE(KeyWaiting());
}

TEST_F(ConsoleTest, ScanCodeWaitsEvenWithTheBufferEmpty) {
    SimPressKey(0x4B00);  // cursor left
    EXPECT_EQ(TakeKey(), 0);
    EXPECT_EQ(SimKeysWaiting(), 0u);
    EXPECT_TRUE(KeyWaiting());
    EXPECT_EQ(TakeKey(), 0x4B);
    EXPECT_FALSE(KeyWaiting());
}

TEST_F(ConsoleTest, CtrlBreakEndsAtTheNextKeyReadOrWrite) {
    const struct {
        const char* name;
        std::function<void()> next;
    } triggers[] = {
        {"TakeKey", [] { (void)TakeKey(); }},
        {"ConsoleWrite", [] { ConsoleWrite('x'); }},
        {"ConsoleWriteText", [] { ConsoleWriteText("xyz"); }},
        {"ConsoleNewLine", [] { ConsoleNewLine(); }},
    };
    for (const auto& t : triggers) {
        SCOPED_TRACE(t.name);
        SimReset();
        ConsoleStart();
        MoveCursor(5, 10);
        SimTypeKeys("abc");
        SimPressKey(0x3B00);
        SimPressBreak();
        int code = SimRun([&] {
            EXPECT_TRUE(BreakPending());  // noted at once
            EXPECT_TRUE(KeyWaiting());    // a poll is neither a read nor a write
            t.next();
            ADD_FAILURE() << "the program went on after Ctrl-Break";
        });
        EXPECT_EQ(code, 255);
        EXPECT_EQ(SimKeysWaiting(), 0u);  // the keyboard buffer was emptied
        EXPECT_EQ(SimScreenRow(10).substr(0, 8), "    ^C  ");
        EXPECT_EQ(BiosCursorColumn(), 1);  // after the line end
        EXPECT_EQ(BiosCursorRow(), 11);
    }
}

TEST_F(ConsoleTest, BeepAndTones) {
    uint32_t start = SimElapsedMilliseconds();
    Beep();
    ToneOn(1000);
    WaitMilliseconds(30);
    ToneOff();
    std::vector<SimTone> tones = SimSpeakerLog();
    ASSERT_EQ(tones.size(), 4u);
    EXPECT_GT(tones[0].hertz, 0);
    EXPECT_EQ(tones[1].hertz, 0);
    EXPECT_EQ(tones[2].hertz, 1000);
    EXPECT_EQ(tones[3].hertz, 0);
    EXPECT_EQ(tones[3].atMilliseconds - tones[2].atMilliseconds, 30u);
    EXPECT_GT(tones[1].atMilliseconds, tones[0].atMilliseconds);  // the beep is heard for a while
    EXPECT_EQ(SimElapsedMilliseconds() - start, tones[3].atMilliseconds - tones[0].atMilliseconds);
}

TEST_F(ConsoleTest, BelSoundsTheBeepAndDrawsNothing) {
    MoveCursor(10, 5);
    ConsoleWrite('\a');
    EXPECT_EQ(CursorColumn(), 10);
    EXPECT_EQ(SimCellChar(10, 5), ' ');
    std::vector<SimTone> tones = SimSpeakerLog();
    ASSERT_EQ(tones.size(), 2u);
    EXPECT_GT(tones[0].hertz, 0);
    EXPECT_EQ(tones[1].hertz, 0);
}

}  // namespace
