// video.cpp — BIOS video on the simulated PC: the text modes, the cursor in the BIOS data
// area, cells and scrolling in colour text memory at B800:0000, and views of the screen.
#include <string.h>

#include <string>

#include "platform/host/pcmodel/internal.h"
#include "platform/host/pcmodel/pcmodel.h"

namespace {
constexpr uint16_t BdaPageBytes = 0x4C;      // 40:4C video page size in bytes
constexpr uint16_t BdaRowsMinusOne = 0x84;   // 40:84 rows on screen less one (EGA and later)
constexpr uint8_t BlankAttribute = 0x07;     // light grey on black, as DOS's CLS leaves it
constexpr uint8_t TextRows = 25;
constexpr uint32_t ColorTextBytes = 0x8000;  // B800:0000-7FFF, all pages

uint8_t Columns() { return Bda()[BdaColumns] ? Bda()[BdaColumns] : 80; }

uint8_t* Cell(uint8_t column0, uint8_t row0) {
    return Machine().memory + Linear(ColorTextSegment, static_cast<uint16_t>((row0 * Columns() + column0) * 2));
}

void BlankText(uint8_t attribute) {
    uint8_t* text = Machine().memory + Linear(ColorTextSegment, 0);
    for (uint32_t i = 0; i < ColorTextBytes; i += 2) {
        text[i] = ' ';
        text[i + 1] = attribute;
    }
}
}  // namespace

void VideoReset() {
    uint8_t* bda = Bda();
    bda[BdaVideoMode] = 3;
    bda[BdaColumns] = 80;
    bda[BdaPageBytes + 1] = 0x10;  // 4096 bytes a page
    bda[BdaRowsMinusOne] = TextRows - 1;
    BlankText(BlankAttribute);
}

uint8_t VideoGetMode() { return Bda()[BdaVideoMode]; }

void VideoSetMode(uint8_t mode) {
    bool keepScreen = (mode & 0x80) != 0;  // EGA and later: bit 7 asks not to clear
    mode &= 0x7F;
    uint8_t columns;
    switch (mode) {
        case 0: case 1: case 4: case 5: case 0x0D: case 0x13: columns = 40; break;
        default: columns = 80; break;
    }
    uint8_t* bda = Bda();
    bda[BdaVideoMode] = mode;
    bda[BdaColumns] = columns;
    bda[BdaColumns + 1] = 0;
    bda[BdaPageBytes] = 0;
    bda[BdaPageBytes + 1] = columns == 40 ? 0x08 : 0x10;
    bda[BdaCursorPage0] = bda[BdaCursorPage0 + 1] = 0;
    if (!keepScreen) BlankText(mode <= 3 || mode == 7 ? BlankAttribute : 0);
    NoteActivity();
}

void VideoSetCursor(uint8_t column0, uint8_t row0) {
    Bda()[BdaCursorPage0] = column0;
    Bda()[BdaCursorPage0 + 1] = row0;
}

void VideoWriteCell(uint8_t column0, uint8_t row0, uint8_t ch, uint8_t attribute) {
    VideoSetCursor(column0, row0);  // the BIOS writes at its cursor, so the cursor goes there first
    if (column0 >= Columns() || row0 >= TextRows) return;
    uint8_t* cell = Cell(column0, row0);
    cell[0] = ch;
    cell[1] = attribute;
    NoteActivity();
}

void VideoScrollUp(uint8_t right0, uint8_t bottom0, uint8_t attribute) {
    if (right0 >= Columns()) right0 = static_cast<uint8_t>(Columns() - 1);  // the BIOS clips the window
    if (bottom0 >= TextRows) bottom0 = TextRows - 1;
    uint32_t width = (uint32_t{right0} + 1) * 2;
    for (uint8_t row = 0; row < bottom0; ++row) memmove(Cell(0, row), Cell(0, static_cast<uint8_t>(row + 1)), width);
    for (uint8_t column = 0; column <= right0; ++column) {
        uint8_t* cell = Cell(column, bottom0);
        cell[0] = ' ';
        cell[1] = attribute;
    }
    NoteActivity();
}

uint8_t SimCellChar(uint8_t column, uint8_t row) { return Cell(static_cast<uint8_t>(column - 1), static_cast<uint8_t>(row - 1))[0]; }
uint8_t SimCellAttr(uint8_t column, uint8_t row) { return Cell(static_cast<uint8_t>(column - 1), static_cast<uint8_t>(row - 1))[1]; }

std::string SimScreenRow(uint8_t row) {
    std::string text;
    for (uint8_t column = 1; column <= Columns(); ++column) text += static_cast<char>(SimCellChar(column, row));
    return text;
}

uint8_t SimCursorColumn() { return static_cast<uint8_t>(Bda()[BdaCursorPage0] + 1); }
uint8_t SimCursorRow() { return static_cast<uint8_t>(Bda()[BdaCursorPage0 + 1] + 1); }

std::string SimScreenDump() {
    std::string dump(reinterpret_cast<const char*>(Machine().memory + Linear(ColorTextSegment, 0)), 80 * 25 * 2);
    uint8_t column = SimCursorColumn(), row = SimCursorRow();
    dump += static_cast<char>(column);
    dump += static_cast<char>(row);
    dump += static_cast<char>(SimCellAttr(column, row));
    return dump;
}
