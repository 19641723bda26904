// doorconsole_test.cpp — the door console on the simulated PC: output to both sides, GetKey, InputLine.
#include <gtest/gtest.h>
#include <time.h>

#include <string>
#include <vector>

#include "console/console.h"
#include "doorkit/doorconsole.h"
#include "platform/host/testbench/testbench.h"
#include "platform/pcports.h"
#include "serial/serial.h"
#include "tests/support/doorkit_support.h"

namespace {

const std::string Esc = "\x1b";
std::string Seq(int entry) {
    return std::string(reinterpret_cast<const char*>(ColorSequences[entry].text), ColorSequences[entry].length);
}
std::string Text(const ShortString<10>& s) { return std::string(reinterpret_cast<const char*>(s.text), s.length); }
TextView View(const std::string& s) {
    return TextView(reinterpret_cast<const uint8_t*>(s.data()), static_cast<uint8_t>(s.size()));
}

using DoorConsoleTest = DoorkitTest;

// ---- Output ------------------------------------------------------------------------------------

TEST_F(DoorConsoleTest, ColourCodesInSendString) {
    OpenRemote();
    struct Case {
        std::string text, want;
    };
    const std::vector<Case> cases = {
        {"", ""},
        {"~1Hi", Seq(0) + "Hi"},
        {"~4", "~4"},
        {"~~2", "~" + Seq(1)},
        {"end~", "end~"},
        {"~3~0~", Seq(2) + "~0~"},
        {"a~2b~1", "a" + Seq(1) + "b" + Seq(0)},
    };
    for (const auto& c : cases) {
        size_t before = SimLineReceived(1).size();
        SendString(View(c.text));
        EXPECT_EQ(SimLineReceived(1).substr(before), c.want) << "text " << c.text;
    }
}

TEST_F(DoorConsoleTest, ColourCodesFollowReplacedSequences) {
    OpenRemote();
    ColorSequences[1] = ColorCode(12);
    SendString(TextView("~2x"));
    EXPECT_EQ(SimLineReceived(1), Esc + "[0;1;31mx");
}

TEST_F(DoorConsoleTest, ColorCodeTable) {
    struct Case {
        uint8_t attribute;
        std::string want;
    };
    const std::vector<Case> cases = {
        {7, "[0;37m"},    {15, "[0;1;37m"},  {8, "[0;1;30m"},   {6, "[0;33m"},    {2, "[0;32m"},
        {1, "[0;34m"},    {0, "[0;30m"},     {4, "[0;31m"},     {14, "[0;1;33m"}, {128, "[5;30m"},
        {140, "[5;1;31m"}, {143, "[5;1;37m"},
        // Outside 0-15 and 128-143 the background bits are masked off, as SetForeground does.
        {16, "[0;30m"},   {0x1F, "[0;1;37m"}, {0x7F, "[0;1;37m"}, {0x9A, "[5;1;32m"}, {0xFF, "[5;1;37m"},
    };
    for (const auto& c : cases) EXPECT_EQ(Text(ColorCode(c.attribute)), Esc + c.want) << int(c.attribute);
    // The defaults of the colour codes are the colours 15, 7 and 8.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(Text(ColorCode(i == 0 ? 15 : i == 1 ? 7 : 8)), Seq(i));
}

TEST_F(DoorConsoleTest, SequenceSenders) {
    OpenRemote();
    struct Case {
        void (*send)();
        std::string want;
    };
    const std::vector<Case> cases = {
        {[] { CursorLeft(0); }, Esc + "[0D"},     {[] { CursorRight(20); }, Esc + "[20C"},
        {[] { CursorLeft(100); }, Esc + "[100D"}, {[] { CursorUp(255); }, Esc + "[255A"},
        {[] { ClearScreen(); }, Esc + "[2J" + Esc + "[H"},     {[] { SetColor(140); }, Esc + "[5;1;31m"},
        {[] { SendLine(TextView("")); }, "\r\n"}, {[] { SendLine(TextView("~1a")); }, Seq(0) + "a\r\n"},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        size_t before = SimLineReceived(1).size();
        cases[i].send();
        EXPECT_EQ(SimLineReceived(1).substr(before), cases[i].want) << "case " << i;
    }
}

TEST_F(DoorConsoleTest, LocalModeWritesOnlyTheLocalScreen) {
    OpenRemote();
    LocalMode = true;
    SendString(TextView("Hi~1 there"));
    EXPECT_EQ(SimLineReceived(1), "");
    EXPECT_EQ(ScreenRowTrimmed(1), "Hi there");
    EXPECT_EQ(SimCellAttr(4, 1), 0x0F);  // "~1" coloured the local screen bright white
}

TEST_F(DoorConsoleTest, BelGoesWhereTheSettingsSay) {
    struct Case {
        bool local, bellOff;
        std::string serial;
        bool tone;
    };
    const std::vector<Case> cases = {
        {false, true, "\a", false},
        {false, false, "\a", true},
        {true, true, "", false},
        {true, false, "", true},
    };
    for (const auto& c : cases) {
        RestartDoor();
        OpenRemote();
        LocalMode = c.local;
        LocalBellOff = c.bellOff;
        SendChar(7);
        EXPECT_EQ(SimLineReceived(1), c.serial) << c.local << c.bellOff;
        EXPECT_EQ(!SimSpeakerLog().empty(), c.tone) << c.local << c.bellOff;
        SerialClose();
    }
}

// SendString and SendLine hand the local screen whole pieces; both sides must still get what
// SendChar of each byte of the text (its colour codes replaced) gives them: the same bytes on
// the line, the same local screen and cursor, the same sounds. Texts longer than a chunk of the
// remote path, sequences cut by a colour code or by a BEL, and BELs inside sequences.
TEST_F(DoorConsoleTest, SendStringShowsWhatSendCharOfEachByteShows) {
    const std::string fill(70, '#');
    struct Case {
        std::string text;
        std::vector<std::string> expanded;  // the bytes SendChar gets, with Seq(n) for "~n"
    };
    const std::vector<Case> cases = {
        {"~1Hi\a there~2", {Seq(0), "Hi\a there", Seq(1)}},
        {Esc + "[1;3~2" + "1mX", {Esc + "[1;3", Seq(1), "1mX"}},  // the code's sequence cuts another
        {Esc + "[\a" + "5Cx", {Esc + "[\a5Cx"}},                  // a BEL as the final, or kept off
        {Esc + "[12\a;4Hy", {Esc + "[12\a;4Hy"}},                 // a BEL inside the parameters
        {fill + Esc + "[33;44m" + fill + "\a\a" + Esc + "[H", {fill + Esc + "[33;44m" + fill + "\a\a" + Esc + "[H"}},
        {"ab\b\r\n\fcd~", {"ab\b\r\n\fcd~"}},
    };
    for (bool local : {true, false}) {
        for (bool bellOff : {true, false}) {
            for (const Case& c : cases) {
                for (bool line : {false, true}) {
                    SCOPED_TRACE(testing::Message() << "local " << local << ", bell off " << bellOff << ", line "
                                                    << line << ", text " << c.text);
                    auto start = [&] {
                        RestartDoor();
                        OpenRemote();
                        LocalMode = local;
                        LocalBellOff = bellOff;
                    };
                    start();
                    for (const std::string& piece : c.expanded)
                        for (unsigned char ch : piece) SendChar(ch);
                    if (line) SendChar('\r'), SendChar('\n');
                    const std::string screen = SimScreenDump(), sent = SimLineReceived(1);
                    const size_t tones = SimSpeakerLog().size();
                    start();
                    if (line) SendLine(View(c.text));
                    else SendString(View(c.text));
                    EXPECT_EQ(SimScreenDump(), screen);
                    EXPECT_EQ(SimLineReceived(1), sent);
                    EXPECT_EQ(SimSpeakerLog().size(), tones);
                    SerialClose();
                }
            }
        }
    }
}

// ---- GetKey ------------------------------------------------------------------------------------

std::vector<uint8_t> HookedScanCodes;
void RecordScanCode(uint8_t scan) { HookedScanCodes.push_back(scan); }

TEST_F(DoorConsoleTest, LocalKeyBeatsSerialByteInTheSamePass) {
    OpenRemote();
    SimLineSend(1, "s");
    for (int i = 0; i < 20 && !SerialAvailable(); ++i) PortIn(Com1Base + RegLsr);  // let the byte arrive
    ASSERT_TRUE(SerialAvailable());
    SimTypeKeys("k");
    EXPECT_EQ(GetKey(), 'k');
    EXPECT_TRUE(SerialAvailable());  // the caller's byte waits for the next call
    EXPECT_EQ(GetKey(), 's');
}

TEST_F(DoorConsoleTest, DroppedKeysDoNotReturn) {
    OpenRemote();
    HookedScanCodes.clear();
    SetSysopKeyHook(RecordScanCode);
    SimPressKey(0x3B00);  // F1
    SimPressKey(0x48E0);  // grey cursor up: E0h in the low byte
    SimLineSend(1, std::string("\0x", 2));
    EXPECT_EQ(GetKey(), 'x');
    EXPECT_EQ(HookedScanCodes, (std::vector<uint8_t>{0x3B, 0x48}));
    EXPECT_EQ(SimLineReceived(1), "");  // GetKey does not echo
}

// Each pass: timer, time slice, idle hook, local key, and the line only when no local key came.
uint32_t SlicesAtFirstHook;
int HookCalls;
void TypeKeyInFirstPass() {
    if (HookCalls++ == 0) {
        SlicesAtFirstHook = SimSlices().dosIdle;
        SimTypeKeys("q");
    }
}

TEST_F(DoorConsoleTest, PassOrderLeavesCarrierUncheckedWhenALocalKeyCame) {
    OpenRemote();
    SimSetCarrier(1, false);
    HookCalls = 0;
    uint32_t slices = SimSlices().dosIdle;
    SetIdleHook(TypeKeyInFirstPass);
    uint8_t key = 0;
    int code = SimRun([&] { key = GetKey(); });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(key, 'q');  // a lost carrier would have ended the program in this pass
    EXPECT_EQ(HookCalls, 1);
    EXPECT_EQ(SlicesAtFirstHook, slices + 1);  // the slice went before the hook
    EXPECT_EQ(SimLineReceived(1), "");
}

struct PassRecord {
    int32_t start, end;
    size_t sent;
};
std::vector<PassRecord> Passes;
int KeyAfterWarnings;  // type a key in the pass where the warning count reaches this
void RecordPass() {
    size_t sent = SimLineReceived(1).size();
    Passes.push_back({InactivityTimer.StartTick, InactivityTimer.EndTick, sent});
    if (KeyAfterWarnings > 0 && sent == static_cast<size_t>(3 * KeyAfterWarnings)) {
        SimTypeKeys("k");
        ++KeyAfterWarnings;
    }
}

TEST_F(DoorConsoleTest, InactivityWarnsThenEnds) {
    OpenRemote();
    SimSetTicks(1000);
    Passes.clear();
    KeyAfterWarnings = 0;
    SetIdleHook(RecordPass);
    int code = SimRun([] { GetKey(); });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(SimLineReceived(1), "\a\a\a\a");
    EXPECT_FALSE(LinkOpen);  // the exit chain released the line

    ASSERT_FALSE(Passes.empty());
    EXPECT_EQ(Passes.front().start, 1000);
    EXPECT_EQ(Passes.front().end, 1000 + 3277);
    size_t warn = 0;
    while (warn < Passes.size() && Passes[warn].sent == 0) ++warn;
    ASSERT_LT(warn, Passes.size());
    EXPECT_EQ(Passes[warn - 1].end, 4277);               // still the first wait one pass before
    EXPECT_EQ(Passes[warn].start, 4278);                 // warned on the first tick past 4277
    EXPECT_EQ(Passes[warn].end - Passes[warn].start, 2184);
    EXPECT_EQ(static_cast<int32_t>(ReadTickCount()), 4278 + 2185);  // ended on the first tick past that
    EXPECT_EQ(Passes.back().sent, 3u);
}

TEST_F(DoorConsoleTest, KeyAfterWarningIsReturnedAndTheNextWaitIsFull) {
    OpenRemote();
    SimSetTicks(50000);
    Passes.clear();
    KeyAfterWarnings = 1;
    SetIdleHook(RecordPass);
    EXPECT_EQ(GetKey(), 'k');
    EXPECT_EQ(SimLineReceived(1), "\a\a\a");

    Passes.clear();
    int32_t secondStart = static_cast<int32_t>(ReadTickCount());
    EXPECT_EQ(GetKey(), 'k');  // the hook types again at the second warning
    EXPECT_EQ(SimLineReceived(1), "\a\a\a\a\a\a");
    ASSERT_FALSE(Passes.empty());
    EXPECT_EQ(Passes.front().start, secondStart);
    EXPECT_EQ(Passes.front().end, secondStart + 3277);
    size_t warn = 0;
    while (warn < Passes.size() && Passes[warn].sent == 3) ++warn;
    ASSERT_LT(warn, Passes.size());
    EXPECT_EQ(Passes[warn].start, secondStart + 3278);
}

// On a clock that runs by itself (the host's) the wait sleeps until its timer or the next minute
// of the time of day is due, not a tick at a time: a whole inactive wait is a handful of halts
// where it was one a tick (5,462), and it still warns and ends on the timer's ticks. The clock
// runs 200 times fast: the five minutes take 1.5 s.
TEST_F(DoorConsoleTest, AnIdleWaitOnTheHostClockHaltsOnlyWhenSomethingIsDue) {
    OpenRemote();
    SimSetIdleTicks(0);
    SimSetClockSpeed(200);
    SimSetTimeOfDay(12, 0);
    Passes.clear();
    KeyAfterWarnings = 0;
    SetIdleHook(RecordPass);
    uint32_t halts = SimSlices().halts;
    int code = SimRun([] { GetKey(); });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(SimLineReceived(1), "\a\a\a\a");
    EXPECT_LE(SimSlices().halts - halts, 16u) << "the first pass, five minutes, two timers, and a few to spare";
    ASSERT_FALSE(Passes.empty());
    size_t warn = 0;
    while (warn < Passes.size() && Passes[warn].sent == 0) ++warn;
    ASSERT_LT(warn, Passes.size());
    const int32_t firstEnd = Passes.front().end;
    EXPECT_GT(Passes[warn].start, firstEnd) << "warned before the timer";
    EXPECT_LT(Passes[warn].start, firstEnd + 1092) << "warned a minute late";
    EXPECT_GT(static_cast<int32_t>(ReadTickCount()), Passes[warn].end) << "ended before the timer";
}

// ---- Tick timer ------------------------------------------------------------------------------

TEST_F(DoorConsoleTest, SecondsToTicksTable) {
    const std::vector<std::pair<int32_t, int32_t>> cases = {
        {0, 0}, {1, 18}, {18, 327}, {120, 2184}, {180, 3277}, {65535, 1193164}};
    for (const auto& c : cases) EXPECT_EQ(SecondsToTicks(c.first), c.second) << c.first;
}

// The ticks a wait may sleep: until the first tick at which TimerExpired turns true.
TEST_F(DoorConsoleTest, TimerTicksLeftUntilItExpires) {
    TickTimer timer{};
    SimSetTicks(1573000);
    TimerStartTicks(timer, 100);  // ends past midnight: the first expired tick is 61
    struct Case {
        uint32_t now, left;
    };
    for (const Case& c : std::vector<Case>{{1573000, 101}, {1573039, 62}, {0, 61}, {60, 1}, {61, 0}, {1572999, 0}}) {
        SimSetTicks(c.now);
        EXPECT_EQ(TimerTicksLeft(timer), c.left) << c.now;
        EXPECT_EQ(TimerExpired(timer), c.left == 0) << c.now;
    }
    SimSetTicks(500);
    TimerStartTicks(timer, 0);
    EXPECT_EQ(TimerTicksLeft(timer), 1u) << "due on the next tick";
}

TEST_F(DoorConsoleTest, TimerAcrossMidnightAndAtTheLimits) {
    TickTimer timer{};
    SimSetTicks(1573000);
    TimerStartTicks(timer, 3277);
    EXPECT_EQ(timer.StartTick, 1573000);
    EXPECT_EQ(timer.EndTick, 1576277);
    struct Case {
        uint32_t now;
        bool expired;
    };
    for (const Case& c : std::vector<Case>{{1573000, false}, {1573039, false}, {0, false}, {3237, false},
                                           {3238, true}, {1572999, true}}) {
        SimSetTicks(c.now);
        EXPECT_EQ(TimerExpired(timer), c.expired) << c.now;
    }

    SimSetTicks(100);
    TimerStartTicks(timer, 50);
    for (const Case& c : std::vector<Case>{{100, false}, {150, false}, {151, true}, {99, true}}) {
        SimSetTicks(c.now);
        EXPECT_EQ(TimerExpired(timer), c.expired) << c.now;
    }

    SimSetTicks(10);
    TimerStartTicks(timer, 2000000);
    EXPECT_EQ(timer.EndTick - timer.StartTick, 1573040);
}

// ---- InputLine ---------------------------------------------------------------------------------

TEST_F(DoorConsoleTest, InputLineTable) {
    struct Case {
        std::string preset;
        uint8_t maxLength;
        bool clearFirst;
        std::string keys, wantText, wantEcho;
    };
    const std::string seq1 = Seq(0);
    const std::vector<Case> cases = {
        {"", 59, false, "ab\x7f\r", "a", "ab\b \b"},                          // DEL erases like BS
        {"", 59, false, "\b\x7f\r", "", ""},                                   // BS or DEL on empty: nothing
        {"", 59, false, "ab\bc\r", "ac", "ab\b \bc"},
        {"", 59, false, "a\x1b\x01\x07\t\n\x0c\x1a\x1f" "b\r", "ab", "ab"},   // control bytes ignored
        {"", 3, false, "abcdef\r", "abc", "abc"},                               // nothing past maxLength
        {"", 59, false, "~1\xb0\xff\r", "~1\xb0\xff", "~1\xb0\xff"},            // codes stored as typed
        {"abcdef", 4, false, "\r", "abcd", "abcd"},                             // preset cut, then shown
        {"~1x", 59, false, "y\r", "~1xy", seq1 + "xy"},                         // preset shown with colour
        {"xyz", 59, true, "q\r", "q", "q"},                                     // cleared: nothing shown
        {"ab", 2, false, "\bz\r", "az", "ab\b \bz"},
        {"ab", 2, false, "\x7fz\r", "az", "ab\b \bz"},
    };
    for (const auto& c : cases) {
        RestartDoor();
        OpenRemote();
        ShortString<59> text;
        for (auto& b : text.text) b = 'R';
        text.Assign(View(c.preset));
        SimLineSend(1, c.keys);
        InputLine(text, c.maxLength, c.clearFirst);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(text.text), text.length), c.wantText) << c.keys;
        EXPECT_EQ(SimLineReceived(1), c.wantEcho) << c.keys;  // and no echo of the CR
        if (c.clearFirst) {
            for (uint8_t i = text.length; i < 59; ++i) EXPECT_EQ(text.text[i], 0) << "room byte " << int(i);
        }
        SerialClose();
    }
}

