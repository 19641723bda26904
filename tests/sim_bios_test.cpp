// sim_bios_test.cpp — the simulated PC's BIOS: the state after reset, the tick clock and time
// of day, text video, the keyboard queue and Ctrl-Break, the speaker and the probes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/host/testbench/testbench.h"
#include "platform/pcports.h"
#include "tests/support/sim_support.h"

namespace {

using SimBiosTest = SimTest;

// The screen, vector 0x0C and the video mode are spoiled first, so the checks below pass only if
// SimReset() itself puts them right.
TEST_F(SimBiosTest, ResetLeavesAPcAsDosClsDoes) {
    FarWrite16(ColorTextSegment, 0, 0x4F58);
    SetVector(0x0C, FarAddress{0x1234, 0x5678});
    VideoSetMode(1);
    SimReset();
    EXPECT_EQ(VideoGetMode(), 3);
    EXPECT_EQ(FarRead16(BiosDataSegment, BdaColumns), 80);
    EXPECT_EQ(SimCursorColumn(), 1);
    EXPECT_EQ(SimCursorRow(), 1);
    // SimScreenRow() and SimCellAttr() count rows and columns from 1, while VideoWriteCell() and
    // VideoSetCursor() count from 0.
    for (uint8_t row = 1; row <= 25; ++row) {
        EXPECT_EQ(SimScreenRow(row), std::string(80, ' '));
        for (uint8_t column = 1; column <= 80; ++column) ASSERT_EQ(SimCellAttr(column, row), 0x07);
    }
    // Vectors 08h to 0Fh serve IRQ 0 to 7, so the loop also covers the 0x0C spoiled above; segment
    // F000h is where a PC's BIOS lies.
    for (uint8_t v = 0x08; v <= 0x0F; ++v) EXPECT_EQ(SimVector(v).segment, 0xF000) << int(v);
    // A set bit in the mask shuts its IRQ off: 0x18 is bits 3 and 4, and the timer is bit 0.
    EXPECT_EQ(SimPicMaskValue() & 0x18, 0x18) << "IRQ 3 and 4 masked";
    EXPECT_EQ(SimPicMaskValue() & 0x01, 0) << "the timer is not";
    EXPECT_TRUE(SimInterruptsEnabled());
    EXPECT_EQ(FarRead16(BiosDataSegment, 0x00), Com1Base) << "COM1's base in the BIOS data area";
    EXPECT_EQ(DosMajorVersion(), 5);
    EXPECT_EQ(DesqviewProbe(), 0xFF);
    EXPECT_NE(WindowsProbe(), 0);
}

TEST_F(SimBiosTest, TimeOfDayFollowsTheTicks) {
    struct Case {
        uint8_t hour, minute;
    } cases[] = {{0, 0}, {0, 1}, {9, 30}, {12, 0}, {23, 59}};
    SimSetIdleTicks(1);
    // The minute must survive the trip through ticks. A minute is about 1092.39 ticks, so 0:01
    // stored as 1092 would be 59.98 seconds and could read back as 0:00.
    for (const Case& c : cases) {
        SimSetTimeOfDay(c.hour, c.minute);
        // 99 is neither an hour nor a minute, so a DosTime() that stores nothing cannot pass.
        uint8_t hour = 99, minute = 99;
        DosTime(&hour, &minute);
        EXPECT_EQ(hour, c.hour);
        EXPECT_EQ(minute, c.minute);
    }
    SimSetTicks(TicksPerDay / 2);  // 786520 ticks: noon
    uint8_t hour, minute;
    DosTime(&hour, &minute);
    EXPECT_EQ(hour, 12);
    EXPECT_EQ(minute, 0);
}

TEST_F(SimBiosTest, HaltsAdvanceTheClockAndItWrapsAtMidnight) {
    SimSetIdleTicks(3);
    // Each halt adds 3 ticks: the first goes from TicksPerDay - 4 to TicksPerDay - 1, the second
    // passes midnight and leaves 2.
    SimSetTicks(TicksPerDay - 4);
    EXPECT_EQ(ReadTickCount(), uint32_t(TicksPerDay - 4)) << "frozen between halts";
    DosIdle();
    EXPECT_EQ(ReadTickCount(), uint32_t(TicksPerDay - 4)) << "INT 28h alone takes no time";
    WaitForInterrupt();
    EXPECT_EQ(ReadTickCount(), uint32_t(TicksPerDay - 1));
    WaitForInterrupt();
    EXPECT_EQ(ReadTickCount(), 2u);
    EXPECT_EQ(FarRead8(BiosDataSegment, 0x70), 1) << "the BIOS noted midnight";
    // A whole day and 5 ticks on from 2 wraps once and ends at 7. Moving the clock this way counts
    // as no halt, so the halts below stay at 2.
    SimAdvanceTicks(TicksPerDay + 5);
    EXPECT_EQ(ReadTickCount(), 7u);
    EXPECT_EQ(FarRead16(BiosDataSegment, BdaTickCount), 7) << "the count lives at 40:6C";
    EXPECT_EQ(SimSlices().dosIdle, 1u);
    EXPECT_EQ(SimSlices().halts, 2u);
}

TEST_F(SimBiosTest, HostClockModeFollowsTheHostClockAtTheChosenSpeed) {
    SimSetTicks(1000);
    SimSetClockSpeed(1000);  // a tick every 55 microseconds
    uint32_t start = ReadTickCount();
    WaitForInterrupt();  // sleeps up to one (sped-up) tick
    WaitForInterrupt();
    uint32_t later = ReadTickCount();
    // Only lower bounds are checked, because the host may hold the test up for any length of time
    // between two reads.
    EXPECT_GE(start, 1000u);
    EXPECT_GT(later, start) << "real time passed, so ticks did";
    EXPECT_EQ(SimSlices().halts, 2u);
}

// The first tick of minute `minuteOfDay` of DOS's time of day.
uint32_t MinuteTick(uint32_t minuteOfDay) {
    return static_cast<uint32_t>((uint64_t{minuteOfDay} * 60 * TicksPerDay + 86399) / 86400);
}

long MonotonicMs() {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1000L + now.tv_nsec / 1000000L;
}

// On the host clock a halt that watches its clock sleeps, in one sleep, until the ticks it was
// given have passed or the next minute of the time of day begins, whichever is first; 40:6C
// then reads as the host clock has it. The clock runs 100 times fast: a minute is 0.6 s.
TEST_F(SimBiosTest, WatchedHaltSleepsUntilItsTicksOrTheNextMinute) {
    struct Case {
        const char* what;
        uint32_t from, ticks;  // 40:6C at the start, ticks asked
        uint32_t atLeast, below;  // 40:6C after the halt
    } cases[] = {
        {"ticks due within the minute", MinuteTick(720), 50, MinuteTick(720) + 50, MinuteTick(721)},
        {"a timer that is due already", MinuteTick(720) + 7, 0, MinuteTick(720) + 7, MinuteTick(721)},
        {"a timer past the next minute", MinuteTick(720), TicksPerDay, MinuteTick(721), MinuteTick(722)},
        {"the minute that is midnight", TicksPerDay - 20, 50, 0, MinuteTick(1)},
    };
    SimSetIdleTicks(0);
    SimSetClockSpeed(100);
    for (const Case& c : cases) {
        SimSetTicks(c.from);
        uint32_t halts = SimSlices().halts;
        WaitForInterruptWithin(c.ticks);
        uint32_t after = ReadTickCount();
        EXPECT_GE(after, c.atLeast) << c.what;
        EXPECT_LT(after, c.below) << c.what;
        EXPECT_EQ(SimSlices().halts - halts, 1u) << c.what;
    }
}

// What ends such a sleep at once: a key on the keyboard's handle, or the key source's own
// deadline for bytes it holds (a lone ESC that may begin a sequence), though no input comes.
int keyPipe[2] = {-1, -1};
int patienceMs = -1;
bool KeyFromPipe(uint16_t* key, bool* breakKey) {
    char c;
    *breakKey = false;
    if (read(keyPipe[0], &c, 1) != 1) return false;
    *key = static_cast<uint16_t>(0x1E00 | static_cast<uint8_t>(c));
    return true;
}

TEST_F(SimBiosTest, WatchedHaltWakesForAKeyAndForTheKeySourcesDeadline) {
    struct Case {
        const char* what;
        int typeAfterMs, patience;
        size_t keys;
    } cases[] = {
        {"a key typed", 100, -1, 1},
        {"an ESC held by the key source", -1, 100, 0},
    };
    ASSERT_EQ(pipe2(keyPipe, O_NONBLOCK | O_CLOEXEC), 0);
    SimSetKeySource(KeyFromPipe, [] { return keyPipe[0]; });
    SimSetKeyPatience([] { return patienceMs; });
    SimSetIdleTicks(0);
    for (const Case& c : cases) {
        SimSetTimeOfDay(12, 0);  // the next minute is a minute away
        patienceMs = c.patience;
        std::thread typist([&] {
            if (c.typeAfterMs < 0) return;
            usleep(static_cast<useconds_t>(c.typeAfterMs) * 1000);
            EXPECT_EQ(write(keyPipe[1], "a", 1), 1);
        });
        long start = MonotonicMs();
        WaitForInterruptWithin(TicksPerDay);
        long took = MonotonicMs() - start;
        typist.join();
        EXPECT_EQ(SimKeysWaiting(), c.keys) << c.what;
        EXPECT_GE(took, 90) << c.what;
        EXPECT_LT(took, 5000) << c.what << ": slept towards the next minute";
        while (SimKeysWaiting() > 0) KeyboardReadKey();
    }
    SimSetKeySource(nullptr, nullptr);
    SimSetKeyPatience(nullptr);
    close(keyPipe[0]);
    close(keyPipe[1]);
}

TEST_F(SimBiosTest, TypedKeysCarryPcScanCodes) {
    // In each key word the high byte is the scan code and the low byte the character: 'a' gives
    // 0x1E61. Enter and line feed share scan code 0x1C, and 0xE9, which has no key of its own,
    // gets scan code 0.
    SimTypeKeys("aZ1!\r\x1b\b\t\n \x03\xe9");
    SimPressKey(0x3B00);  // F1
    SimPressKey(0x48E0);  // grey Up
    std::vector<uint16_t> want = {0x1E61, 0x2C5A, 0x0231, 0x0221, 0x1C0D, 0x011B, 0x0E08,
                                  0x0F09, 0x1C0A, 0x3920, 0x2E03, 0x00E9, 0x3B00, 0x48E0};
    EXPECT_EQ(SimKeysWaiting(), want.size());
    // The loop asks KeyboardHasKey() before each read, since a read from an empty queue with no
    // key to come aborts the program.
    std::vector<uint16_t> got;
    while (KeyboardHasKey()) got.push_back(KeyboardReadKey());
    EXPECT_EQ(got, want);
}

TEST_F(SimBiosTest, CtrlBreakPutsAZeroWordAndSetsTheFlag) {
    SimTypeKeys("ab");
    EXPECT_FALSE(BreakPending());
    SimPressBreak();
    EXPECT_TRUE(BreakPending());
    EXPECT_EQ(SimKeysWaiting(), 3u) << "the keys before the break stay";
    EXPECT_EQ(FarRead8(BiosDataSegment, 0x71) & 0x80, 0x80);
    // These two reads take 'a' and 'b' off the queue, so the third one meets the word that the
    // break put behind them.
    KeyboardReadKey();
    KeyboardReadKey();
    EXPECT_EQ(KeyboardReadKey(), 0x0000);
    ClearBreak();
    EXPECT_FALSE(BreakPending());
}

// A key that comes while the program halts (waiting for something else, XON say) is put in
// the BIOS queue as the keyboard's interrupt would; and a keyboard at its end (standard input
// from /dev/null) is found to be so, instead of waking every halt at once.
int keyPolls;
// Gives 'a' on the first poll and nothing on later ones. The count is kept outside the function,
// so a test must set keyPolls to 0 before it installs this source.
bool OneKeyThenEnd(uint16_t* key, bool* breakKey) {
    *breakKey = false;
    if (keyPolls++ > 0) return false;
    *key = 0x1E61;  // a
    return true;
}

TEST_F(SimBiosTest, HaltsTakeKeysInAsTheKeyboardInterruptDoes) {
    keyPolls = 0;
    SimSetKeySource(OneKeyThenEnd, [] { return -1; });
    WaitForInterrupt();
    EXPECT_EQ(SimKeysWaiting(), 1u);
    EXPECT_GE(keyPolls, 1);
    // Taken out again so that later halts do not poll OneKeyThenEnd().
    SimSetKeySource(nullptr, nullptr);
}

// Keys from a source that has ended (a pipe, a file, /dev/null): the keys it gave first, then
// Esc for every read, never a wait that cannot end.
TEST_F(SimBiosTest, KeysThatEndedGiveEscForEveryRead) {
    keyPolls = 0;
    SimSetKeySource(OneKeyThenEnd, [] { return -1; });
    EXPECT_EQ(KeyboardReadKey(), 0x1E61);
    EXPECT_EQ(KeyboardReadKey(), 0x011B);
    EXPECT_EQ(KeyboardReadKey(), 0x011B);
    EXPECT_FALSE(KeyboardHasKey()) << "no key waits: only a read that would wait for ever gets Esc";
    SimSetKeySource(nullptr, nullptr);
}

TEST_F(SimBiosTest, ReadingAKeyWhenNoneCanComeFailsLoudly) {
    testing::internal::CaptureStderr();
    // The read aborts its process, so it runs in a forked child; a negative result is the number
    // of the signal that ended it. The child inherits the captured standard error, so its message
    // can be read here.
    int code = SimRunForked([] { KeyboardReadKey(); });
    std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(code, -SIGABRT) << "a hang would stop the test run instead";
    EXPECT_NE(said.find("waits for a key"), std::string::npos) << said;
}

TEST_F(SimBiosTest, VideoModesSetColumnsClearAndHome) {
    struct Case {
        uint8_t mode, columns;
    } cases[] = {{0, 40}, {1, 40}, {2, 80}, {3, 80}};
    for (const Case& c : cases) {
        // A coloured 'x' is written before each mode change, at (5,5) from 0, which is the row 6
        // and column 6 checked below. Without it an already blank screen would pass.
        VideoWriteCell(5, 5, 'x', 0x1F);
        VideoSetMode(c.mode);
        EXPECT_EQ(VideoGetMode(), c.mode);
        EXPECT_EQ(FarRead16(BiosDataSegment, BdaColumns), c.columns);
        EXPECT_EQ(SimScreenRow(6), std::string(c.columns, ' ')) << "mode " << int(c.mode);
        EXPECT_EQ(SimCellAttr(6, 6), 0x07);
        EXPECT_EQ(SimCursorColumn(), 1);
        EXPECT_EQ(SimCursorRow(), 1);
    }
    VideoSetMode(1);
    VideoWriteCell(39, 1, 'R', 0x2A);  // 40 columns: the last cell of row 2
    // The row length follows the mode: (40 + 39) * 2 is offset 158, where 80 columns would give
    // 238. The word holds the attribute 0x2A above 'R', 0x52.
    EXPECT_EQ(FarRead16(ColorTextSegment, (1 * 40 + 39) * 2), 0x2A52);
}

TEST_F(SimBiosTest, WriteCellMovesTheCursorAndScrollUpMovesOnlyTheWindow) {
    // Each row is filled with its own letter, so a row that moved can be told from one that
    // stayed.
    for (uint8_t row = 0; row < 25; ++row)
        for (uint8_t column = 0; column < 80; ++column) VideoWriteCell(column, row, static_cast<uint8_t>('A' + row), 0x07);
    // The cursor rests on the cell written last, (79,24) from 0, and not one past it.
    EXPECT_EQ(SimCursorColumn(), 80);
    EXPECT_EQ(SimCursorRow(), 25);
    // Rows 2 and 3 of the window move up one and its last row is blanked in the given attribute.
    // Row 4 lies outside, so its 'D' cells are not drawn in.
    VideoScrollUp(9, 2, 0x4E);  // window (0,0)-(9,2)
    EXPECT_EQ(SimScreenRow(1), std::string(10, 'B') + std::string(70, 'A'));
    EXPECT_EQ(SimScreenRow(2), std::string(10, 'C') + std::string(70, 'B'));
    EXPECT_EQ(SimScreenRow(3), std::string(10, ' ') + std::string(70, 'C'));
    EXPECT_EQ(SimCellAttr(10, 3), 0x4E);
    EXPECT_EQ(SimCellAttr(11, 3), 0x07);
    EXPECT_EQ(SimScreenRow(4), std::string(80, 'D'));
}

TEST_F(SimBiosTest, ScreenDumpIsCellsThenCursorThenItsAttribute) {
    VideoWriteCell(0, 0, 'H', 0x1F);
    VideoWriteCell(79, 24, 'z', 0x70);
    VideoSetCursor(2, 3);
    // Written straight to video memory, so the cursor stays at (2,3). The high byte, 0x43, is the
    // attribute that ends the dump.
    FarWrite16(ColorTextSegment, (3 * 80 + 2) * 2, 0x4321);
    std::string dump = SimScreenDump();
    // 80 * 25 cells of character and attribute make 4000 bytes; the cursor's column and row,
    // counted from 1, and the attribute under it add 3.
    ASSERT_EQ(dump.size(), 4003u);
    EXPECT_EQ(dump.substr(0, 2), "H\x1f");
    EXPECT_EQ(dump.substr(3998, 2), "z\x70");
    EXPECT_EQ(dump.substr(4000), "\x03\x04\x43");
}

TEST_F(SimBiosTest, SpeakerTonesAreLoggedOnTheSimulatedClock) {
    SpeakerOn(440);
    BiosWait(250);
    SpeakerOn(0);
    BiosWait(100);
    SpeakerOn(880);
    SpeakerOff();
    std::vector<SimTone> log = SimSpeakerLog();
    ASSERT_EQ(log.size(), 4u);
    // Frequency and start time of each entry. A tone of 0 Hz is logged just as SpeakerOff() is,
    // and the last two entries share 350 ms because no wait lies between them.
    uint32_t want[4][2] = {{440, 0}, {0, 250}, {880, 350}, {0, 350}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(log[i].hertz, want[i][0]) << i;
        EXPECT_EQ(log[i].atMilliseconds, want[i][1]) << i;
    }
    EXPECT_EQ(SimElapsedMilliseconds(), 350u);
}

TEST_F(SimBiosTest, ProbesAnswerAsSetAndSlicesAreCounted) {
    SimSetDosVersion(20);
    SimSetDesqviewAnswer(0x02);
    SimSetWindowsAnswer(0);
    EXPECT_EQ(DosMajorVersion(), 20);
    EXPECT_EQ(DesqviewProbe(), 0x02);
    EXPECT_EQ(WindowsProbe(), 0);
    // Each way of giving up a time slice has its own counter, so two calls of one and one of
    // another must not mix.
    ReleaseSliceInt2F();
    ReleaseSliceInt2F();
    ReleaseSliceDesqview();
    SimSliceCounts counts = SimSlices();
    EXPECT_EQ(counts.int2f1680, 2u);
    EXPECT_EQ(counts.desqviewPause, 1u);
    EXPECT_EQ(counts.dosIdle, 0u);
}

}  // namespace
