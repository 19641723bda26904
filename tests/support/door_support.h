// door_support.h — test bench of the door and the sysop tools: a BBS node, wall files, screens.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "tests/support/sim_support.h"

// One wall line as the tests write and read it; room bytes are zero when written.
struct WallLine {
    std::string text, shown, author;
    bool operator==(const WallLine& o) const { return text == o.text && shown == o.shown && author == o.author; }
};
std::ostream& operator<<(std::ostream& out, const WallLine& line);

std::string RecordBytes(const WallLine& line);
std::string WallFileBytes(const std::vector<WallLine>& lines);
// "line 1" .. "line n", shown and written by "caller 1" .. "caller n".
std::vector<WallLine> NumberedWall(int n);
void PutWall(const std::vector<WallLine>& lines);  // BOPSLATE.DAT in the current directory
std::vector<WallLine> ReadWall();                  // whole records only
std::string ReadWallBytes();
std::string FileBytes(const std::string& path);    // "" when missing
void PutFileBytes(const std::string& path, const std::string& bytes);
void MakeReadOnly(const std::string& path);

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

// The door's world: drive C is the test's folder, the BBS in C:\BBS, node 1, run as "/N1", the
// clock at noon, one tick per idle pass (no test waits on the real clock).
class DoorTest : public SimTest {
protected:
    void SetUp() override;
    // A fresh machine for the next case of a table, in the same folder, without the wall and
    // the INI file of the case before.
    void NextCase();
    // A 52-line DOOR.SYS: line 1 the port ("COM1:" or "COM0:" for a local call), line 5 the rate,
    // line 10 the caller's name, line 19 the minutes, line 41 the colour codes' colours.
    // (A DOOR.SYS that really ends before line 10 has no minutes either: a time-up case.)
    void PutDoorSys(const std::string& port = "COM1:", const std::string& name = "John Doe",
                    const std::string& minutes = "60", const std::string& colors = "15 7 8");
    std::string DoorSysNow();
    // A remote caller on COM1 with carrier up, played by `steps`.
    void Caller(std::vector<SimCallerStep> steps);

private:
    void Prepare();
};

// The tools' screen after the logo and the title: the logo's image in rows 1 to 12, the title
// in row 2 from column 30 in colour 15, everything else blank on 07h.
ScreenPicture ToolPicture(const std::string& title);
