// tool_support.h — the sysop tools' fixture: a run of the tool linked into the test.
#pragma once

#include <string>
#include <vector>

#include "tests/support/door_support.h"

// A sysop tool (the ProgramMain linked into the test) run in the test's folder.
class ToolTest : public SimTest {
protected:
    // Runs the tool in a child with these arguments; its exit code. The console's colour as the
    // tool leaves it for DOS is noted on the way out (EndColor).
    int Run(const std::vector<std::string>& args = {});
    int EndColor() const;
    void ExpectScreen(const ScreenPicture& expected, int column, int row);  // cells and cursor
    void Again() { SimReset(); }  // a fresh machine for the next run, the files kept
};
