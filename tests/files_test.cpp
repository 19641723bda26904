// files_test.cpp — the file-failure rule: every failed operation ends with its number on screen.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <functional>
#include <string>

#include "console/console.h"
#include "console/files.h"
#include "platform/host/testbench/testbench.h"
#include "platform/platform.h"
#include "tests/support/sim_support.h"

namespace {

// Runs the file helpers and the memory helper on the simulated machine and checks how each ends. A
// table drives the failures: each case prepares files and faults, runs one failing operation
// inside SimRun, and compares the exit code and the message on screen with the expected number. A
// second test takes one file through create, write, seek, truncate and read, where nothing may end
// the program.
class FilesTest : public SimTest {
  protected:
    void SetUp() override {
        SimTest::SetUp();
        ConsoleStart();
    }
};

// The act labels its preparatory calls "X" and the call under test "WHERE", so the message also
// proves which call failed.
struct FailureCase {
    const char* name;
    // Runs before SimRun, so a fault armed here counts the act's very first file operation as
    // number 1.
    std::function<void()> arrange;  // files on disk, faults armed
    std::function<void()> act;      // the operation that fails
    int code;
};

TEST_F(FilesTest, FailuresEndTheProgramWithTheirNumber) {
    const FailureCase cases[] = {
        {"open of a missing file", [] {}, [] { FileOpen("NOFILE.DAT", OpenRead, "WHERE"); }, 2},
        {"open in a missing directory", [] {}, [] { FileOpen("NODIR\\X.DAT", OpenRead, "WHERE"); }, 3},
        {"open of a read-only file for writing",
         [] {
             WriteHostFile("LOCKED.DAT", "abc");
             // The act asks for the name in lower case: code 5 rather than 2 shows that the file
             // was found and then refused.
             chmod("LOCKED.DAT", 0444);
         },
         [] { FileOpen("locked.dat", OpenReadWrite, "WHERE"); }, 5},
        {"create refused", [] { SimFailFileOperation(1, SimFault::Error, 5); },
         [] { FileCreate("NEW.DAT", "WHERE"); }, 5},
        {"read past the end", [] { WriteHostFile("SHORT.DAT", "abc"); },
         [] {
             char buffer[10];
             FileRead(FileOpen("SHORT.DAT", OpenRead, "X"), buffer, sizeof buffer, "WHERE");
         },
         100},
        {"read cut short", [] { WriteHostFile("LONG.DAT", std::string(50, 'x')); },
         [] {
             uint16_t h = FileOpen("LONG.DAT", OpenRead, "X");
             // Armed after the open, so that operation 1 is the read. The file holds 50 bytes, so
             // only the fault can make a read of 20 fall short.
             SimFailFileOperation(1, SimFault::ShortRead);
             char buffer[20];
             FileRead(h, buffer, sizeof buffer, "WHERE");
         },
         100},
        {"read error", [] { WriteHostFile("LONG.DAT", std::string(50, 'x')); },
         [] {
             uint16_t h = FileOpen("LONG.DAT", OpenRead, "X");
             SimFailFileOperation(1, SimFault::Error, 30);
             char buffer[20];
             // FileReadSome accepts a short count, but an error still ends the program with the
             // error's own number.
             FileReadSome(h, buffer, sizeof buffer, "WHERE");
         },
         30},
        {"write cut short (disk full)", [] {},
         [] {
             uint16_t h = FileCreate("OUT.DAT", "X");
             SimFailFileOperation(1, SimFault::ShortWrite);
             FileWrite(h, "0123456789", 10, "WHERE");
         },
         101},
        {"write error", [] {},
         [] {
             uint16_t h = FileCreate("OUT.DAT", "X");
             SimFailFileOperation(1, SimFault::Error, 29);
             FileWrite(h, "0123456789", 10, "WHERE");
         },
         29},
        {"seek error", [] { WriteHostFile("LONG.DAT", "abc"); },
         [] {
             uint16_t h = FileOpen("LONG.DAT", OpenRead, "X");
             SimFailFileOperation(1, SimFault::Error, 25);
             FileSeek(h, 2, "WHERE");
         },
         25},
        {"size error", [] { WriteHostFile("LONG.DAT", "abc"); },
         [] {
             uint16_t h = FileOpen("LONG.DAT", OpenRead, "X");
             SimFailFileOperation(1, SimFault::Error, 6);
             FileSize(h, "WHERE");
         },
         6},
        {"truncate of a file opened for reading", [] { WriteHostFile("LONG.DAT", "abc"); },
         [] {
             uint16_t h = FileOpen("LONG.DAT", OpenRead, "X");
             // No fault is armed: the refusal comes from the handle's read-only mode.
             FileTruncate(h, "WHERE");
         },
         5},
        {"close of a bad handle", [] {}, [] { FileClose(77, "WHERE"); }, 6},
        {"out of memory", [] { SimFailAllocation(1); }, [] { MemoryOrFail(100, "WHERE"); }, 203},
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case ends its simulated program, so the next needs a fresh machine and console.
        SimReset();
        ConsoleStart();
        // Puts the message at the start of row 7, where the checks below look for it.
        MoveCursor(1, 7);
        c.arrange();
        int code = SimRun([&] {
            c.act();
            // Reached only if the act returns instead of ending the program.
            ADD_FAILURE() << "the operation did not end the program";
        });
        EXPECT_EQ(code, c.code);
        std::string message = "Runtime error " + std::to_string(c.code) + " at WHERE.";
        // One character more than the message is compared, so extra text after the full stop
        // fails: for code 2, 25 characters plus a blank.
        EXPECT_EQ(SimScreenRow(7).substr(0, message.size() + 1), message + " ");
        EXPECT_EQ(SimCursorRow(), 8);  // the message ends with a line end
        EXPECT_EQ(SimCursorColumn(), 1);
        // Undoes the read-only case's 0444; where the file does not exist the call fails, and its
        // result is ignored.
        chmod("LOCKED.DAT", 0644);
    }
}

TEST_F(FilesTest, OperationsThatSucceedReturnTheirResults) {
    int code = SimRun([] {
        uint16_t h = FileCreate("WALL.DAT", "create");
        FileWrite(h, "0123456789", 10, "write");
        EXPECT_EQ(FileSize(h, "size"), 10u);
        EXPECT_EQ(FileSeek(h, 4, "seek"), 4u);
        // Cuts at the current position, 4, leaving "0123"; reading 3 bytes from offset 1 then
        // gives "123" and stops exactly at the end.
        FileTruncate(h, "truncate");
        EXPECT_EQ(FileSize(h, "size"), 4u);
        EXPECT_EQ(FileSeek(h, 1, "seek"), 1u);
        char buffer[8] = {};
        FileRead(h, buffer, 3, "read");
        EXPECT_EQ(std::string(buffer, 3), "123");
        EXPECT_EQ(FileReadSome(h, buffer, 8, "read"), 0u);  // at the end: short, not fatal
        FileClose(h, "close");
        void* block = MemoryOrFail(64, "memory");
        EXPECT_NE(block, nullptr);
        FreeMemory(block);
    });
    EXPECT_EQ(code, 0);
}

}  // namespace
