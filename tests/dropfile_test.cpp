// dropfile_test.cpp — DOOR.SYS in memory: reading, line numbers, replacing, writing back, failures.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "doorkit/call.h"
#include "doorkit/dropfile.h"
#include "platform/host/devices/devices.h"
#include "platform/host/testbench/testbench.h"
#include "tests/support/doorkit_support.h"

namespace {

std::string Str(const ShortString<255>& s) { return std::string(reinterpret_cast<const char*>(s.text), s.length); }
std::string Str79(TextView s) { return std::string(reinterpret_cast<const char*>(s.text), s.length); }
TextView View(const std::string& s) {
    return TextView(reinterpret_cast<const uint8_t*>(s.data()), static_cast<uint8_t>(s.size()));
}

// The BBS's node folder in the test's temp dir, in lower case as a Linux BBS would make it:
// BbsPath is empty, so the door asks DOS for NODE1\DOOR.SYS.
const char* const HostDropFile = "node1/door.sys";

class DropFileTest : public DoorkitTest {
protected:
    void SetUp() override {
        DoorkitTest::SetUp();
        MakeHostDirs("node1");
    }
    // Read `bytes` as DOOR.SYS, write the list straight back, and return what was written.
    std::string RoundTrip(const std::string& bytes) {
        WriteHostFile(HostDropFile, bytes);
        EXPECT_TRUE(ReadDropFile());
        EXPECT_TRUE(WriteDropFile());
        return ReadHostFile(HostDropFile);
    }
};

std::vector<std::string> Numbered(int count) {
    std::vector<std::string> lines;
    for (int i = 1; i <= count; ++i) lines.push_back("line " + std::to_string(i));
    return lines;
}

TEST_F(DropFileTest, ReadingTable) {
    const std::string long45 = std::string(45, 'L');
    const std::string long300 = std::string(300, 'W');
    std::vector<std::string> fifty2 = Numbered(52);
    std::vector<std::string> twenty = Numbered(20);
    // A CR LF split across the 128-byte blocks the file is read in.
    const std::string split = std::string(127, 's') + "\r\nnext\r\n";
    struct Case {
        const char* name;
        std::string file;
        std::vector<std::string> lines;  // as DropLine gives them
    };
    const std::vector<Case> cases = {
        {"52 lines", DropFileText(fifty2), fifty2},
        {"empty file", "", {}},
        {"no final CR LF", "COM1:\r\n38400", {"COM1:", "38400"}},
        {"Ctrl-Z after line 20", DropFileText(twenty) + "\x1a" "junk\r\nmore\r\n", twenty},
        {"Ctrl-Z inside a line", "a\r\nbc\x1a" "d\r\n", {"a", "bc"}},
        {"Ctrl-Z at the start", "\x1a" "a\r\n", {}},
        {"empty lines keep their place", "a\r\n\r\n\r\nd\r\n", {"a", "", "", "d"}},
        {"CR alone ends a line", "a\rb\r", {"a", "b"}},
        {"LF alone is text where a CR is", "a\nb\r\n", {"a\nb"}},
        {"only the LF right after a CR is dropped", "a\rb\nc\r\n\r\n", {"a", "b\nc", ""}},
        // A Linux tool's file, with no CR at all: each LF ends a line.
        {"LF ends lines without any CR", "COM1:\n38400\n\nlast", {"COM1:", "38400", "", "last"}},
        {"a CR after the Ctrl-Z does not count", "a\nb\n\x1a\r\n", {"a", "b"}},
        {"a 45-character line is held to 40", long45 + "\r\nafter\r\n", {std::string(40, 'L'), "after"}},
        {"a 300-character line is one line", long300 + "\r\nafter\r\n", {std::string(40, 'W'), "after"}},
        {"CR LF across a block boundary", split, {std::string(40, 's'), "next"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FreeDropFile();
        WriteHostFile(HostDropFile, c.file);
        ASSERT_TRUE(ReadDropFile());
        for (size_t i = 0; i < c.lines.size(); ++i) EXPECT_EQ(Str(DropLine(static_cast<uint8_t>(i + 1))), c.lines[i]);
        EXPECT_EQ(Str(DropLine(static_cast<uint8_t>(c.lines.size() + 1))), "");
        // Written back unchanged, every byte comes back, whatever the list holds of it.
        EXPECT_TRUE(WriteDropFile());
        EXPECT_EQ(ReadHostFile(HostDropFile), c.file);
    }
}

// The rewrite at the end of a call: line 19 replaced, everything else byte for byte.
TEST_F(DropFileTest, RewriteReplacesOnlyTheChangedLine) {
    auto with19 = [](std::vector<std::string> lines, const std::string& minutes) {
        lines[18] = minutes;
        return lines;
    };
    auto joined = [](const std::vector<std::string>& lines, const std::string& end) {
        std::string text;
        for (const auto& line : lines) text += line + end;
        return text;
    };
    std::vector<std::string> lines = Numbered(52);
    std::vector<std::string> longLines = lines;
    for (auto& line : longLines) line += std::string(250, '.');  // 300 lines of this are 77 KB
    const std::string tail("\x1a" "BBS notes\r\n\x00\xff", 14);
    struct Case {
        const char* name;
        std::string file, want;
    };
    const std::vector<Case> cases = {
        {"CR LF", DropFileText(lines), DropFileText(with19(lines, "12"))},
        {"LF only, as Linux tools write", joined(lines, "\n"), joined(with19(lines, "12"), "\n")},
        {"CR only", joined(lines, "\r"), joined(with19(lines, "12"), "\r")},
        {"long lines", DropFileText(longLines), DropFileText(with19(longLines, "12"))},
        {"Ctrl-Z at line 21", DropFileText(Numbered(20)) + tail, DropFileText(with19(Numbered(20), "12")) + tail},
        {"Ctrl-Z after line 52", DropFileText(lines) + tail, DropFileText(with19(lines, "12")) + tail},
        {"line 19 last, without its end", DropFileText(Numbered(18)) + "line 19",
         DropFileText(Numbered(18)) + "12"},
        {"line 19 empty", DropFileText(with19(lines, "")), DropFileText(with19(lines, "12"))},
        {"fewer than 19 lines", DropFileText(Numbered(10)), DropFileText(Numbered(10))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FreeDropFile();
        WriteHostFile(HostDropFile, c.file);
        ASSERT_TRUE(ReadDropFile());
        SetDropLine(19, TextView("12"));
        ASSERT_TRUE(WriteDropFile());
        EXPECT_EQ(ReadHostFile(HostDropFile), c.want);
        EXPECT_EQ(ReadHostFile("node1/DOOR.TMP"), "") << "the new file was left behind";
    }
}

// The list holds 255 lines of 40 characters at most, whatever the file: a drop file of 300
// lines of 300 characters needs no more memory than that, and comes back whole.
TEST_F(DropFileTest, MemoryDoesNotGrowWithTheFile) {
    std::vector<std::string> lines = Numbered(300);
    for (auto& line : lines) line += std::string(295, '-');
    WriteHostFile(HostDropFile, DropFileText(lines));
    uint32_t before = SimAllocations();
    ASSERT_TRUE(ReadDropFile());
    EXPECT_EQ(SimAllocations() - before, 255u);
    EXPECT_EQ(Str(DropLine(255)), "line 255" + std::string(32, '-'));
    SetDropLine(19, TextView("7"));
    ASSERT_TRUE(WriteDropFile());
    lines[18] = "7";
    EXPECT_EQ(ReadHostFile(HostDropFile), DropFileText(lines));
}

TEST_F(DropFileTest, DropLineNumbersAndTheFortyCharacterView) {
    std::vector<std::string> lines = Numbered(52);
    lines[9] = "JOHN Q. SYSOP";
    lines[10] = std::string(45, 'x');
    lines[13] = "";
    WriteHostFile(HostDropFile, DropFileText(lines));
    ASSERT_TRUE(ReadDropFile());
    EXPECT_EQ(Str(DropLine(1)), "line 1");
    EXPECT_EQ(Str(DropLine(10)), "JOHN Q. SYSOP");
    EXPECT_EQ(Str(DropLine(11)), std::string(40, 'x'));
    EXPECT_EQ(Str(DropLine(12)), "line 12");  // the long line took no extra number
    EXPECT_EQ(Str(DropLine(14)), "");
    EXPECT_EQ(Str(DropLine(15)), "line 15");
    EXPECT_EQ(Str(DropLine(52)), "line 52");
    EXPECT_EQ(Str(DropLine(53)), "");
    EXPECT_EQ(Str(DropLine(0)), "");
    EXPECT_EQ(Str(DropLine(255)), "");
}

TEST_F(DropFileTest, EmptyFileGivesAnEmptyList) {
    WriteHostFile(HostDropFile, "");
    ASSERT_TRUE(ReadDropFile());
    EXPECT_EQ(DropFile.first, nullptr);
    EXPECT_EQ(DropFile.last, nullptr);
    EXPECT_EQ(Str(DropLine(1)), "");
}

TEST_F(DropFileTest, SetDropLineReplacesButNeverAdds) {
    WriteHostFile(HostDropFile, DropFileText(Numbered(10)));
    ASSERT_TRUE(ReadDropFile());
    SetDropLine(19, TextView("12"));
    SetDropLine(11, TextView("12"));
    SetDropLine(0, TextView("zero"));
    ASSERT_TRUE(WriteDropFile());
    EXPECT_EQ(ReadHostFile(HostDropFile), DropFileText(Numbered(10)));

    // Shorter, longer (a new block for the line) at the first, a middle and the last line; the
    // list must still end at the last line, so appending goes after it. The rewrite puts the
    // changed lines in their place; a line appended to the list was never in the file.
    const std::string longer(200, 'n');
    SetDropLine(1, TextView("1"));
    SetDropLine(5, View(longer));
    SetDropLine(10, View(longer + "!"));
    SetDropLine(1, View(longer));
    AppendDropLine(TextView("appended"));
    std::vector<std::string> want = Numbered(10);
    want[0] = longer;
    want[4] = longer;
    want[9] = longer + "!";
    ASSERT_TRUE(WriteDropFile());
    EXPECT_EQ(ReadHostFile(HostDropFile), DropFileText(want));
    EXPECT_EQ(Str(DropLine(10)), std::string(40, 'n'));
    EXPECT_EQ(Str(DropLine(11)), "appended");
}

TEST_F(DropFileTest, FreeEmptiesTheListAndAppendStartsAgain) {
    FreeDropFile();  // on an empty list: nothing
    AppendDropLine(TextView("one"));
    AppendDropLine(TextView(""));
    AppendDropLine(TextView("three"));
    EXPECT_EQ(Str(DropLine(3)), "three");
    FreeDropFile();
    EXPECT_EQ(DropFile.first, nullptr);
    EXPECT_EQ(DropFile.last, nullptr);
    EXPECT_EQ(Str(DropLine(1)), "");
    AppendDropLine(TextView("again"));
    EXPECT_EQ(Str(DropLine(1)), "again");
    EXPECT_EQ(DropFile.first, DropFile.last);
}

TEST_F(DropFileTest, PathIsComposedFromTheCallState) {
    struct Case {
        const char* bbsPath;
        const char* node;
        const char* want;
    };
    for (const Case& c : std::vector<Case>{{"C:\\", "12", "C:\\NODE12\\DOOR.SYS"},
                                           {"C:\\BBS\\", "2", "C:\\BBS\\NODE2\\DOOR.SYS"},
                                           {"D:", "1", "D:NODE1\\DOOR.SYS"},
                                           {"", "999", "NODE999\\DOOR.SYS"}}) {
        CallState.BbsPath.Assign(TextView(c.bbsPath));
        CallState.NodeNumber.Assign(TextView(c.node));
        EXPECT_EQ(Str79(DropFilePath()), c.want);
    }
    CallState.BbsPath.Assign(View(std::string(63, 'P')));
    CallState.NodeNumber.Assign(TextView("999"));
    EXPECT_EQ(DropFilePath().Length(), 79);  // the longest path fits whole
}

TEST_F(DropFileTest, ReadFailures) {
    // No file: false, and the list stays empty.
    EXPECT_FALSE(ReadDropFile());
    EXPECT_EQ(DropFile.first, nullptr);

    // An error on the third read of the lines (the search for a DOOR.TMP left over, open, the
    // search for a CR, the seek back, read, read, ...): the lines within the first two blocks stay.
    std::vector<std::string> lines = Numbered(40);  // about 300 bytes: three blocks
    WriteHostFile(HostDropFile, DropFileText(lines));
    SimFailFileOperation(7, SimFault::Error, 5);
    EXPECT_FALSE(ReadDropFile());
    EXPECT_EQ(Str(DropLine(1)), "line 1");
    EXPECT_EQ(Str(DropLine(29)), "line 29");  // bytes 244 to 252
    EXPECT_EQ(Str(DropLine(30)), "");  // cut off by the error: not a line
    EXPECT_EQ(Str(DropLine(40)), "");
    FreeDropFile();

    // The search for a CR fails: nothing is read.
    SimFailFileOperation(3, SimFault::Error, 30);
    EXPECT_FALSE(ReadDropFile());
    EXPECT_EQ(DropFile.first, nullptr);

    // Everything read but the close fails.
    WriteHostFile(HostDropFile, "a\r\nb\r\n");
    SimFailFileOperation(7, SimFault::Error, 6);  // search, open, search, seek, read, read (end), close
    EXPECT_FALSE(ReadDropFile());
    EXPECT_EQ(Str(DropLine(2)), "b");
}

// A rewrite that fails at any step, a disk full or a file-size limit halfway included, leaves
// DOOR.SYS exactly as the BBS wrote it and no new file behind.
TEST_F(DropFileTest, WriteFailuresLeaveTheDropFileAsItWas) {
    const std::string original = DropFileText(Numbered(52));
    WriteHostFile(HostDropFile, original);
    ASSERT_TRUE(ReadDropFile());
    SetDropLine(19, TextView("12"));
    uint32_t before = SimFileOperations();
    ASSERT_TRUE(WriteDropFile());
    const uint32_t steps = SimFileOperations() - before;  // open, search, ..., delete, rename
    const std::string rewritten = ReadHostFile(HostDropFile);
    for (SimFault kind : {SimFault::Error, SimFault::ShortWrite, SimFault::ShortRead}) {
        for (uint32_t nth = 1; nth < steps; ++nth) {  // the rename, the last step, comes below
            SCOPED_TRACE(std::to_string(static_cast<int>(kind)) + " at " + std::to_string(nth));
            WriteHostFile(HostDropFile, original);
            SimFailFileOperation(nth, kind, 29);
            bool ok = WriteDropFile();
            std::string now = ReadHostFile(HostDropFile);
            if (ok) {
                EXPECT_EQ(now, rewritten);  // a short fault that found no transfer left to cut
            } else {
                EXPECT_EQ(now, original);
            }
            EXPECT_EQ(ReadHostFile("node1/DOOR.TMP"), "");
            SimFailFileOperation(1000000, SimFault::Error, 29);  // disarm what did not fire
        }
    }

    WriteHostFile(HostDropFile, original);
    chmod(HostDropFile, 0444);  // read-only, also for root in the simulated DOS: no delete
    EXPECT_FALSE(WriteDropFile());
    EXPECT_EQ(ReadHostFile(HostDropFile), original);
    EXPECT_EQ(ReadHostFile("node1/DOOR.TMP"), "");
}

// The BBS's own spelling of the name stays: a Linux BBS that wrote door.sys finds door.sys.
TEST_F(DropFileTest, RewriteKeepsTheNameAsTheDirectoryHasIt) {
    WriteHostFile(HostDropFile, DropFileText(Numbered(20)));
    ASSERT_TRUE(ReadDropFile());
    SetDropLine(19, TextView("5"));
    ASSERT_TRUE(WriteDropFile());
    std::vector<std::string> want = Numbered(20);
    want[18] = "5";
    EXPECT_EQ(ReadHostFile(HostDropFile), DropFileText(want));
    EXPECT_EQ(ReadHostFile("node1/DOOR.SYS"), "");
}

// DOOR.SYS as the node folder has it now: the BBS's door.sys, or DOOR.SYS as the door named it
// when it finished an earlier rewrite on DOS (where case does not matter).
std::string NodeDropFile() {
    std::string lower = ReadHostFile(HostDropFile);
    return lower.empty() ? ReadHostFile("node1/DOOR.SYS") : lower;
}

void RemoveDropFiles() {
    for (const char* name : {HostDropFile, "node1/DOOR.SYS", "node1/DOOR.TMP"}) unlink(name);
}

// A kill before any step of the rewrite, on both machines: where the rename replaces, DOOR.SYS
// is always whole, old or new; on DOS (delete, then rename) a kill between the two leaves the
// whole new file as DOOR.TMP, and the next call's read puts it in place. Either way the next
// call finds a whole DOOR.SYS and no DOOR.TMP.
TEST_F(DropFileTest, AKillAtAnyStepOfTheRewriteLeavesAWholeDropFile) {
    const std::string original = DropFileText(Numbered(52));
    std::vector<std::string> changed = Numbered(52);
    changed[18] = "12";
    const std::string rewritten = DropFileText(changed);
    for (bool replacing : {true, false}) {
        SCOPED_TRACE(replacing ? "a machine that replaces" : "DOS");
        auto rewrite = [replacing](uint32_t killAt) {
            return SimRunForked([replacing, killAt] {
                SimSetReplacing(replacing);
                ReadDropFile();
                SetDropLine(19, TextView("12"));
                if (killAt) SimSignalAtFileOperation(killAt, SIGKILL);
                WriteDropFile();
            });
        };
        WriteHostFile(HostDropFile, original);
        uint32_t before = SimFileOperations();
        ASSERT_EQ(rewrite(0), 0);
        const uint32_t steps = SimFileOperations() - before;
        std::string ends;
        for (uint32_t nth = 1; nth <= steps + 1; ++nth) {
            SCOPED_TRACE("SIGKILL before operation " + std::to_string(nth));
            RemoveDropFiles();
            WriteHostFile(HostDropFile, original);
            int code = rewrite(nth);
            const std::string now = ReadHostFile(HostDropFile), aside = ReadHostFile("node1/DOOR.TMP");
            bool whole = now == original || now == rewritten;
            ends += now == original ? 'o' : now == rewritten ? 'n' : aside == rewritten ? 't' : 'X';
            if (replacing) { EXPECT_TRUE(whole) << "DOOR.SYS of " << now.size() << " bytes"; }
            EXPECT_TRUE(code == 0 || code == -SIGKILL) << code;
            SimSignalAtFileOperation(1000000, 0);  // disarm a kill the child did not reach
            SimSetReplacing(replacing);
            FreeDropFile();
            EXPECT_TRUE(ReadDropFile()) << "the next call";
            const std::string next = NodeDropFile();
            EXPECT_TRUE(next == original || next == rewritten) << "DOOR.SYS of " << next.size() << " bytes";
            EXPECT_EQ(Str(DropLine(19)), next == rewritten ? "12" : "line 19");
            EXPECT_EQ(ReadHostFile("node1/DOOR.TMP"), "");
            FreeDropFile();
        }
        EXPECT_EQ(ends.find('X'), std::string::npos) << ends;
        EXPECT_EQ(ends.back(), 'n') << ends;
        std::cout << "[ kills    ] " << (replacing ? "replace" : "DOS    ") << " SIGKILL before each of " << steps
                  << " steps: " << ends << "\n";
    }
}

// A BBS's SIGTERM at hang-up, before any step of the rewrite: the rewrite runs to its end
// first (the signal waits for it), so DOOR.SYS is the new one and nothing is left beside it.
TEST_F(DropFileTest, ATerminationSignalWaitsForTheWholeRewrite) {
    const std::string original = DropFileText(Numbered(52));
    std::vector<std::string> changed = Numbered(52);
    changed[18] = "12";
    for (bool replacing : {true, false}) {
        SCOPED_TRACE(replacing ? "a machine that replaces" : "DOS");
        SimSetReplacing(replacing);
        WriteHostFile(HostDropFile, original);
        ASSERT_TRUE(ReadDropFile());
        uint32_t before = SimFileOperations();
        ASSERT_TRUE(WriteDropFile());
        const uint32_t steps = SimFileOperations() - before;
        FreeDropFile();
        for (uint32_t nth = 1; nth <= steps; ++nth) {
            SCOPED_TRACE("SIGTERM before operation " + std::to_string(nth));
            RemoveDropFiles();
            WriteHostFile(HostDropFile, original);
            int code = SimRunForked([replacing, nth] {
                HoldTerminationWhileStoring();  // as the host start-up does
                SimSetReplacing(replacing);
                ReadDropFile();
                SetDropLine(19, TextView("12"));
                SimSignalAtFileOperation(nth, SIGTERM);
                WriteDropFile();
                SimSignalAtFileOperation(1000000, 0);
            });
            SimSignalAtFileOperation(1000000, 0);
            EXPECT_EQ(code, -SIGTERM);
            EXPECT_EQ(NodeDropFile(), DropFileText(changed));
            EXPECT_EQ(ReadHostFile("node1/DOOR.TMP"), "");
        }
    }
}

// What an unfinished rewrite can leave, and what the next read makes of it.
TEST_F(DropFileTest, TheNextReadFinishesAnUnfinishedRewrite) {
    struct Case {
        const char* name;
        const char* doorSys;  // nullptr: missing
        const char* doorTmp;
        const char* doorSysAfter;
        bool read;
    };
    for (const Case& c : {Case{"a leftover beside DOOR.SYS", "old\r\n", "new\r\n", "old\r\n", true},
                          Case{"caught between delete and rename", nullptr, "new\r\n", "new\r\n", true},
                          Case{"cut off while written, DOOR.SYS gone", nullptr, "", nullptr, false},
                          Case{"nothing left over", "old\r\n", nullptr, "old\r\n", true}}) {
        SCOPED_TRACE(c.name);
        RemoveDropFiles();
        if (c.doorSys) WriteHostFile(HostDropFile, c.doorSys);
        if (c.doorTmp) WriteHostFile("node1/DOOR.TMP", c.doorTmp);
        EXPECT_EQ(ReadDropFile(), c.read);
        struct stat info;
        EXPECT_NE(stat("node1/DOOR.TMP", &info), 0) << "DOOR.TMP stays";
        if (c.doorSysAfter) {
            EXPECT_EQ(NodeDropFile(), c.doorSysAfter);
        } else {
            EXPECT_EQ(NodeDropFile(), "");
        }
        FreeDropFile();
    }
}

// A DOOR.TMP planted in the node folder as a link is removed, never written through; a
// DOOR.SYS that is a link to the BBS's own file is rewritten there, and the link stays.
TEST_F(DropFileTest, LinksInTheNodeFolderNeverRedirectTheRewrite) {
    MakeHostDirs("bbsdata");
    for (bool replacing : {true, false}) {
        SCOPED_TRACE(replacing ? "a machine that replaces" : "DOS");
        SimSetReplacing(replacing);
        unlink(HostDropFile);
        WriteHostFile(HostDropFile, DropFileText(Numbered(20)));
        WriteHostFile("victim.txt", "precious");
        ASSERT_EQ(symlink("../victim.txt", "node1/DOOR.TMP"), 0);
        ASSERT_TRUE(ReadDropFile());
        SetDropLine(19, TextView("7"));
        EXPECT_TRUE(WriteDropFile());
        EXPECT_EQ(ReadHostFile("victim.txt"), "precious");
        struct stat info;
        ASSERT_EQ(lstat(HostDropFile, &info), 0);
        EXPECT_TRUE(S_ISREG(info.st_mode)) << "DOOR.SYS became a link";
        EXPECT_NE(lstat("node1/DOOR.TMP", &info), 0);
        FreeDropFile();
    }
    SimSetReplacing(true);
    unlink(HostDropFile);
    WriteHostFile("bbsdata/door.sys", DropFileText(Numbered(20)));
    chmod("bbsdata/door.sys", 0660);
    ASSERT_EQ(symlink("../bbsdata/door.sys", HostDropFile), 0);
    ASSERT_TRUE(ReadDropFile());
    SetDropLine(19, TextView("7"));
    ASSERT_TRUE(WriteDropFile());
    std::vector<std::string> want = Numbered(20);
    want[18] = "7";
    EXPECT_EQ(ReadHostFile("bbsdata/door.sys"), DropFileText(want)) << "the BBS's own file has the minutes";
    struct stat info;
    ASSERT_EQ(lstat(HostDropFile, &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode));
    ASSERT_EQ(stat("bbsdata/door.sys", &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0660u) << "no wider than the BBS made it";
}

TEST_F(DropFileTest, OutOfMemoryEndsWith203) {
    WriteHostFile(HostDropFile, DropFileText(Numbered(5)));
    SimFailAllocation(3);
    int code = SimRun([] { ReadDropFile(); });
    EXPECT_EQ(code, 203);
    EXPECT_NE(ScreenRowTrimmed(1).find("Runtime error 203 at "), std::string::npos) << ScreenRowTrimmed(1);
}

}  // namespace