// Cursor and function keys as terminals send them put nothing into the line and echo nothing;
// a lone ESC is still a key that does nothing, and the key after it counts.
TEST_F(DoorConsoleTest, InputLineTakesKeySequencesWhole) {
    struct Case {
        const char* what;
        std::string keys, wantText;
    } cases[] = {
        {"Left, Up, Right, Down", "a\x1b[Db\x1b[A\x1b[C\x1b[Bc\r", "abc"},
        {"F1 and Home as SS3", "\x1bOPx\x1bOHy\r", "xy"},
        {"F1, F5, Delete with parameters", "\x1b[11~\x1b[15~x\x1b[3~\r", "x"},
        {"modified keys", "\x1b[1;5D\x1b[1;2Ax\r", "x"},
        {"the Linux console's F1", "\x1b[[Ax\r", "x"},
        {"Alt-Up: ESC before a sequence", "\x1b\x1b[Aq\r", "q"},
        {"a lone ESC, then a letter", "\x1bx\r", "x"},
        {"a lone ESC, then Enter", "ab\x1b\r", "ab"},
        {"a sequence cut by Enter", "a\x1b[12\r", "a"},
        {"SS3 cut by a control byte", "\x1bO\x01z\r", "z"},
        {"SS3 cut by Enter", "a\x1bO\rq", "a"},
        {"SS3 then a digit, which is no final byte", "\x1bO5\r", "5"},
        {"the Linux console's F1 cut by Enter", "b\x1b[[\rq", "b"},
        {"past the bound, keys again", "\x1b[" + std::string(20, '1') + "x\r", "1111x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RestartDoor();
        OpenRemote();
        ShortString<59> text{};
        SimLineSend(1, c.keys);
        InputLine(text, 59, false);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(text.text), text.length), c.wantText);
        EXPECT_EQ(SimLineReceived(1), c.wantText);  // only what was stored is echoed
        SerialClose();
    }
}

