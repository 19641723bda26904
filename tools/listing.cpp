// listing.cpp — SNIPROW /L: the wall as the door shows it, each line with the number that removes it.
#include "tools/listing.h"

#include "common/numbers.h"
#include "common/shortstring.h"
#include "console/console.h"
#include "door/wall.h"
#include "platform/platform.h"
#include "tools/toolscreen.h"

constexpr uint8_t NumberColumns = 2;      // "18" at most: the door shows MaxWallLines lines
constexpr uint8_t ListTextColumn = 4;     // after the number and one space
constexpr uint8_t ListNameColumn = 64;    // one space after the widest text (59 characters)
constexpr uint8_t AuthorColumn = 4;       // the author's row starts under the text
// Rows of the listing that stay on the 25-row screen with the blank row, the closing line and
// the prompt of what runs next below them (the logo scrolls away first). A listing with more
// (many lines whose author needs a row of its own) pauses once before it would push its first
// line off; what is left after the pause is at most 7 lines and fits below it.
constexpr uint8_t RowsOnOneScreen = 22;

bool ListingAsked() {
    if (ArgumentCount() != 1) return false;
    char argument[ArgumentRoom];
    uint8_t length = Argument(1, argument, sizeof argument);
    return length == 2 && (argument[0] == '/' || argument[0] == '-') && (argument[1] == 'L' || argument[1] == 'l');
}

static void WriteSpacesTo(uint8_t column) {
    while (CursorColumn() < column) ConsoleWrite(' ');
}

static uint8_t RowsOf(const WallRecord& record) { return TextEquals(record.AuthorName, record.ShownName) ? 1 : 2; }

// One record: number (colour 15), text as typed (7) and shown name (15) in the door's name
// column; the author only where the shown name does not already say it (an anonymous line, a
// name the door cut to 15 characters), so the rows of a plain wall stay one a line.
static void ListRecord(uint16_t number, const WallRecord& record) {
    ShortString<11> digits = NumberText(number);
    ToolColor(ToolBrightColor);
    for (uint8_t i = digits.Length(); i < NumberColumns; ++i) ConsoleWrite(' ');
    ConsoleWriteText(digits);
    ConsoleWrite(' ');
    ToolColor(ToolPlainColor);
    ConsoleWriteText(record.LineText);
    WriteSpacesTo(ListNameColumn);
    ToolColor(ToolBrightColor);
    ConsoleWriteText(record.ShownName);
    ConsoleNewLine();
    if (RowsOf(record) == 1) return;
    ToolColor(ToolPlainColor);
    WriteSpacesTo(AuthorColumn);
    ConsoleWriteText(TextView("by "));
    ToolColor(ToolBrightColor);
    ConsoleWriteText(record.AuthorName);
    ConsoleNewLine();
}

// The same records the door shows: whole ones, from the first, at most MaxWallLines, stopping
// where another node cut the file meanwhile. The numbers are SNIPROW's: line n is record n - 1.
void ListWall() {
    ShowProcessing();
    uint16_t handle = WallOpen();
    uint16_t records = WallRecordCount(handle);
    WallRecord record;
    uint16_t shown = 0;
    uint8_t rows = 0;  // rows written since the listing's first, until the pause
    bool paused = false;
    while (shown < records && shown < MaxWallLines) {  // the end is tested before each read
        if (!WallReadWhole(handle, record)) break;
        ++shown;
        rows += RowsOf(record);
        if (!paused && rows > RowsOnOneScreen) {
            PauseForKey();
            paused = true;
        }
        ListRecord(shown, record);
    }
    ConsoleNewLine();
    ToolColor(ToolPlainColor);
    if (shown == 0) {
        ConsoleWriteText(TextView("The wall holds no lines!"));
    } else {
        ConsoleWriteText(TextView("Remove a line with "));
        ToolColor(ToolBrightColor);
        ConsoleWriteText(TextView("SNIPROW n"));
        ToolColor(ToolPlainColor);
        ConsoleWriteText(TextView(", n from 1 to "));
        ToolColor(ToolBrightColor);
        ConsoleWriteText(NumberText(shown));
        ToolColor(ToolPlainColor);
        ConsoleWriteText(TextView("."));
    }
    ConsoleNewLine();
    ToolEnd(handle);
}
