// bbs_support.h — a BBS node on the simulated PC for the tests: the door's world, and the wall
// file and DOOR.SYS as the tests write and read them.
#pragma once

#include <stdint.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/sim_support.h"

// ---- BOPSLATE.DAT ------------------------------------------------------------------------------
// One wall line as the tests write and read it; room bytes are zero when written.
struct WallLine {
    std::string text, shown, author;
    bool operator==(const WallLine& o) const { return text == o.text && shown == o.shown && author == o.author; }
};
std::ostream& operator<<(std::ostream& out, const WallLine& line);

constexpr size_t WallRecordSize = 117;  // bytes: short strings of room 59, 15 and 40
std::string RecordBytes(const WallLine& line);
std::string WallFileBytes(const std::vector<WallLine>& lines);
// "line 1" .. "line n", shown and written by "caller 1" .. "caller n".
std::vector<WallLine> NumberedWall(int n);
// The four lines a new wall starts with.
extern const std::vector<WallLine> SeedWall;
void PutWall(const std::vector<WallLine>& lines);  // BOPSLATE.DAT in the current directory
std::vector<WallLine> ReadWall();                  // whole records only
std::string ReadWallBytes();

// Another node's doing, run once from inside the program's own wait: at the first keyboard poll
// after `text` shows on the local screen; that poll then gives `key` (0: none). Call it in the
// program's child, before ProgramMain.
void WhenScreenShows(const std::string& text, const std::function<void()>& act, uint16_t key = 0);
void AppendToWall(const WallLine& line);  // as another node's door stores, straight to the file

// ---- What a UTF-8 caller's line carries ------------------------------------------------------------
// CP437 text as UTF-8 by the C library's own converter (iconv's IBM437), an oracle apart from
// the programs' table: bytes from 80h up become their UTF-8 forms, the rest stay as they are.
std::string Cp437AsUtf8(const std::string& cp437);

// ---- DOOR.SYS ------------------------------------------------------------------------------------
// A 52-line DOOR.SYS: line 1 the port ("COM1:", or "COM0:" for a local call), line 5 the rate,
// line 10 the caller's name, line 19 the minutes left, line 41 the colour codes' colours. Every
// other line says which line it is ("field 2"), so that a line read from the wrong place shows.
std::vector<std::string> DoorSysLines(const std::string& port = "COM1:", const std::string& rate = "38400",
                                      const std::string& name = "John Doe", const std::string& minutes = "60",
                                      const std::string& colors = "15 7 8");
// Lines joined with `end` after each: CR LF as a BBS on DOS writes DOOR.SYS, LF as one on Linux.
std::string DropFileText(const std::vector<std::string>& lines, const std::string& end = "\r\n");
// The text with line `line` (from 1) replaced by `value`.
std::string WithDropLine(const std::string& text, int line, const std::string& value);

// ---- The door's world ------------------------------------------------------------------------------
// Drive C is the test's folder, the BBS in C:\BBS (vORTaLiX), node 1 in C:\BBS\NODE1, the
// program run as "/N1", the clock at noon, one tick per idle pass (no test waits on the real
// clock).
class DoorTest : public SimTest {
protected:
    void SetUp() override;
    // A fresh machine for the next case of a table, in the same folder, without the wall and
    // the INI file of the case before.
    void NextCase();
    // The machine's side of the world again, after a SimReset.
    void PrepareNode();
    // DOOR.SYS of node 1 from DoorSysLines (the rate 38400); or any lines, for any node.
    void PutDoorSys(const std::string& port = "COM1:", const std::string& name = "John Doe",
                    const std::string& minutes = "60", const std::string& colors = "15 7 8");
    void PutDoorSysLines(const std::vector<std::string>& lines, int node = 1);
    std::string DoorSysNow(int node = 1);
    // A remote caller on COM1 with carrier up, played by `steps`.
    void Caller(std::vector<SimCallerStep> steps);
};