TEST_F(DoorConsoleTest, InputLineEchoReachesTheLocalScreen) {
    ShortString<59> text{};
    SimTypeKeys("Hello\r");
    InputLine(text, 59, false);
    EXPECT_EQ(ScreenRowTrimmed(1), "Hello");
    EXPECT_EQ(SimCursorColumn(), 6);  // after the last character; no CR or LF sent
    EXPECT_EQ(SimCursorRow(), 1);
}

// ---- Lost carrier ------------------------------------------------------------------------------

int CarrierPasses;
void DropCarrierOnThirdPass() {
    if (++CarrierPasses == 3) SimSetCarrier(1, false);
}

TEST_F(DoorConsoleTest, LostCarrierEndsAndRestoresTheMachine) {
    const uint16_t com1 = Com1Base;
    PortOut(com1 + RegLcr, 0x1A);  // what the BBS left: 7 bits, even parity
    PortOut(com1 + RegIer, 0x00);
    FarAddress vectorBefore = SimVector(0x0C);
    uint8_t maskBefore = SimPicMaskValue();
    int code = SimRunForked([] {
        SimSetCarrier(1, true);
        if (!SerialOpen(1, 38400)) ExitProgram(77);
        LocalMode = false;
        CarrierPasses = 0;
        SetIdleHook(DropCarrierOnThirdPass);
        GetKey();
        ExitProgram(66);  // GetKey returned: wrong
    });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(SimLineReceived(1), "\a");
    EXPECT_EQ(SimVector(0x0C), vectorBefore);
    EXPECT_EQ(SimPicMaskValue(), maskBefore);
    EXPECT_EQ(SimUartPeek(com1, RegIer), 0x00);
    EXPECT_EQ(SimUartPeek(com1, RegLcr), 0x1A);
}

