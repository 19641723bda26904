// dropfile_test.cpp — DOOR.SYS in memory: reading, line numbers, replacing, writing back, failures.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "doorkit/call.h"
#include "doorkit/dropfile.h"
#include "platform/host/testbench/testbench.h"
#include "tests/support/doorkit_support.h"

namespace {

std::string Str(const ShortString<255>& s) { return std::string(reinterpret_cast<const char*>(s.text), s.length); }
std::string Str79(const ShortString<79>& s) { return std::string(reinterpret_cast<const char*>(s.text), s.length); }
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
        std::string written;  // what WriteDropFile gives back: every line and its CR LF
    };
    const std::vector<Case> cases = {
        {"52 lines", DropFileText(fifty2), DropFileText(fifty2)},
        {"empty file", "", ""},
        {"no final CR LF", "COM1:\r\n38400", "COM1:\r\n38400\r\n"},
        {"Ctrl-Z after line 20", DropFileText(twenty) + "\x1a" "junk\r\nmore\r\n", DropFileText(twenty)},
        {"Ctrl-Z inside a line", "a\r\nbc\x1a" "d\r\n", "a\r\nbc\r\n"},
        {"empty lines keep their place", "a\r\n\r\n\r\nd\r\n", "a\r\n\r\n\r\nd\r\n"},
        {"CR alone ends a line", "a\rb\r", "a\r\nb\r\n"},
        {"LF alone is text", "a\nb\r\n", "a\nb\r\n"},
        {"only the LF right after a CR is dropped", "a\rb\nc\r\n\r\n", "a\r\nb\nc\r\n\r\n"},
        {"a 45-character line is kept whole", long45 + "\r\nafter\r\n", long45 + "\r\nafter\r\n"},
        {"beyond 255 characters is dropped", long300 + "\r\nafter\r\n",
         std::string(255, 'W') + "\r\nafter\r\n"},
        {"CR LF across a block boundary", split, split},
    };
    for (const auto& c : cases) {
        FreeDropFile();
        EXPECT_EQ(RoundTrip(c.file), c.written) << c.name;
    }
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
    // list must still end at the last line, so appending goes after it.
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
    want.push_back("appended");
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

    // An error on the third read (open, read, read, ...): the lines of the first block stay.
    std::vector<std::string> lines = Numbered(40);  // about 300 bytes: three blocks
    WriteHostFile(HostDropFile, DropFileText(lines));
    SimFailFileOperation(3, SimFault::Error, 5);
    EXPECT_FALSE(ReadDropFile());
    EXPECT_EQ(Str(DropLine(1)), "line 1");
    EXPECT_EQ(Str(DropLine(15)), "line 15");
    EXPECT_EQ(Str(DropLine(16)), "");  // cut off by the error: not a line
    EXPECT_EQ(Str(DropLine(40)), "");
    FreeDropFile();

    // Everything read but the close fails.
    WriteHostFile(HostDropFile, "a\r\nb\r\n");
    SimFailFileOperation(4, SimFault::Error, 6);  // open, read, read (end), close
    EXPECT_FALSE(ReadDropFile());
    EXPECT_EQ(Str(DropLine(2)), "b");
}

TEST_F(DropFileTest, WriteFailures) {
    WriteHostFile(HostDropFile, DropFileText(Numbered(52)));
    ASSERT_TRUE(ReadDropFile());
    struct Case {
        const char* name;
        uint32_t nth;
        SimFault kind;
    };
    for (const Case& c : std::vector<Case>{{"create", 1, SimFault::Error},
                                           {"first write", 2, SimFault::Error},
                                           {"a later write", 4, SimFault::Error},
                                           {"a short write", 3, SimFault::ShortWrite},
                                           {"close", 0, SimFault::Error}}) {
        uint32_t nth = c.nth;
        if (nth == 0) {  // the close comes after every block of the file
            uint32_t before = SimFileOperations();
            ASSERT_TRUE(WriteDropFile());
            nth = SimFileOperations() - before;
        }
        SimFailFileOperation(nth, c.kind, 29);
        EXPECT_FALSE(WriteDropFile()) << c.name;
    }

    chmod(HostDropFile, 0444);  // read-only, also for root in the simulated DOS
    EXPECT_FALSE(WriteDropFile());
    EXPECT_EQ(ReadHostFile(HostDropFile), DropFileText(Numbered(52)));
}

TEST_F(DropFileTest, OutOfMemoryEndsWith203) {
    WriteHostFile(HostDropFile, DropFileText(Numbered(5)));
    SimFailAllocation(3);
    int code = SimRun([] { ReadDropFile(); });
    EXPECT_EQ(code, 203);
    EXPECT_NE(ScreenRowTrimmed(1).find("Runtime error 203 at "), std::string::npos) << ScreenRowTrimmed(1);
}

}  // namespace
