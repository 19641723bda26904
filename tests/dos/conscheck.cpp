// conscheck.cpp — the console check's writes, the same code in the DOS program and the host test.
#include "tests/dos/conscheck.h"

#include "console/console.h"

namespace {
void WriteRun(uint8_t first, uint8_t count) {
    for (uint8_t i = 0; i < count; ++i) ConsoleWrite(static_cast<uint8_t>(first + i % 26));
}

// One round of the rules, starting at `row`: text in two colours, wrap after column 80,
// CR over the start of a row, BS (also in column 1, where it stays), ClearToRowEnd in
// mid-row, and moves outside the window that must leave the cursor alone.
void Round(uint8_t row, uint8_t colour) {
    MoveCursor(1, row);
    SetTextAttribute(0x07);
    SetForeground(colour);
    ConsoleWriteText("direct/bios round:");
    SetBackground(1);
    WriteRun('A', 70);  // wraps after column 80 onto the next row
    SetTextAttribute(0x4E);
    ConsoleWrite('\r');
    ConsoleWriteText("cr");
    ConsoleWrite('\b');
    ConsoleWrite('\b');
    ConsoleWrite('\b');  // column 1: stays
    ConsoleWriteText("X");
    MoveCursor(30, static_cast<uint8_t>(row + 1));
    ClearToRowEnd();
    MoveCursor(81, static_cast<uint8_t>(row + 2));  // outside: the cursor stays at (30, row + 1)
    MoveCursor(1, 26);
    MoveCursor(0, 5);
    ConsoleWriteText("<-30");
    ConsoleWrite('\n');  // LF keeps the column
    SetForeground(0x8A);  // blink bit and bright green
    ConsoleWriteText("lf");
}
}  // namespace

void ConsoleCheckWrites() {
    ConsoleStart();
    SetTextAttribute(0x07);
    ClearWindow();

    SetDirectVideo(true);
    Round(2, 0x0F);
    SetDirectVideo(false);
    Round(6, 0x0C);

    // Scrolling on the last row, in both ways: a line end on row 25 and a wrap out of
    // column 80 of row 25. Each scroll brings in a blank row in the attribute of the moment.
    for (uint8_t pass = 0; pass < 2; ++pass) {
        SetDirectVideo(pass == 0);
        MoveCursor(1, 25);
        SetTextAttribute(pass == 0 ? 0x1F : 0x2E);
        ConsoleWriteText(pass == 0 ? "scroll by CR LF" : "scroll by wrap");
        if (pass == 0) {
            ConsoleNewLine();
        } else {
            MoveCursor(75, 25);
            WriteRun('a', 7);  // 75..80, then the wrap scrolls and 'g' lands in (1, 25)
        }
        SetTextAttribute(0x30);
        ConsoleWriteText("new bottom row");
    }

    // Row 12 to 24 stay as ClearWindow left them except for a few cells: ClearWindow in another
    // attribute is not used here, since it would wipe what the rounds proved.
    SetDirectVideo(true);
    SetTextAttribute(0x07);
    MoveCursor(40, 15);
    ConsoleWriteText("end");
}