// A carrier that went between one pass's look and the next halt brings no input to end the
// halt: on a clock that runs by itself the wait must see it before it sleeps, or it would sleep
// to the next minute (a minute away here) with the caller gone.
TEST_F(DoorConsoleTest, ALostCarrierIsNeverSleptOn) {
    OpenRemote();
    SimSetIdleTicks(0);
    SimSetTimeOfDay(12, 0);
    SimCarrierLostAfterReads(1, 1);  // the first pass's look sees it, the next one does not
    timespec start, end;
    clock_gettime(CLOCK_MONOTONIC, &start);
    int code = SimRun([] { GetKey(); });
    clock_gettime(CLOCK_MONOTONIC, &end);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(SimLineReceived(1), "\a");
    EXPECT_GE(SimMsrReads(1), 2u);
    EXPECT_LT(end.tv_sec - start.tv_sec, 5) << "slept with the carrier gone";
}

// A byte that reaches the UART as the halt begins raises its interrupt there: that ends the
// halt, as any interrupt ends a HLT, with no more input on the way to wake a sleep.
TEST_F(DoorConsoleTest, AByteThatCameAsTheHaltBeganEndsIt) {
    OpenRemote();
    SimSetIdleTicks(0);
    SimSetTimeOfDay(12, 0);  // the next minute is a minute away
    SimLineSend(1, "c");
    ASSERT_FALSE(SerialAvailable());
    timespec start, end;
    clock_gettime(CLOCK_MONOTONIC, &start);
    WaitForInterruptWithin(TicksPerDay);
    clock_gettime(CLOCK_MONOTONIC, &end);
    EXPECT_TRUE(SerialAvailable());
    EXPECT_LT(end.tv_sec - start.tv_sec, 5) << "slept with the byte in the ring";
    SerialClose();
}

