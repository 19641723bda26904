// door_support.h — test bench of the door and the sysop tools: their screens.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "tests/support/bbs_support.h"

// The local screen as a test expects it: 25 rows of 80 characters and 80 attributes, painted
// cell by cell from a blank screen; compared whole against the simulated video memory.
struct ScreenPicture {
    std::string chars[25];
    std::string attrs[25];
    explicit ScreenPicture(uint8_t blankAttribute = 0x07);
    // `text` from (column, row) on, in `attribute`; CP437 bytes; stays within the row.
    ScreenPicture& Put(int column, int row, const std::string& text, uint8_t attribute);
    static ScreenPicture FromMachine();
};
// Every cell; on a difference the rows that differ, characters and attributes.
::testing::AssertionResult ScreensEqual(const ScreenPicture& expected, const ScreenPicture& actual);

// The tools' screen after the logo and the title: the logo's image in rows 1 to 12, the title
// in row 2 from column 30 in colour 15, everything else blank on 07h.
ScreenPicture ToolPicture(const std::string& title);
