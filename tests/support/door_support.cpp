// door_support.cpp — test bench of the door and the sysop tools: their screens.
#include "tests/support/door_support.h"

#include <sstream>

#include "platform/host/testbench/testbench.h"
#include "tools/logo.h"

// Builds expected screens cell by cell, reads the simulated machine's screen into the same form
// and compares the two. Characters and attributes are held in separate strings, which the
// constructor fills to 80 a row so that the other functions can write by index. ToolPicture gives
// the common starting screen, tests add their texts with Put, and ScreensEqual names the rows that
// differ.
ScreenPicture::ScreenPicture(uint8_t blankAttribute) {
    for (auto& row : chars) row.assign(80, ' ');
    for (auto& row : attrs) row.assign(80, static_cast<char>(blankAttribute));
}

ScreenPicture& ScreenPicture::Put(int column, int row, const std::string& text, uint8_t attribute) {
    // Columns and rows count from 1, the strings from 0. Text past column 80 is dropped, not
    // wrapped: five characters put at column 78 leave three. `row` must be 1 to 25.
    for (size_t i = 0; i < text.size() && column - 1 + i < 80; ++i) {
        chars[row - 1][column - 1 + i] = text[i];
        attrs[row - 1][column - 1 + i] = static_cast<char>(attribute);
    }
    return *this;
}

ScreenPicture ScreenPicture::FromMachine() {
    ScreenPicture screen;
    for (int row = 1; row <= 25; ++row)
        for (int column = 1; column <= 80; ++column) {
            screen.chars[row - 1][column - 1] = static_cast<char>(SimCellChar(column, row));
            screen.attrs[row - 1][column - 1] = static_cast<char>(SimCellAttr(column, row));
        }
    return screen;
}

static std::string AttrText(const std::string& attrs) {
    static const char hex[] = "0123456789ABCDEF";
    std::string text;
    for (char a : attrs) {
        text += hex[(static_cast<uint8_t>(a) >> 4) & 15];
        text += hex[static_cast<uint8_t>(a) & 15];
    }
    return text;
}

::testing::AssertionResult ScreensEqual(const ScreenPicture& expected, const ScreenPicture& actual) {
    std::ostringstream diff;
    bool same = true;
    for (int r = 0; r < 25; ++r) {
        if (expected.chars[r] == actual.chars[r] && expected.attrs[r] == actual.attrs[r]) continue;
        same = false;
        diff << "row " << (r + 1) << ":\n  expected [" << expected.chars[r] << "]\n  actual   [" << actual.chars[r]
             << "]\n";
        // Attributes are printed just for rows where they differ, two hex digits a cell.
        if (expected.attrs[r] != actual.attrs[r])
            diff << "  expected attrs " << AttrText(expected.attrs[r]) << "\n  actual   attrs "
                 << AttrText(actual.attrs[r]) << "\n";
    }
    if (same) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << diff.str();
}

ScreenPicture ToolPicture(const std::string& title) {
    ScreenPicture p;
    for (int row = 0; row < LogoRows; ++row)
        for (int column = 0; column < LogoColumns; ++column) {
            // The image holds character and attribute in turn, row by row, so a cell's attribute
            // is one byte after its character.
            p.chars[row][column] = static_cast<char>(LogoScreen[(row * LogoColumns + column) * 2]);
            p.attrs[row][column] = static_cast<char>(LogoScreen[(row * LogoColumns + column) * 2 + 1]);
        }
    // The title goes in last because row 2 lies within the logo, which would overwrite it.
    return p.Put(30, 2, title, 0x0F);
}