// A carrier that goes after the program's last look and before its halt (the line saw its
// hang-up at an interrupt point in between) wakes nothing: the halt lasts a tick, as the PC's
// timer would end it, and not to the next minute.
TEST_F(DoorConsoleTest, ACarrierLostBeforeTheHaltEndsItAtTheNextTick) {
    OpenRemote();
    SimSetIdleTicks(0);
    SimSetTimeOfDay(12, 0);  // the next minute is a minute away
    ASSERT_TRUE(CarrierPresent());
    SimSetCarrier(1, false);
    timespec start, end;
    clock_gettime(CLOCK_MONOTONIC, &start);
    WaitForInterruptWithin(TicksPerDay);
    clock_gettime(CLOCK_MONOTONIC, &end);
    EXPECT_LT(end.tv_sec - start.tv_sec, 5) << "slept with the carrier gone";
    EXPECT_FALSE(CarrierPresent());
    clock_gettime(CLOCK_MONOTONIC, &start);
    WaitForInterruptWithin(36);  // seen now: the halt sleeps its two seconds
    clock_gettime(CLOCK_MONOTONIC, &end);
    EXPECT_GE((end.tv_sec - start.tv_sec) * 1000 + (end.tv_nsec - start.tv_nsec) / 1000000, 1900);
    SerialClose();
}

