// ansiscreen_test.cpp — the local ANSI screen as data: bytes in, cells, attribute and cursor out.
//
// Every case starts on a screen filled with '.' on 07h, so erased cells show as spaces, with
// the settings and screen state at their program-start values unless the case changes them.
#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <string>
#include <vector>

#include "ansiscreen/ansiscreen.h"
#include "console/console.h"
#include "platform/host/testbench/testbench.h"
#include "tests/support/sim_support.h"

namespace {

// A string macro, so it joins the literals next to it at compile time: ESC "[A" is the three bytes
// 1B 5B 41. Keeping the hex escape in a literal of its own matters, because such an escape takes
// in as many hex digits as follow it, and an A or a digit written straight after it would become
// part of the number.
#define ESC "\x1b"

// Dots stands for cells the input must leave alone and Blanks for erased ones. Joined, they
// describe a part-erased row: Dots(9) + Blanks(71) is a row erased from column 10 to column 80.
std::string Dots(int n) { return std::string(n, '.'); }
std::string Blanks(int n) { return std::string(n, ' '); }

// A run of characters expected from a 1-based position rightwards, compared one cell per byte. A
// run often ends in '.', which also proves that the cell after the text was not written.
struct TextAt {
    uint8_t column, row;
    std::string text;
};
// The attribute expected in a single cell. Cases pair cells on both sides of an edge, such as 07h
// at column 9 and 1Eh at column 10 after an erase that starts in column 10.
struct AttrAt {
    uint8_t column, row, attribute;
};

// One row of the tables below: a start state, the bytes to send and what must hold afterwards. The
// methods are const and return a changed copy, so they can be chained on a temporary inside a
// vector initializer. Shows and CellAttr add to their lists; the others overwrite, so the last
// call wins.
struct AnsiCase {
    std::string name;
    std::string input;
    uint8_t startColumn = 10, startRow = 5, startAttribute = 0x07;
    // These are int so that -1 lies outside the range of a real attribute. 00h is a valid
    // expectation, as in the 8m case, and could not serve as the marker.
    int column = -1, row = -1, attribute = -1;  // -1: as at the start
    int width = 80;                              // WindowRight and ScreenWidth afterwards
    // Cells not listed here go unchecked; a case with both lists empty tests just the cursor,
    // attribute and width.
    std::vector<TextAt> text;
    std::vector<AttrAt> attrs;
    // The same values as ResetAnsiState sets. RunCase copies all four into the module's globals,
    // so a case that does not mention a setting still runs with its default.
    bool ignoreModeChange = true, eraseDefaultFromCursor = false, reverseClearsBlink = false,
         holdLastColumn = false;

