// bopslate_door_test.cpp — the door end to end on the simulated PC: wall screen, dialog, rotation, INI, ends.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/host/testbench/testbench.h"
#include "platform/pcports.h"
#include "tests/support/door_support.h"

namespace {

// The stream is compared byte for byte, so a bare line feed in the door's output would fail these
// tests.
const std::string CrLf = "\r\n";
const std::string Esc = "\x1b[";
// The rule fills columns 1 to 78 and stops short of column 80, so the CR LF after it starts the
// next row without an automatic wrap.
const std::string BoxRule = Esc + "0;34m." + std::string(76, '-') + ".";  // top and bottom of both boxes
// The widths must add up to put the closing bar in column 78: 2 for the bar and space, 8 for the
// name and 61 for the subtitle leave the cursor in column 72, and 6C moves it to 78. The skipped
// cells are not painted.
const std::string TitleRow =
    "| " + Esc + "1;33mBOPSLATE" + Esc + "0;36m - the graffiti wall: read what callers wrote, then add yours" + Esc +
    "6C" + Esc + "34m|";
// The question takes columns 3 to 19, so the cursor stands in 20 and 58C brings it to the bar's
// column 78. The colour here has no "0;" and relies on the reset in the box rule sent before it.
const std::string QuestionRow = "| " + Esc + "33mWanna Add A Line?" + Esc + "58C" + Esc + "34m|";
// The door waits for the first answer right after this: up into the box, over, answer colour.
const std::string AtFirstQuestion = Esc + "2A" + Esc + "20C" + Esc + "0;32m";
// Must stay the same text as in TitleRow: that constant describes the bytes sent, this one the
// cells they paint.
const std::string Subtitle = " - the graffiti wall: read what callers wrote, then add yours";

const std::string Clear = Esc + "2J" + Esc + "H";  // clears the screen and homes the cursor
// What the caller receives for the wall screen, up to the wait for the first answer.
std::string WallStream(const std::vector<WallLine>& lines, const std::string& textColor = Esc + "0;37m",
                       const std::string& nameColor = Esc + "0;32m") {
    std::string s = Clear + BoxRule + CrLf + TitleRow + CrLf + BoxRule + CrLf;
    for (const auto& line : lines)
        s += " " + textColor + line.text + std::string(61 - line.text.size(), ' ') + nameColor + line.shown + CrLf;
    return s + BoxRule + CrLf + QuestionRow + CrLf + BoxRule + CrLf + Esc + "2A" + Esc + "20C" + nameColor;
}

// The local screen of the wall in the default colours, as the ANSI screen paints it.
ScreenPicture WallPicture(const std::vector<WallLine>& lines) {
    // Built cell by cell and not from WallStream, so a mistake in the expected bytes cannot hide
    // the same mistake in the expected screen.
    ScreenPicture p;
    const std::string rule(76, '-');
    p.Put(1, 1, "." + rule + ".", 0x01);
    p.Put(1, 2, "| ", 0x01).Put(3, 2, "BOPSLATE", 0x0E).Put(11, 2, Subtitle, 0x03).Put(78, 2, "|", 0x01);
    p.Put(1, 3, "." + rule + ".", 0x01);
    // Rows 1 to 3 are the title box. Each wall line moves the lower box down by one: four lines
    // put the question in row 9, eighteen put it in row 23, and an empty wall puts it in row 5.
    int row = 4;
    for (const auto& line : lines) {
        // The first line follows the blue box rule, each later one the green name of the line
        // above, which is why the two attributes differ.
        p.Put(1, row, " ", row == 4 ? 0x01 : 0x02);  // the lead space is in the colour before it
        p.Put(2, row, line.text + std::string(61 - line.text.size(), ' '), 0x07);
        p.Put(63, row, line.shown, 0x02);
        ++row;
    }
    p.Put(1, row, "." + rule + ".", 0x01);
    p.Put(1, row + 1, "| ", 0x01).Put(3, row + 1, "Wanna Add A Line?", 0x06).Put(78, row + 1, "|", 0x01);
    p.Put(1, row + 2, "." + rule + ".", 0x01);
    return p;
}

// Compares each run with both ends of the call: the exact bytes the caller received and the cells
// of the local screen. The state of the serial link is recorded before the first run, so every end
// can be checked for giving it back.
class BopslateTest : public DoorTest {
protected:
    // The door runs in a forked process, so its exit code can be tested and its statics start
    // afresh in each run. The tests read the simulated machine after it has ended.
    int RunDoor() { return SimRunForked([] { ProgramMain(); }); }
    // The serial link was given back: vector, IRQ mask and UART interrupts as before the door.
    void ExpectLinkReleased() {
        // Vector 0x0C belongs to IRQ 4, the line COM1 uses. If it still pointed into the ended
        // door, the next serial interrupt would jump into memory the door no longer owns.
        EXPECT_EQ(SimVector(0x0C), vectorBefore_);
        EXPECT_EQ(SimPicMaskValue(), maskBefore_);
        // Compared with zero and not with a saved value: no UART interrupt source may stay enabled
        // once the handler is gone.
        EXPECT_EQ(SimUartPeek(Com1Base, RegIer), 0x00);
    }
    // The snapshot needs the base set-up done and no door run yet. It is taken once per test, so
    // in a test that loops over cases every run is held against the state before the first.
    void SetUp() override {
        DoorTest::SetUp();
        vectorBefore_ = SimVector(0x0C);
        maskBefore_ = SimPicMaskValue();
    }

private:
    FarAddress vectorBefore_{};
    uint8_t maskBefore_ = 0;
};

// ---- The wall screen ---------------------------------------------------------------------------

TEST_F(BopslateTest, NoWallFileCreatesTheSeedsAndShowsThem) {
    PutDoorSys();
    // A step waits for its text to arrive, then sends its keys; the third value, true, drops the
    // carrier. Hanging up at the question leaves the wall on the screen for the comparison, where
    // a normal end would clear it.
    Caller({{AtFirstQuestion, "", true}});
    EXPECT_EQ(RunDoor(), 0);
    EXPECT_EQ(ReadWallBytes(), WallFileBytes(SeedWall));
    // Four seeds of 117 bytes. A record is three strings, each with a length byte in front: 1 + 59
    // for the line, 1 + 15 for the shown name and 1 + 40 for the caller's own name.
    EXPECT_EQ(ReadWallBytes().size(), 468u);
    EXPECT_EQ(SimLineReceived(1), WallStream(SeedWall) + "\a");  // the BEL of the lost carrier
    EXPECT_TRUE(ScreensEqual(WallPicture(SeedWall), ScreenPicture::FromMachine()));
    // From column 1, 20C leads to column 21, one blank after the question. Row 9 is three title
    // rows, four seeds, the rule and then the question.
    EXPECT_EQ(SimCursorColumn(), 21);
    EXPECT_EQ(SimCursorRow(), 9);
}

// Takes both extremes of the padding, the longest line a record can hold and an empty one, since a
// slip by one column would show there first.
TEST_F(BopslateTest, NamesStandInColumn63WhateverTheLineLength) {
    const std::vector<WallLine> wall = {{std::string(59, 'x'), "Longest", "Longest"}, {"", "Empty", "Empty"},
                                        {"a", "A-line", "A-line"}};
    PutWall(wall);
    PutDoorSys();
    Caller({{AtFirstQuestion, "", true}});
    EXPECT_EQ(RunDoor(), 0);
    const std::string stream = SimLineReceived(1);
    // 59 characters, then exactly 2 spaces; an empty line, then 61.
    EXPECT_NE(stream.find(std::string(59, 'x') + "  " + Esc + "0;32mLongest"), std::string::npos);
    EXPECT_NE(stream.find(" " + Esc + "0;37m" + std::string(61, ' ') + Esc + "0;32mEmpty"), std::string::npos);
    EXPECT_EQ(stream, WallStream(wall) + "\a");
    EXPECT_TRUE(ScreensEqual(WallPicture(wall), ScreenPicture::FromMachine()));
}

TEST_F(BopslateTest, FullWallFitsOnTheScreenWithoutScrolling) {
    PutWall(NumberedWall(25));
    PutDoorSys();
    Caller({{AtFirstQuestion, "", true}});
    EXPECT_EQ(RunDoor(), 0);
    // A file may hold more records than fit. Eighteen is the limit because 3 title rows, 18 lines
    // and 3 rows of question box make 24, which leaves the last row of a 25-row screen free and
    // avoids a scroll.
    std::vector<WallLine> shown = NumberedWall(18);  // only the first 18 records
    EXPECT_EQ(SimLineReceived(1), WallStream(shown) + "\a");
    EXPECT_TRUE(ScreensEqual(WallPicture(shown), ScreenPicture::FromMachine()));
    EXPECT_EQ(SimCursorRow(), 23);  // the answer row; the box bottom is row 24
}

TEST_F(BopslateTest, DamagedLengthBytesAreReadAsTheFieldsCapacity) {
    // Every field is filled to its capacity, so reading 59 and 15 characters gives known text. The
    // damaged lengths, 200 and 99, would otherwise run on into the following fields.
    std::string record = RecordBytes({std::string(59, 'A'), std::string(15, 'N'), std::string(40, 'W')});
    record[0] = static_cast<char>(200);  // LineText
    record[60] = static_cast<char>(99);  // ShownName
    WriteHostFile("BOPSLATE.DAT", record);
    PutDoorSys();
    Caller({{AtFirstQuestion, "", true}});
    EXPECT_EQ(RunDoor(), 0);
    EXPECT_TRUE(ScreensEqual(WallPicture({{std::string(59, 'A'), std::string(15, 'N'), ""}}),
                             ScreenPicture::FromMachine()));
    EXPECT_EQ(ReadWallBytes(), record);  // shown, not mended
}

TEST_F(BopslateTest, ColorCodeInAStoredLineColoursTheRestOfIt) {
    PutWall({{"plain ~1red", "Painter", "Painter"}});
    PutDoorSys("COM1:", "John Doe", "60", "12 7 8");  // ~1 is light red
    Caller({{AtFirstQuestion, "", true}});
    EXPECT_EQ(RunDoor(), 0);
    // Supplies the boxes for a wall of one line; row 4 is then blanked and painted by hand,
    // because WallPicture counts colour codes as visible text.
    ScreenPicture p = WallPicture({{"", "", ""}});
    p.Put(1, 4, std::string(80, ' '), 0x07);
    // The padding is worked out from the stored length: "plain ~1red" has 11 characters, so 50
    // spaces follow. Just 9 of the 11 show, so the name starts in column 61 instead of 63. The
    // spaces keep the light red, as the code holds until the next colour is sent.
    p.Put(1, 4, " ", 0x01).Put(2, 4, "plain ", 0x07).Put(8, 4, "red" + std::string(50, ' '), 0x0C);
    p.Put(61, 4, "Painter", 0x02);  // the two code characters take no column
    EXPECT_TRUE(ScreensEqual(p, ScreenPicture::FromMachine()));
}

// ---- The dialog ----------------------------------------------------------------------------------

TEST_F(BopslateTest, AnswersDecideWhatIsStored) {
    const std::string longName = "Bartholomew Longname";  // 20 characters
    struct Case {
        const char* name;
        std::string caller, keys;
        bool stored;
        WallLine added;
    } cases[] = {
        {"n", "John Doe", "n", false, {}},
        {"Enter", "John Doe", "\r", false, {}},
        {"other key", "John Doe", "q", false, {}},
        {"Y/Y anonymous", "John Doe", "YYHidden\r", true, {"Hidden", "Anonymous!", "John Doe"}},
        {"y/n long name", longName, "ynMine\r", true, {"Mine", "Bartholomew Lon", longName}},
        {"empty name", "", "ynNobody\r", true, {"Nobody", "", ""}},
        {"empty line", "John Doe", "yn\r", true, {"", "John Doe", "John Doe"}},
        {"59 of 70 typed", "John Doe", "yn" + std::string(70, 'z') + "\r", true,
         {std::string(59, 'z'), "John Doe", "John Doe"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        NextCase();
        PutWall(SeedWall);
        PutDoorSys("COM1:", c.caller);
        Caller({{AtFirstQuestion, c.keys}});
        EXPECT_EQ(RunDoor(), 0);
        std::vector<WallLine> expected = SeedWall;
        if (c.stored) expected.push_back(c.added);
        EXPECT_EQ(ReadWall(), expected);
        const std::string stream = SimLineReceived(1);
        EXPECT_NE(stream.find(c.stored ? "Yepp!" : "Nope!"), std::string::npos);
        EXPECT_EQ(stream.substr(stream.size() - Clear.size()), Clear);  // the end clears the screen
        // EndCall wrote the minutes left into line 19.
        EXPECT_NE(DoorSysNow().find("\r\n60\r\n"), std::string::npos);
        ExpectLinkReleased();
    }
}

// /R (any BBS may pass it, and the public wall does for a caller past the limit): the wall and
// its closing rule, no question, no clear at the end, so the wall stays on the caller's screen;
// the call ends as a normal one (DOOR.SYS rewritten), and nothing is stored.
TEST_F(BopslateTest, ReadOnlyOptionShowsTheWallAndEndsWithoutTheQuestion) {
    struct Case {
        std::vector<std::string> arguments;
        bool readOnly;
    } cases[] = {
        {{"/N1", "/R"}, true}, {{"-r", "/N1"}, true}, {{"/N1", "/r"}, true},
        {{"/N1", "/RO"}, false}, {{"/N1", "/R:"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.back());
        NextCase();
        SimSetArguments(c.arguments);
        PutWall(SeedWall);
        PutDoorSys("COM1:", "John Doe", "060");
        Caller({{AtFirstQuestion, "", true}});
        EXPECT_EQ(RunDoor(), 0);
        EXPECT_EQ(ReadWall(), SeedWall);
        const std::string stream = SimLineReceived(1);
        if (!c.readOnly) {
            EXPECT_EQ(stream, WallStream(SeedWall) + "\a");
            continue;
        }
        std::string wall = WallStream(SeedWall);
        EXPECT_EQ(stream, wall.substr(0, wall.find(QuestionRow)));  // the rule under the lines is the last
        ScreenPicture picture = WallPicture(SeedWall);
        for (int row = 9; row <= 10; ++row) picture.Put(1, row, std::string(80, ' '), 0x07);
        EXPECT_TRUE(ScreensEqual(picture, ScreenPicture::FromMachine()));
        EXPECT_EQ(SimSysopEnd(), "node 1, John Doe: read only");
        EXPECT_NE(DoorSysNow().find("\r\n60\r\n"), std::string::npos) << "EndCall did not rewrite DOOR.SYS";
    }
}

// The cut name is "Bartholomew Q. " with its trailing space, 15 characters from column 63 to 77.
// The cursor then stands in 78, and 75D takes it back to column 3, where typing begins. Moving
// back by the uncut length of 23 would miss that column.
TEST_F(BopslateTest, LongNameIsShownCutInTheDialogAndTypingStaysOnTheAnswerRow) {
    PutWall(SeedWall);
    PutDoorSys("COM1:", "Bartholomew Q. Longname");  // 23 characters
    Caller({{AtFirstQuestion, "y"},
            {"Wanna be Anonymous?", "n"},
            {Esc + "75D" + Esc + "0;37m", "hi"},  // back from the 15-character name to column 3
            {"hi", "", true}});
    EXPECT_EQ(RunDoor(), 0);
    ScreenPicture p = WallPicture(SeedWall);
    // Row 9 is repainted over the question: two typed characters, then 58 blanks in the name
    // colour up to column 62, then the name and the bar. The hang-up comes in mid-line, so the
    // unfinished row is still there to compare.
    p.Put(1, 9, "| ", 0x01).Put(3, 9, "hi", 0x07).Put(5, 9, std::string(58, ' '), 0x02);
    p.Put(63, 9, "Bartholomew Q. ", 0x02).Put(78, 9, "|", 0x01);
    EXPECT_TRUE(ScreensEqual(p, ScreenPicture::FromMachine()));
    EXPECT_EQ(SimCursorColumn(), 5);
    EXPECT_EQ(SimCursorRow(), 9);
    EXPECT_EQ(ReadWall(), SeedWall);  // lost carrier during the line: nothing stored
}

// A caller whose line carries UTF-8 (/U): the wall's CP437 (PÅVEN is 8Fh in the seed) reaches
// them as UTF-8, what they type in UTF-8 is stored as CP437, and the sysop's screen shows CP437.
TEST_F(BopslateTest, Utf8CallerWithTheUOption) {
    const std::string typed = "Gr\xc3\xbc\xc3\x9f" "e \xe2\x96\x91\xe2\x96\x92\xe2\x96\x93";  // "Grüße ░▒▓"
    const std::string stored = "Gr\x81\xe1" "e \xb0\xb1\xb2";
    for (bool enter : {false, true}) {
        SCOPED_TRACE(enter ? "Enter: stored" : "hung up after the echo: the screen");
        NextCase();
        SimSetArguments({"/N1", "/U"});
        PutDoorSys();
        const std::string wall = Cp437AsUtf8(WallStream(SeedWall));
        ASSERT_NE(wall.find("P\xc3\x85VEN"), std::string::npos);
        if (enter)
            Caller({{wall, "yn" + typed + "\r"}});
        else
            Caller({{wall, "yn" + typed}, {typed, "", true}});
        EXPECT_EQ(RunDoor(), 0);
        const std::string stream = SimLineReceived(1);
        EXPECT_EQ(testing::PrintToString(stream.substr(0, wall.size())), testing::PrintToString(wall));
        std::vector<WallLine> expected = SeedWall;
        if (enter) {
            expected.push_back({stored, "John Doe", "John Doe"});
        } else {
            ScreenPicture p = WallPicture(SeedWall);  // CP437 on the sysop's side, PÅVEN included
            p.Put(1, 9, "| ", 0x01).Put(3, 9, stored, 0x07).Put(12, 9, std::string(51, ' '), 0x02);
            p.Put(63, 9, "John Doe", 0x02).Put(78, 9, "|", 0x01);
            EXPECT_TRUE(ScreensEqual(p, ScreenPicture::FromMachine()));
        }
        EXPECT_EQ(ReadWall(), expected);
        for (char c : stream.substr(wall.size()))  // the rest (dialog, echo) is ASCII or UTF-8 too
            EXPECT_FALSE(c == '\x81' || c == '\xe1' || c == '\xb0') << testing::PrintToString(stream);
        EXPECT_NE(stream.find(typed), std::string::npos) << "the echo is UTF-8";
    }
}

TEST_F(BopslateTest, LocalCallTakesTheSysopsKeys) {
    PutWall(SeedWall);
    // COM0: marks a local call. Keys come from the console, and no byte may reach the serial line,
    // as checked below.
    PutDoorSys("COM0:", "Sysop");
    SimTypeKeys("yyfrom the console\r");
    EXPECT_EQ(RunDoor(), 0);
    std::vector<WallLine> expected = SeedWall;
    expected.push_back({"from the console", "Anonymous!", "Sysop"});
    EXPECT_EQ(ReadWall(), expected);
    EXPECT_EQ(SimLineReceived(1), "");
    EXPECT_EQ(SimScreenRow(1), std::string(80, ' '));  // the end cleared the screen
}

// ---- Keeping the wall at 18 lines ------------------------------------------------------------------

TEST_F(BopslateTest, AddingKeepsAtMost18Lines) {
    // Gives the numbered lines from one number to another, counted from 1, as they should remain
    // without the new line. The first number must not exceed the second by more than one, or the
    // iterator would pass the end.
    auto oldLines = [](int from, int to) {
        std::vector<WallLine> all = NumberedWall(to);
        return std::vector<WallLine>(all.begin() + (from - 1), all.end());
    };
    const WallLine added = {"new one", "John Doe", "John Doe"};
    struct Case {
        const char* name;
        std::string file;
        std::vector<WallLine> after;
    } cases[] = {
        {"17: appended", WallFileBytes(NumberedWall(17)), oldLines(1, 17)},
        {"18: oldest gone", WallFileBytes(NumberedWall(18)), oldLines(2, 18)},
        {"25: old 2 to 18 stay", WallFileBytes(NumberedWall(25)), oldLines(2, 18)},
        {"empty file", "", {}},
        {"torn last record", WallFileBytes(NumberedWall(2)) + std::string(50, 'T'), oldLines(1, 2)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        NextCase();
        WriteHostFile("BOPSLATE.DAT", c.file);
        PutDoorSys();
        Caller({{AtFirstQuestion, "ynnew one\r"}});
        EXPECT_EQ(RunDoor(), 0);
        std::vector<WallLine> expected = c.after;
        expected.push_back(added);
        EXPECT_EQ(ReadWall(), expected);
        // Shows that the file was also cut to length. With two whole records and 50 torn bytes the
        // result must be 351 bytes, three records and nothing left over.
        EXPECT_EQ(ReadWallBytes().size(), expected.size() * 117);
    }
}

// Seeds are made for a missing file, not for an empty one, so a sysop can empty the wall and it
// stays empty.
TEST_F(BopslateTest, EmptyWallShowsNoLinesAndIsNotSeededAgain) {
    WriteHostFile("BOPSLATE.DAT", "");
    PutDoorSys();
    Caller({{AtFirstQuestion, "", true}});
    EXPECT_EQ(RunDoor(), 0);
    EXPECT_EQ(SimLineReceived(1), WallStream({}) + "\a");
    EXPECT_TRUE(ScreensEqual(WallPicture({}), ScreenPicture::FromMachine()));
    EXPECT_EQ(ReadWallBytes(), "");
}

// ---- BOPSLATE.INI ----------------------------------------------------------------------------------

TEST_F(BopslateTest, IniSetsTheTwoColoursOrStopsTheDoor) {
    // Each of the first two lines must be a whole number. Spaces in front are allowed, spaces or
    // letters behind are not, and $ introduces hexadecimal, so $0E is 14. One CR anywhere makes LF
    // ordinary text: "15\n3" is then a single line and no number. In the error cases the two
    // attributes are not looked at.
    struct Case {
        const char* name;
        bool present;
        std::string ini;
        bool error;
        uint8_t text, names;  // attributes on the local screen
    } cases[] = {
        {"none", false, "", false, 0x07, 0x02},
        {"15 and 3 after spaces", true, "15\r\n  3\r\n", false, 0x0F, 0x03},
        {"dollar hex", true, "$0E\r\n2\r\n", false, 0x0E, 0x02},
        {"no line end at the end", true, "15\r\n3", false, 0x0F, 0x03},
        {"lines after the second", true, "1\r\n4\r\nrubbish\r\n", false, 0x01, 0x04},
        {"one line", true, "15\r\n", true, 0, 0},
        {"empty first line", true, "\r\n3\r\n", true, 0, 0},
        {"12a", true, "12a\r\n3\r\n", true, 0, 0},
        {"15 and a space", true, "15 \r\n3\r\n", true, 0, 0},
        {"empty file", true, "", true, 0, 0},
        // Written by a Linux tool: no CR anywhere, so each LF ends a line.
        {"LF ends", true, "15\n  3\n", false, 0x0F, 0x03},
        {"LF ends, one line", true, "15\n", true, 0, 0},
        {"an LF is text where a CR is", true, "15\n3\r\n", true, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        NextCase();
        if (c.present) WriteHostFile("BOPSLATE.INI", c.ini);
        PutDoorSys();
        // Kept because an error in the INI must end the door before it rewrites DOOR.SYS.
        const std::string doorSys = DoorSysNow();
        Caller({{AtFirstQuestion, "", true}});
        EXPECT_EQ(RunDoor(), 0);
        if (c.error) {
            EXPECT_EQ(SimLineReceived(1), "");  // the sysop's screen only
            EXPECT_EQ(SimScreenRow(2), "ERROR IN BOPSLATE.INI!" + std::string(58, ' '));
            EXPECT_EQ(SimCursorRow(), 4);
            EXPECT_EQ(SimCursorColumn(), 1);
            EXPECT_EQ(ReadHostFile("BOPSLATE.DAT"), "");  // stopped before the wall was made
            EXPECT_EQ(DoorSysNow(), doorSys);
        } else {
            // Columns 2 and 62 are the first and last of the 61 text columns, so the text colour
            // must cover the padding too; column 63 is where the name colour takes over.
            EXPECT_EQ(SimCellAttr(2, 4), c.text);
            EXPECT_EQ(SimCellAttr(62, 4), c.text);
            EXPECT_EQ(SimCellAttr(63, 4), c.names);
        }
        ExpectLinkReleased();
    }
}

// ---- Early ends ------------------------------------------------------------------------------------

TEST_F(BopslateTest, LostCarrierAtAnyWaitStoresNothing) {
    // The last case waits for the move back to column 3: "John Doe" ends in column 70, the cursor
    // stands in 71, and 68D leads to 3. A name of another length would need another number here.
    struct Case {
        const char* name;
        std::vector<SimCallerStep> steps;
    } cases[] = {
        {"first question", {{AtFirstQuestion, "", true}}},
        {"second question", {{AtFirstQuestion, "y"}, {"Wanna be Anonymous?", "", true}}},
        {"line editor",
         {{AtFirstQuestion, "yn"}, {Esc + "68D" + Esc + "0;37m", "half a li"}, {"half a li", "", true}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        NextCase();
        // No wall is put, so the door makes the seeds before it asks anything; those seeds, and no
        // part of the typed line, must be what remains.
        PutDoorSys();
        const std::string doorSys = DoorSysNow();
        Caller(c.steps);
        EXPECT_EQ(RunDoor(), 0);
        EXPECT_EQ(ReadWallBytes(), WallFileBytes(SeedWall));
        // After a lost carrier the minutes are not written back, unlike after a normal end.
        EXPECT_EQ(DoorSysNow(), doorSys);
        EXPECT_EQ(SimLineReceived(1).back(), '\a');
        ExpectLinkReleased();
    }
}

// A caller who is out of time still sees the whole wall, because the clock is looked at when the
// door waits for a key and not while it sends.
TEST_F(BopslateTest, TimeUsedUpEndsAtTheFirstWait) {
    PutWall(SeedWall);
    PutDoorSys("COM1:", "John Doe", "none");  // not a number: no minutes at all
    const std::string doorSys = DoorSysNow();
    Caller({{AtFirstQuestion, "yyNever stored\r"}});
    EXPECT_EQ(RunDoor(), 0);
    // The stream stops at the question: no answer is echoed, no beep is sent and the screen is not
    // cleared, although the caller's keys were sent at that point.
    EXPECT_EQ(SimLineReceived(1), WallStream(SeedWall));
    EXPECT_EQ(ReadWall(), SeedWall);
    EXPECT_EQ(DoorSysNow(), doorSys);
    ExpectLinkReleased();
}

// The sysop's keyboard: Ctrl-Break once the caller has been asked the first question.
bool BreakAtFirstQuestion(uint16_t*, bool* breakKey) {
    static bool pressed = false;  // a fresh copy in each forked run
    if (pressed) return false;
    const std::string sent = SimLineReceived(1);
    // Tests the end of the stream and not whether the text occurs in it, so the break comes while
    // the door waits there. The length check must stand first, since the subtraction is unsigned
    // and would wrap on a short stream.
    if (sent.size() < AtFirstQuestion.size() ||
        sent.compare(sent.size() - AtFirstQuestion.size(), AtFirstQuestion.size(), AtFirstQuestion) != 0)
        return false;
    pressed = true;
    *breakKey = true;
    return true;
}
int NoKeyHandle() { return -1; }

TEST_F(BopslateTest, CtrlBreakDuringARemoteCallEndsAtOnceAndReleasesTheLink) {
    PutWall(SeedWall);
    PutDoorSys();
    const std::string doorSys = DoorSysNow();
    PortOut(Com1Base + RegLcr, 0x1B);  // as another program may leave it: 7 bits, even parity
    // Read before the run so the door can be held to what it found. The value just written differs
    // from 0x03, the usual 8N1, so a door that left its own setting behind would be caught.
    const uint8_t lcr = SimUartPeek(Com1Base, RegLcr), ier = SimUartPeek(Com1Base, RegIer);
    Caller({{AtFirstQuestion, ""}});  // the caller just waits
    // The key source is set inside the forked process, so it ends with that run. Ctrl-Break gives
    // exit code 255, which tells it from the early ends that return 0.
    EXPECT_EQ(SimRunForked([] {
                  SimSetKeySource(BreakAtFirstQuestion, NoKeyHandle);
                  ProgramMain();
              }),
              255);
    EXPECT_EQ(SimLineReceived(1), WallStream(SeedWall));
    // Index 20 of the row is screen column 21, where the cursor waited. The door then moves to the
    // start of row 10. None of this is sent to the caller, whose stream still ends at the
    // question.
    EXPECT_EQ(SimScreenRow(9).substr(20, 2), "^C");  // at the answer's place
    EXPECT_EQ(SimCursorColumn(), 1);
    EXPECT_EQ(SimCursorRow(), 10);
    ExpectLinkReleased();
    EXPECT_EQ(SimUartPeek(Com1Base, RegIer), ier);
    EXPECT_EQ(SimUartPeek(Com1Base, RegLcr), lcr);
    EXPECT_EQ(DoorSysNow(), doorSys);
    EXPECT_EQ(ReadWallBytes(), WallFileBytes(SeedWall));
}

// DOOR.SYS lines are known by their place: one that ends after line 9 has no caller's name
// (line 10) and no minutes (line 19), so a local call is out of time at its first wait.
TEST_F(BopslateTest, ShortDoorSysInALocalCallEndsAtTheFirstWait) {
    PutWall(SeedWall);
    std::string text = "COM0:\r\n";
    for (int line = 2; line <= 9; ++line) text += (line == 5 ? "38400" : "field " + std::to_string(line)) + "\r\n";
    WriteHostFile("bbs/node1/door.sys", text);
    SimTypeKeys("yyNever stored\r");
    EXPECT_EQ(RunDoor(), 0);
    EXPECT_EQ(ReadWallBytes(), WallFileBytes(SeedWall));
    EXPECT_EQ(DoorSysNow(), text);
    EXPECT_EQ(SimLineReceived(1), "");
    EXPECT_TRUE(ScreensEqual(WallPicture(SeedWall), ScreenPicture::FromMachine()));
    // The fifteen are two answers, the 12 characters of "Never stored" and Enter. All still
    // waiting means that the time was checked before the keyboard was read.
    EXPECT_EQ(SimKeysWaiting(), 15u) << "no key was taken";
    ExpectLinkReleased();
}

TEST_F(BopslateTest, ReadOnlyWallEndsWithAccessDenied) {
    PutWall(SeedWall);
    MakeReadOnly("BOPSLATE.DAT");
    PutDoorSys();
    const std::string doorSys = DoorSysNow();
    Caller({});
    EXPECT_EQ(RunDoor(), 5);
    const std::string row4 = SimScreenRow(4);
    EXPECT_EQ(row4.substr(0, 32), "Runtime error 5 at BOPSLATE.DAT.");
    EXPECT_EQ(SimLineReceived(1), Clear + BoxRule + CrLf + TitleRow + CrLf + BoxRule + CrLf);
    EXPECT_EQ(DoorSysNow(), doorSys);
    ExpectLinkReleased();
}

}  // namespace