// "y", "n", a line and Enter in one burst, and the hang-up right behind it: the keys are taken
// in order, and only then does the wait see the carrier gone.
TEST_F(DoorConsoleTest, BytesWaitingWhenTheCarrierWentAreStillTaken) {
    int code = SimRunForked([&] {
        SimSetCarrier(1, true);
        if (!SerialOpen(1, 38400)) ExitProgram(77);
        LocalMode = false;
        SimLineSend(1, "ynhi\r");
        SimSetCarrier(1, false);
        std::string keys;
        for (int i = 0; i < 5; ++i) keys += static_cast<char>(GetKey());
        if (keys != "ynhi\r") ExitProgram(66);
        GetKey();  // none left: the lost-carrier end
        ExitProgram(65);
    });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(SimLineReceived(1), "\a");
}

int UncheckedPasses;
void KeyLongAfterCarrierLoss() {
    if (++UncheckedPasses == 2) SimSetCarrier(1, false);
    if (UncheckedPasses == 2000) SimTypeKeys("z");
}

TEST_F(DoorConsoleTest, CarrierIgnoredWhenCheckCarrierIsOff) {
    OpenRemote();
    CheckCarrier = false;
    UncheckedPasses = 0;
    SetIdleHook(KeyLongAfterCarrierLoss);
    uint8_t key = 0;
    EXPECT_EQ(SimRun([&] { key = GetKey(); }), 0);
    EXPECT_EQ(key, 'z');
    EXPECT_EQ(SimLineReceived(1), "");
}