    AnsiCase(std::string n, std::string in) : name(std::move(n)), input(std::move(in)) {}
    // Sets the start state and leaves the expectations alone: an unset column, row or attribute is
    // still compared with whatever start is given here. The attribute goes back to 07h when the
    // third argument is left out.
    AnsiCase From(uint8_t c, uint8_t r, uint8_t a = 0x07) const {
        AnsiCase x = *this;
        x.startColumn = c, x.startRow = r, x.startAttribute = a;
        return x;
    }
    AnsiCase Cursor(int c, int r) const {
        AnsiCase x = *this;
        x.column = c, x.row = r;
        return x;
    }
    AnsiCase Attr(int a) const {
        AnsiCase x = *this;
        x.attribute = a;
        return x;
    }
    // The text must be what the screen holds after the whole input, so a cell overwritten later is
    // listed with its last character: "ABC" from column 79 with HoldLastColumn shows "AC".
    AnsiCase Shows(uint8_t c, uint8_t r, std::string t) const {
        AnsiCase x = *this;
        x.text.push_back({c, r, std::move(t)});
        return x;
    }
    AnsiCase CellAttr(uint8_t c, uint8_t r, uint8_t a) const {
        AnsiCase x = *this;
        x.attrs.push_back({c, r, a});
        return x;
    }
    AnsiCase Width(int w) const {
        AnsiCase x = *this;
        x.width = w;
        return x;
    }
    // Lets the h and l sequences change the text mode. A case using it normally sets Width as
    // well, since 1h leaves 40 columns and RunCase checks against 80 by default.
    AnsiCase ModesObeyed() const {
        AnsiCase x = *this;
        x.ignoreModeChange = false;
        return x;
    }
    AnsiCase EraseFromCursor() const {
        AnsiCase x = *this;
        x.eraseDefaultFromCursor = true;
        return x;
    }
    AnsiCase ReverseDropsBlink() const {
        AnsiCase x = *this;
        x.reverseClearsBlink = true;
        return x;
    }
    AnsiCase HoldsLastColumn() const {
        AnsiCase x = *this;
        x.holdLastColumn = true;
        return x;
    }
};

// Printed as its name, so test listings stay readable.
void PrintTo(const AnsiCase& c, std::ostream* os) { *os << c.name; }

using C = AnsiCase;

// The program-start values of the module's settings and screen state, as a fresh door has them.
void ResetAnsiState() {
    IgnoreModeChange = true;
    EraseDefaultFromCursor = false;
    ReverseClearsBlink = false;
    HoldLastColumn = false;
    ScreenWidth = 80;
    ScreenHeight = 25;
    // Rendition state that outlives a single sequence. Left set, it would change what a later case
    // gets from a colour sequence: after 7m, 31m gives 40h instead of 04h.
    BoldOn = BlinkOn = ReverseOn = false;
    // Makes a restore without an earlier save go to column 1, row 1, which the case "u before any
    // s goes home" relies on.
    SavedX = SavedY = 1;
    // Discards a sequence left half read, so the next byte is taken as the start of fresh input.
    AnsiReset();
}

class AnsiScreenTest : public SimTest {
  protected:
    void SetUp() override {
        SimTest::SetUp();
        Prepare();
    }
    // The settings are globals the whole test binary shares: leave them as a fresh door has them.
    void TearDown() override {
        ResetAnsiState();
        SimTest::TearDown();
    }
    // A pristine machine and module, as at program start, with the screen filled with dots.
    void Prepare() {
        // The order matters: machine first, then console, then the module's globals. The dots go
        // in last, straight into memory, so filling the screen moves no cursor and sends nothing
        // through the parser.
        SimReset();
        ConsoleStart();
        ResetAnsiState();
        // Colour text memory of a PC. A cell is two bytes, the character at the even offset and
        // its attribute at the odd one, so the 2000 cells take 4000 bytes.
        uint8_t* video = SimMemory() + 0xB8000;
        for (int i = 0; i < 80 * 25; ++i) {
            video[i * 2] = '.';
            video[i * 2 + 1] = 0x07;
        }
    }
    void Feed(const std::string& bytes) {
        // Taking the bytes as unsigned char keeps values from 80h up from turning negative on the
        // way to the parser.
        for (unsigned char ch : bytes) AnsiWrite(ch);
    }
};

// Cursor moves, from (10, 5) unless a case says otherwise.
const std::vector<AnsiCase> moveCases = {
    C("A up one", ESC "[A").Cursor(10, 4),
    C("0A counts as 1", ESC "[0A").Cursor(10, 4),
    C("3A", ESC "[3A").Cursor(10, 2),
    C("5A on row 3 stops at row 1", ESC "[5A").From(10, 3).Cursor(10, 1),
    C("B down one", ESC "[B").Cursor(10, 6),
    C("5B on row 23 is dropped", ESC "[5B").From(10, 23).Cursor(10, 23),
    C("2B on row 23 reaches the bottom", ESC "[2B").From(10, 23).Cursor(10, 25),
    C("3C", ESC "[3C").Cursor(13, 5),
    C("70C reaches column 80", ESC "[70C").Cursor(80, 5),
    C("71C past the edge is dropped", ESC "[71C").Cursor(10, 5),
    C("D left one", ESC "[D").Cursor(9, 5),
    C("5D in column 3 stops at 1", ESC "[5D").From(3, 5).Cursor(1, 5),
    C("40000B is -25536: up to row 1", ESC "[40000B").Cursor(10, 1),
    C("32768A wraps to a negative row", ESC "[32768A").Cursor(10, 1),
    C("65535C is -1: one left", ESC "[65535C").Cursor(9, 5),
    C("65535D is -1: one right", ESC "[65535D").Cursor(11, 5),
    C("65536A is 0, counts as 1", ESC "[65536A").Cursor(10, 4),
    C("000012C keeps five digits: 1", ESC "[000012C").Cursor(11, 5),
    C("fourteen zeros and 1 then C", ESC "[00000000000001C").Cursor(11, 5),
    C("H homes", ESC "[H").Cursor(1, 1),
    C("5H is row 5 column 1", ESC "[5H").From(30, 7).Cursor(1, 5),
    C(";5H is row 1 column 5", ESC "[;5H").Cursor(5, 1),
    C("5;H: missing column is 1", ESC "[5;H").From(30, 7).Cursor(1, 5),
    C("10;20f", ESC "[10;20f").Cursor(20, 10),
    C("25;80H", ESC "[25;80H").Cursor(80, 25),
    C("0;0H clamps to 1;1", ESC "[0;0H").Cursor(1, 1),
    C("257;1H: low byte of 257 is 1", ESC "[257;1H").Cursor(1, 1),
    C("5;100H off the right edge is dropped", ESC "[5;100H").Cursor(10, 5),
    C("26;1H off the bottom is dropped", ESC "[26;1H").Cursor(10, 5),
    C("5;256H: low byte 0 is outside", ESC "[5;256H").Cursor(10, 5),
    C("5;3;7H ignores a third parameter", ESC "[5;3;7H").Cursor(3, 5),
    C("s then u restores", ESC "[s" ESC "[H" ESC "[u").Cursor(10, 5),
    C("u before any s goes home", ESC "[u").Cursor(1, 1),
    C("parameters of s are ignored", ESC "[7s" ESC "[20;30H" ESC "[u").Cursor(10, 5),
};

// Erasing, on the '.'-filled screen; erased cells take the attribute, the cursor stays.
const std::vector<AnsiCase> eraseCases = {
    C("J clears the window and homes", ESC "[J").From(10, 5, 0x1E).Cursor(1, 1)
        .Shows(1, 1, Blanks(80)).Shows(1, 25, Blanks(80)).CellAttr(1, 1, 0x1E).CellAttr(80, 25, 0x1E),
    C("2J clears the window and homes", ESC "[2J").Cursor(1, 1).Shows(1, 5, Blanks(80)),
    C("0J erases from the cursor to the end", ESC "[0J").From(10, 5, 0x1E)
        .Shows(1, 4, Dots(80)).Shows(1, 5, Dots(9) + Blanks(71)).Shows(1, 6, Blanks(80)).Shows(1, 25, Blanks(80))
        .CellAttr(9, 5, 0x07).CellAttr(10, 5, 0x1E).CellAttr(80, 25, 0x1E),
    C("0J in the last cell", ESC "[0J").From(80, 25).Shows(1, 25, Dots(79) + " "),
    C("1J erases from the top to the cursor", ESC "[1J")
        .Shows(1, 1, Blanks(80)).Shows(1, 4, Blanks(80)).Shows(1, 5, Blanks(10) + Dots(70)).Shows(1, 6, Dots(80)),
    C("1J at the home position erases one cell", ESC "[1J").From(1, 1).Shows(1, 1, " " + Dots(79)),
    C("1J in the last cell erases everything", ESC "[1J").From(80, 25)
        .Shows(1, 1, Blanks(80)).Shows(1, 24, Blanks(80)).Shows(1, 25, Blanks(80)),
    C("3J does nothing", ESC "[3J").Shows(1, 5, Dots(80)),
    C("K erases the whole row", ESC "[K").From(10, 5, 0x4F)
        .Shows(1, 4, Dots(80)).Shows(1, 5, Blanks(80)).Shows(1, 6, Dots(80)).CellAttr(1, 5, 0x4F),
    C("0K erases to the row end", ESC "[0K").Shows(1, 5, Dots(9) + Blanks(71)),
    C("1K erases from column 1 to the cursor", ESC "[1K").Shows(1, 5, Blanks(10) + Dots(70)),
    C("1K in column 79 of the last row", ESC "[1K").From(79, 25).Shows(1, 25, Blanks(79) + ".")
        .Shows(1, 24, Dots(80)),
    C("1K in column 80 of the last row does not scroll", ESC "[1K").From(80, 25)
        .Shows(1, 25, Blanks(80)).Shows(1, 24, Dots(80)),
    C("2K erases the whole row", ESC "[2K").Shows(1, 5, Blanks(80)).Shows(1, 6, Dots(80)),
    C("5K does nothing", ESC "[5K").Shows(1, 5, Dots(80)),
    C("J with EraseDefaultFromCursor", ESC "[J").EraseFromCursor()
        .Shows(1, 5, Dots(9) + Blanks(71)).Shows(1, 4, Dots(80)).Shows(1, 25, Blanks(80)),
    C("K with EraseDefaultFromCursor", ESC "[K").EraseFromCursor().Shows(1, 5, Dots(9) + Blanks(71)),
    C("FF clears in the attribute and homes", "\f").From(10, 5, 0x1E).Cursor(1, 1)
        .Shows(1, 5, Blanks(80)).CellAttr(40, 12, 0x1E),
};

// Graphic rendition: (start attribute, sequence) -> attribute.
const std::vector<AnsiCase> sgrCases = {
    C("m alone sets bold", ESC "[m").Attr(0x0F),
    C("m keeps the colours", ESC "[m").From(10, 5, 0x14).Attr(0x1C),
    C("0m resets", ESC "[0m").From(10, 5, 0x9E).Attr(0x07),
    C("1;7m", ESC "[1;7m").Attr(0xF8),
    C("1;7m then 27m: bold bit became bit 7", ESC "[1;7m" ESC "[27m").Attr(0x8F),
    C("7m", ESC "[7m").Attr(0x70),
    C("7m from 0F sets blink by the swap", ESC "[7m").From(10, 5, 0x0F).Attr(0xF0),
    C("7m from 0F with ReverseClearsBlink", ESC "[7m").From(10, 5, 0x0F).ReverseDropsBlink().Attr(0x70),
    C("1;8m", ESC "[1;8m").Attr(0x08),
    C("8m conceals", ESC "[8m").From(10, 5, 0x1E).Attr(0x00),
    C("5;31m", ESC "[5;31m").Attr(0x84),
    C("31m keeps the background", ESC "[31m").From(10, 5, 0x1E).Attr(0x14),
    C("32m keeps bit 7, drops bit 3", ESC "[32m").From(10, 5, 0x9F).Attr(0x92),
    C("42m keeps bits 0-3, drops bit 7", ESC "[42m").From(10, 5, 0x8F).Attr(0x2F),
    C("ANSI 0..7 foregrounds in PC order", ESC "[30m").Attr(0x00),
    C("fg 31 red", ESC "[31m").Attr(0x04),
    C("fg 32 green", ESC "[32m").Attr(0x02),
    C("fg 33 brown", ESC "[33m").Attr(0x06),
    C("fg 34 blue", ESC "[34m").Attr(0x01),
    C("fg 35 magenta", ESC "[35m").Attr(0x05),
    C("fg 36 cyan", ESC "[36m").Attr(0x03),
    C("fg 37 grey", ESC "[37m").From(10, 5, 0x00).Attr(0x07),
    C("bg 40..47", ESC "[41m").Attr(0x47),
    C("bg 44 blue", ESC "[44m").Attr(0x17),
    C("bg 43 brown", ESC "[43m").Attr(0x67),
    C("bg 46 cyan", ESC "[46m").Attr(0x37),
    C("33;41m", ESC "[33;41m").Attr(0x46),
    C("4m is bold", ESC "[4m").Attr(0x0F),
    C("6m is blink", ESC "[6m").Attr(0x87),
    C("unknown values change nothing", ESC "[2;3;38;48;99m").From(10, 5, 0x1E).Attr(0x1E),
    C("12345 is no rendition", ESC "[1234567m").Attr(0x07),
    C("bold survives a foreground change", ESC "[1m" ESC "[30m").Attr(0x08),
    C("blink survives a background change", ESC "[5m" ESC "[40m").Attr(0x87),
    C("reverse applies to a new foreground", ESC "[7m" ESC "[31m").Attr(0x40),
    C("five values in order", ESC "[0;1;5;7;34m").Attr(0x98),
    C("7m twice stays reversed once", ESC "[7;7m").Attr(0x70),
    C("27m without reverse changes nothing", ESC "[27m").From(10, 5, 0x1E).Attr(0x1E),
    C("colour code 1", ESC "[5;7m" ESC "[0;1;37m").From(10, 5, 0x9E).Attr(0x0F),
    C("colour code 2", ESC "[1;5m" ESC "[0;37m").From(10, 5, 0x9E).Attr(0x07),
    C("colour code 3", ESC "[7m" ESC "[0;1;30m").From(10, 5, 0x9E).Attr(0x08),
    C("text takes the new attribute", ESC "[1;33;44mOK").Attr(0x1E).Cursor(12, 5)
        .Shows(10, 5, "OK").CellAttr(10, 5, 0x1E).CellAttr(11, 5, 0x1E),
};

// Text, controls and sequences that are shown as text.
const std::vector<AnsiCase> textCases = {
    C("plain text at the cursor", "Hi").From(10, 5, 0x1E).Cursor(12, 5).Shows(10, 5, "Hi").CellAttr(10, 5, 0x1E),
    C("CR goes to column 1", "ab\rc").Cursor(2, 5).Shows(1, 5, "c").Shows(10, 5, "ab"),
    C("LF keeps column and attribute", "\n").From(10, 5, 0x9F).Cursor(10, 6).Shows(1, 1, Dots(80)),
    C("LF on the last row scrolls in a black row", "X\n").From(10, 25, 0x1F).Cursor(11, 25)
        .Shows(10, 24, "X").Shows(1, 25, Blanks(80)).CellAttr(1, 25, 0x0F).CellAttr(80, 25, 0x0F)
        .CellAttr(10, 24, 0x1F),
    C("LF on black keeps the foreground only", "\n").From(1, 25, 0x9E).CellAttr(1, 25, 0x0E),
    C("wrap after column 80", "abc").From(79, 5).Cursor(2, 6).Shows(79, 5, "ab").Shows(1, 6, "c"),
    C("the last cell wraps and scrolls in the attribute", "Z").From(80, 25, 0x17).Cursor(1, 25)
        .Shows(80, 24, "Z").Shows(1, 25, Blanks(80)).CellAttr(1, 25, 0x17),
    C("BS erases nothing", "ab\b").Cursor(11, 5).Shows(10, 5, "ab"),
    C("BS in column 1 stays", "\b").From(1, 5).Cursor(1, 5),
    C("other controls are glyphs", "\x01\x0e").Cursor(12, 5).Shows(10, 5, "\x01\x0e"),
    C("ESC x shows x", ESC "x").Cursor(11, 5).Shows(10, 5, "x."),
    C("ESC ESC shows the glyph of 27", ESC ESC "A").Cursor(12, 5).Shows(10, 5, "\x1b" "A"),
    C("ESC LF is the console's LF", ESC "\n").From(10, 25, 0x1F).Cursor(10, 25).CellAttr(1, 25, 0x1F),
    C("ESC FF is a glyph", ESC "\f").Cursor(11, 5).Shows(10, 5, "\f").Shows(1, 1, Dots(80)),
    C("5n is not known", ESC "[5n").Cursor(13, 5).Shows(10, 5, "[5n"),
    C("finals are case-sensitive", ESC "[2a" ESC "[2F").Cursor(16, 5).Shows(10, 5, "[2a[2F"),
    C("a byte outside the grammar is a final", ESC "[-1H").Cursor(14, 5).Shows(10, 5, "[-1H"),
    C("ESC [ ESC shows both", ESC "[" ESC).Cursor(12, 5).Shows(10, 5, "[\x1b."),
    C("ESC [ FF shows [ then clears", ESC "[\f").Cursor(1, 1).Shows(1, 1, Blanks(80)).Shows(1, 5, Blanks(80)),
    C("12;;H: the second ; abandons", ESC "[12;;H").Cursor(16, 5).Shows(10, 5, "[12;;H."),
    C(";; abandons from the bracket", ESC "[;;H").Cursor(14, 5).Shows(10, 5, "[;;H."),
    C("1;2;3;4;5;6m: the fifth ; and the 10-byte limit", ESC "[1;2;3;4;5;6m").Cursor(22, 5)
        .Shows(10, 5, "[1;2;3;4;56m."),
    C("five parameters are allowed", ESC "[1;2;3;4;5m").Attr(0x8F).Shows(10, 5, "."),
    C("a final that finds PendingText full is lost", ESC "[1;2;3;4;5n").Cursor(20, 5)
        .Shows(10, 5, "[1;2;3;4;5."),
    C("= and ? are kept and ignored", ESC "[=1m").Attr(0x0F).Shows(10, 5, "."),
    C("? inside a number leaves it whole", ESC "[3?1m").Attr(0x04),
    C("? after ; still abandons at the next ;", ESC "[1;?;m").Cursor(16, 5).Shows(10, 5, "[1;?;m"),
    C("mode changes ignored: 1h", ESC "[1h").Cursor(10, 5).Width(80),
    C("mode changes ignored: =3l", ESC "[=3l").Width(80),
    C("mode changes ignored: ?7h", ESC "[?7h").Width(80).Shows(10, 5, Dots(71)),
    C("1h switches to 40 columns", ESC "[1h").ModesObeyed().From(10, 5, 0x1E).Width(40).Cursor(1, 1).Attr(0x07),
    C("0l switches to 40 columns", ESC "[0l").ModesObeyed().Width(40).Cursor(1, 1),
    C("h without a parameter is mode 1", ESC "[h").ModesObeyed().Width(40).Cursor(1, 1),
    C("3h switches to 80 columns", ESC "[1h" ESC "[3h").ModesObeyed().Width(80).Cursor(1, 1),
    C("4h is not a text mode", ESC "[4h").ModesObeyed().Width(80).Cursor(10, 5).Shows(1, 5, Dots(80)),
    C("HoldLastColumn: overwrite the last cell", "ABC").From(79, 5).HoldsLastColumn().Cursor(80, 5)
        .Shows(79, 5, "AC").Shows(1, 6, "."),
    C("HoldLastColumn on the last row", "YZ").From(80, 25).HoldsLastColumn().Cursor(80, 24)
        .Shows(79, 24, ".Z").Shows(1, 25, Blanks(80)),
    C("HoldLastColumn: CR in the last column", "\r").From(80, 5).HoldsLastColumn().Cursor(1, 5),
    C("HoldLastColumn: BS in the last column stays on its row", "\b").From(80, 5).HoldsLastColumn()
        .Cursor(79, 5),
    C("HoldLastColumn elsewhere", "A").From(10, 5).HoldsLastColumn().Cursor(11, 5),
};

// Shared by the three ways of delivering the input: byte by byte, in two pieces and as blocks. The
// caller passes the delivery as feed and must have run Prepare just before, because the expected
// cells count on the dots and on a parser at rest.
void RunCase(const AnsiCase& c, const std::function<void(const std::string&)>& feed) {
    // Names the case in a failure message. The looping tests need this, as their own test name
    // does not tell which table row failed.
    SCOPED_TRACE(c.name);
    IgnoreModeChange = c.ignoreModeChange;
    EraseDefaultFromCursor = c.eraseDefaultFromCursor;
    ReverseClearsBlink = c.reverseClearsBlink;
    HoldLastColumn = c.holdLastColumn;
    // The start state is set through the console rather than by escape sequences. That difference
    // shows in the results: 32m from a start of 9Fh gives 92h, losing the bright bit, while a
    // bright bit set by 1m survives 30m and gives 08h.
    MoveCursor(c.startColumn, c.startRow);
    SetTextAttribute(c.startAttribute);
    feed(c.input);
    // The input of a table case must therefore end with its last sequence finished or abandoned.
    // Inputs that stop halfway need a test of their own.
    EXPECT_EQ(ParseState, Normal);
    EXPECT_EQ(CursorColumn(), c.column < 0 ? c.startColumn : c.column);
    EXPECT_EQ(CursorRow(), c.row < 0 ? c.startRow : c.row);
    EXPECT_EQ(TextAttribute(), c.attribute < 0 ? c.startAttribute : c.attribute);
    // The console's window and the module's own width are checked separately, since a mode switch
    // has to change both: after 1h both must be 40.
    EXPECT_EQ(WindowRight(), c.width);
    EXPECT_EQ(ScreenWidth, c.width);
    for (const TextAt& t : c.text) {
        std::string shown;
        for (size_t i = 0; i < t.text.size(); ++i) shown += static_cast<char>(SimCellChar(t.column + i, t.row));
        // The casts make the position print as a number; a uint8_t would be streamed as a
        // character.
        EXPECT_EQ(shown, t.text) << "at column " << int(t.column) << " row " << int(t.row);
    }
    for (const AttrAt& a : c.attrs)
        EXPECT_EQ(SimCellAttr(a.column, a.row), a.attribute) << "at column " << int(a.column) << " row " << int(a.row);
}

// With the case as test parameter, each table row gets its own SetUp and so its own freshly dotted
// screen.
class AnsiCaseTest : public AnsiScreenTest, public ::testing::WithParamInterface<AnsiCase> {};

TEST_P(AnsiCaseTest, BytesToScreen) {
    RunCase(GetParam(), [this](const std::string& s) { Feed(s); });
}

// Test names may hold just letters, digits and underscores and must be unique within a suite.
// Punctuation becomes '_', which could make two names equal, so the index goes in front: the third
// move case, "3A", becomes "2_3A".
std::string CaseName(const ::testing::TestParamInfo<AnsiCase>& info) {
    std::string name = std::to_string(info.index) + "_";
    // The cast is needed because isalnum is undefined for negative values other than EOF.
    for (char ch : info.param.name) name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
    return name;
}

// Up and left stop at the edge, while down and right are dropped whole if they would leave the
// screen: from column 10, 70C lands on 80, but 71C would give 81 and moves nothing. Counts behave
// as signed 16-bit numbers, so 40000 becomes -25536 and B then moves up until row 1 stops it.
INSTANTIATE_TEST_SUITE_P(Moves, AnsiCaseTest, ::testing::ValuesIn(moveCases), CaseName);
// A missing parameter is not the same as 0 here: J clears everything and homes, 0J erases from the
// cursor on and leaves it in place. EraseDefaultFromCursor makes the bare J and K act like 0J and
// 0K.
INSTANTIATE_TEST_SUITE_P(Erases, AnsiCaseTest, ::testing::ValuesIn(eraseCases), CaseName);
// Reverse swaps the two halves of the attribute, and colours set afterwards follow the swap. For
// 0;1;5;7;34 the value goes 07h, 0Fh, 8Fh, F8h, and blue then lands in the background: 98h. ANSI
// numbers red 1 and blue 4, the PC the other way round, hence 31m gives 04h and 34m gives 01h.
INSTANTIATE_TEST_SUITE_P(Renditions, AnsiCaseTest, ::testing::ValuesIn(sgrCases), CaseName);
// An abandoned sequence appears without its ESC, and later bytes are plain text. At most 10 bytes
// are held back: in 1;2;3;4;5;6m these are "[1;2;3;4;5", the fifth ';' is lost and "6m" follows as
// text, so 12 cells are written and the cursor goes from 10 to 22.
INSTANTIATE_TEST_SUITE_P(TextAndAbandoned, AnsiCaseTest, ::testing::ValuesIn(textCases), CaseName);

// The same bytes, delivered with console activity between them, as separate SendString calls
// and keyboard polls do: nothing shows until the sequence ends, and then it acts as one.
TEST_F(AnsiScreenTest, SequencesSurviveBetweenWrites) {
    MoveCursor(10, 5);
    // The split falls inside the number 31, so the parser must keep the digit 3 as well as the
    // finished parameter 1.
    Feed(ESC "[1;3");
    EXPECT_EQ(ParseState, InNumber);
    EXPECT_FALSE(KeyWaiting());
    // The four bytes held back must not be drawn yet, because they may still turn out to be a
    // valid sequence.
    EXPECT_EQ(SimCellChar(10, 5), '.');
    EXPECT_EQ(CursorColumn(), 10);
    Feed("1");
    Feed("mX");
    EXPECT_EQ(SimCellChar(10, 5), 'X');
    // 07h becomes 0Fh by the 1, and 31 then replaces the foreground with red while bold stays:
    // 0Ch.
    EXPECT_EQ(SimCellAttr(10, 5), 0x0C);

    // Feeds a second sequence one stage at a time to pin down the parser state after each stage.
    Feed(ESC);
    EXPECT_EQ(ParseState, AfterEscape);
    Feed("[");
    EXPECT_EQ(ParseState, AfterBracket);
    Feed("12;");
    EXPECT_EQ(ParseState, AfterSemicolon);
    Feed(";H");  // abandoned across the split: shown as text
    // The X above moved the cursor to column 11, which is index 10 in the zero-based row string.
    // Six characters are shown, and the dot after them proves nothing more was written.
    EXPECT_EQ(SimScreenRow(5).substr(10, 7), "[12;;H.");
    EXPECT_EQ(ParseState, Normal);
}

TEST_F(AnsiScreenTest, EveryCaseGivesTheSameScreenFedInPieces) {
    // Feeding each case in two pieces, split at every byte, must give what feeding it whole
    // gives: the parser holds all it needs between calls.
    for (const auto* table : {&moveCases, &eraseCases, &sgrCases, &textCases}) {
        // Both loops run over the tables themselves, so a case added to a table is covered here
        // without further work.
        for (const AnsiCase& c : *table) {
            // Starts at 1 and stops before the end, so both pieces hold at least one byte. A
            // one-byte input has no such split and is skipped here.
            for (size_t split = 1; split < c.input.size(); ++split) {
                // RunCase does not restore the screen, so the dots, the saved position and the
                // rendition flags have to be renewed for each split.
                Prepare();
                RunCase(c, [&](const std::string& s) {
                    Feed(s.substr(0, split));
                    (void)CursorColumn();  // a caller looking at the console between pieces
                    Feed(s.substr(split));
                });
                // Stops at the first failing split; otherwise one fault could be reported again
                // for hundreds of further combinations.
                if (HasFailure()) return;
            }
        }
    }
}

TEST_F(AnsiScreenTest, EveryCaseGivesTheSameScreenThroughTheBlockEntry) {
    // The door console hands the screen whole pieces: each case as one block, then split into
    // two blocks at every byte, must meet the case's expectations just as byte by byte.
    auto block = [](const std::string& s) {
        // The block entry takes a pointer and a 16-bit length, so a piece must stay below 65536
        // bytes, which the short table inputs do. The bytes need to last just for the call, as the
        // substring passed in is a temporary.
        AnsiWriteBlock(reinterpret_cast<const uint8_t*>(s.data()), static_cast<uint16_t>(s.size()));
    };
    for (const auto* table : {&moveCases, &eraseCases, &sgrCases, &textCases}) {
        for (const AnsiCase& c : *table) {
            // Unlike the byte-by-byte test this begins at 0, which stands for the whole input in
            // one block. One-byte inputs are therefore run here too.
            for (size_t split = 0; split < c.input.size(); ++split) {
                Prepare();
                RunCase(c, [&](const std::string& s) {
                    // Skips the first piece at split 0, so that run makes a single call and not an
                    // empty block followed by a full one.
                    if (split > 0) block(s.substr(0, split));
                    block(s.substr(split));
                });
                if (HasFailure()) return;
            }
        }
    }
}

// Without the reset, the A would finish ESC [12A and move the cursor from row 5 to row 1. After
// it, A is an ordinary letter in column 10, which also shows that the held "[12" was discarded
// rather than printed.
TEST_F(AnsiScreenTest, ResetDropsAHalfSequence) {
    MoveCursor(10, 5);
    Feed(ESC "[12");
    AnsiReset();
    Feed("A");
    EXPECT_EQ(SimCellChar(10, 5), 'A');
    EXPECT_EQ(CursorRow(), 5);
}

TEST_F(AnsiScreenTest, FortyColumnModeErasesToItsOwnEdge) {
    IgnoreModeChange = false;
    // After the switch, 39 letters fill row 1 up to column 39, one short of the edge so that
    // nothing wraps. Then xyz goes into row 2, 1K from column 5 erases columns 1 to 5, and 0K from
    // column 30 erases columns 30 to 40.
    Feed(ESC "[1h" + std::string(39, 'a') + ESC "[2;1H" "xyz" ESC "[1;5H" ESC "[1K" ESC "[1;30H" ESC "[0K");
    const uint8_t* video = SimMemory() + 0xB8000;
    // Computes the offset from a row length of 40: column 30 of row 1 is cell 29, at byte 58.
    auto cell = [&](int column, int row) { return video[((row - 1) * 40 + column - 1) * 2]; };
    EXPECT_EQ(cell(5, 1), ' ');
    // Columns 6 and 29 are the nearest neighbours of the two erased stretches, so an erase one
    // cell too long would show here.
    EXPECT_EQ(cell(6, 1), 'a');
    EXPECT_EQ(cell(29, 1), 'a');
    EXPECT_EQ(cell(30, 1), ' ');
    EXPECT_EQ(cell(39, 1), ' ');
    // Guards against erasing to column 80: from column 30 that would be 51 cells, 11 in this row
    // and 40 more, wiping the whole of row 2.
    EXPECT_EQ(cell(1, 2), 'x');  // row 2 starts 80 bytes in: 40 cells of 2 bytes
    EXPECT_EQ(CursorColumn(), 30);
    EXPECT_EQ(CursorRow(), 1);
    // A bare K erases its full row even from the last column, and the cursor must stay in column
    // 40 instead of wrapping to row 3.
    Feed(ESC "[2;40H" ESC "[K");
    EXPECT_EQ(cell(1, 2), ' ');
    EXPECT_EQ(cell(1, 3), ' ');
    EXPECT_EQ(CursorColumn(), 40);
    EXPECT_EQ(CursorRow(), 2);
}

TEST_F(AnsiScreenTest, BelAndReplayedBelSoundTheAnsiBeep) {
    // In the second input BEL ends a sequence that cannot be completed, and is then handled as if
    // it had arrived on its own, so both inputs must sound alike.
    for (const char* input : {"\a", ESC "[\a"}) {
        SCOPED_TRACE(input[0] == '\a' ? "BEL" : "ESC [ BEL");
        Prepare();
        // Read after Prepare, so that the difference below covers just the time spent in Feed.
        uint32_t start = SimElapsedMilliseconds();
        Feed(input);
        std::vector<SimTone> tones = SimSpeakerLog();
        // An ASSERT rather than an EXPECT, because the lines below index three entries and would
        // read past the end of a shorter list.
        ASSERT_EQ(tones.size(), 3u);
        EXPECT_EQ(tones[0].hertz, 400);
        EXPECT_EQ(tones[1].hertz, 300);
        // A frequency of 0 marks the speaker being switched off, so the log holds two tones and
        // their end.
        EXPECT_EQ(tones[2].hertz, 0);
        EXPECT_EQ(tones[1].atMilliseconds - tones[0].atMilliseconds, 150u);
        EXPECT_EQ(tones[2].atMilliseconds - tones[1].atMilliseconds, 100u);
        // 150 ms at 400 Hz plus 100 ms at 300 Hz: Feed returns once the beep is over, not while it
        // is still sounding.
        EXPECT_EQ(SimElapsedMilliseconds() - start, 250u);
    }
}

TEST_F(AnsiScreenTest, BelAfterEscIsTheConsoleBeep) {
    MoveCursor(10, 5);
    Feed(ESC "\a");
    std::vector<SimTone> tones = SimSpeakerLog();
    // Must stop the test when nothing sounded, since the next line reads the first entry.
    ASSERT_FALSE(tones.empty());
    EXPECT_NE(tones[0].hertz, 400);  // not the two-tone ANSI beep
    // BEL makes a sound here without being drawn, unlike other bytes after ESC, such as x or FF,
    // which appear as glyphs.
    EXPECT_EQ(SimCellChar(10, 5), '.');
}

}  // namespace