// ---- Multitasker ---------------------------------------------------------------------------------

TEST_F(DoorConsoleTest, MultitaskerDetectionAndTimeSlice) {
    struct Case {
        uint8_t dosMajor, desqview;
        uint16_t windows;
        MultitaskerKind want;
    };
    const std::vector<Case> cases = {
        {5, 0xFF, 0x160A, NoMultitasker}, {10, 0xFF, 0x160A, NoMultitasker},  // OS/2 1.x says 10
        {20, 0xFF, 0x160A, Os2},          {30, 0x02, 0x0000, Os2},            // first test wins
        {255, 0xFF, 0x160A, Os2},         {5, 0x02, 0x0000, Desqview},
        {19, 0x00, 0x160A, Desqview},     {5, 0xFF, 0x0000, Windows},
        {5, 0xFF, 0x0001, NoMultitasker},
    };
    for (const auto& c : cases) {
        SimReset();
        ConsoleStart();
        SetDirectVideo(true);
        SimSetDosVersion(c.dosMajor);
        SimSetDesqviewAnswer(c.desqview);
        SimSetWindowsAnswer(c.windows);
        ConsoleInit();
        EXPECT_EQ(Multitasker, c.want) << int(c.dosMajor) << " " << int(c.desqview) << " " << c.windows;
        EXPECT_EQ(DirectVideo(), c.want == NoMultitasker);
        SimSliceCounts before = SimSlices();
        ReleaseTimeSlice();
        SimSliceCounts after = SimSlices();
        EXPECT_EQ(after.int2f1680 - before.int2f1680, (c.want == Os2 || c.want == Windows) ? 1u : 0u);
        EXPECT_EQ(after.desqviewPause - before.desqviewPause, c.want == Desqview ? 1u : 0u);
        EXPECT_EQ(after.dosIdle - before.dosIdle, c.want == NoMultitasker ? 1u : 0u);
    }
    SimSetDosVersion(5);
    SimSetDesqviewAnswer(0xFF);
    SimSetWindowsAnswer(0x160A);
    SetDirectVideo(true);
    ConsoleInit();
}

// Without a multitasker the idle call halts until the next interrupt, but never while a key or
// a received byte already waits: that one would sit until the next timer tick, 55 ms a key.
TEST_F(DoorConsoleTest, IdleHaltsOnlyWhenNothingWaits) {
    struct Case {
        const char* what;
        bool remote, localKey, callerByte;
        uint32_t halts;
    } cases[] = {
        {"local call, nothing waiting", false, false, false, 1},
        {"local call, a key typed ahead", false, true, false, 0},
        {"remote call, nothing waiting", true, false, false, 1},
        {"remote call, a key typed ahead", true, true, false, 0},
        {"remote call, a byte in the ring", true, false, true, 0},
    };
    for (const Case& c : cases) {
        if (c.remote) OpenRemote();
        if (c.localKey) SimTypeKeys("k");
        if (c.callerByte) {
            SimLineSend(1, "c");
            InterruptsOn();  // an interrupt point: the byte reaches the ring
            ASSERT_TRUE(SerialAvailable()) << c.what;
        }
        uint32_t before = SimSlices().halts;
        ReleaseTimeSlice();
        EXPECT_EQ(SimSlices().halts - before, c.halts) << c.what;
        EXPECT_EQ(SimSlices().dosIdle > 0, true) << c.what;
        SimRun([] { SerialClose(); });
        SimReset();
        ConsoleStart();
        SerialInit();
        ConsoleInit();
        LocalMode = true;
    }
}

}  // namespace
