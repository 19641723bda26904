// The sysop's screen on a pty: glyphs and colours drawn, only changes redrawn, the terminal
// given back on every end.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/host/devices/devices.h"
#include "tests/support/hostio_support.h"
#include "tests/support/vterm_support.h"

namespace {

const int DeadlineMs = 3000;

// A fixture screen: a blue box corner row, a blinking yellow smiley, a mark in the last cell.
std::vector<uint8_t> FixtureScreen() {
    std::vector<uint8_t> video(4000);
    for (size_t i = 0; i < video.size(); i += 2) video[i] = ' ', video[i + 1] = 0x07;
    const uint8_t box[4] = {0xC9, 0xCD, 0xCD, 0xBB};
    for (int i = 0; i < 4; i++) video[i * 2] = box[i], video[i * 2 + 1] = 0x1F;
    video[160] = 0x01, video[161] = 0x8E;
    video[3998] = 'Z', video[3999] = 0x4F;
    return video;
}

void Say(const char* text) { (void)!write(1, text, strlen(text)); }

TEST(TerminalScreen, DrawsGlyphsAndColoursThenOnlyWhatChanged) {
    PtyChild child(80, 25, [] {
        std::vector<uint8_t> video = FixtureScreen();
        if (!TerminalStart(false)) _exit(3);
        TerminalRefresh(video.data(), 80, 5, 2);
        Say("<<1>>");
        video[160] = 0x03;  // one cell changes
        TerminalRefresh(video.data(), 80, 5, 2);
        Say("<<2>>");
        TerminalRefresh(video.data(), 80, 5, 2);  // nothing changed: nothing sent
        Say("<<3>>");
        exit(0);
    });
    int status = child.Wait();
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0) << "3: the terminal was not taken";
    std::string first = child.output.substr(0, child.output.find("<<1>>"));
    EXPECT_NE(first.find("\x1b[0;97;44m╔══╗"), std::string::npos);  // bright white on blue
    EXPECT_NE(first.find("\x1b[0;93;40;5m☺"), std::string::npos);   // yellow, blinking
    EXPECT_NE(first.find("\x1b[0;97;41mZ"), std::string::npos);     // the bottom-right cell
    EXPECT_NE(first.find("\x1b[0;37;40m "), std::string::npos);     // DOS's grey on black
    EXPECT_NE(first.find("\x1b[3;6H"), std::string::npos);          // the cursor at (6, 3)
    EXPECT_NE(first.find("\x1b[?7l"), std::string::npos);           // no autowrap while drawing
    std::string second = child.Between("<<1>>", "<<2>>");
    EXPECT_NE(second.find("\x1b[2;1H\x1b[0;93;40;5m♥"), std::string::npos) << testing::PrintToString(second);
    EXPECT_LT(second.size(), 40u) << "redrew more than the one cell: " << testing::PrintToString(second);
    EXPECT_EQ(child.Between("<<2>>", "<<3>>"), "");
    ExpectRestoreAfter(child.output, "<<3>>");
    EXPECT_TRUE(child.ModesRestored());
}

TEST(TerminalScreen, RestoredWhenKilledBySignal) {
    for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGABRT, SIGSEGV}) {
        SCOPED_TRACE(strsignal(sig));
        PtyChild child(80, 25, [] {
            std::vector<uint8_t> video = FixtureScreen();
            if (!TerminalStart(false)) _exit(3);
            TerminalRefresh(video.data(), 80, 0, 0);
            Say("<<up>>");
            usleep(DeadlineMs * 1000);
            _exit(4);
        });
        ASSERT_TRUE(child.ReadUntil("<<up>>"));
        EXPECT_FALSE(child.ModesRestored());  // raw while running, so the check below can fail
        kill(child.pid, sig);
        int status = child.Wait();
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << "status " << status;
        ExpectRestoreAfter(child.output, "<<up>>");
        EXPECT_TRUE(child.ModesRestored());
    }
}

// Keys typed on the terminal arrive raw (no Enter needed); Ctrl-C is Ctrl-Break, and the
// program's exit 255 gives the terminal back through the exit handlers.
TEST(TerminalScreen, KeysFromTheTerminalAndCtrlCEndsWithTerminalRestored) {
    PtyChild child(80, 25, [] {
        std::vector<uint8_t> video = FixtureScreen();
        if (!TerminalStart(false)) _exit(3);
        TerminalRefresh(video.data(), 80, 0, 0);
        if (TerminalKeyHandle() != 0) _exit(5);
        Say("<<up>>");
        for (long end = NowMs() + DeadlineMs; NowMs() < end; usleep(1000)) {
            uint16_t key;
            bool breakKey;
            while (TerminalPollKey(&key, &breakKey)) {
                if (breakKey) exit(255);
                char word[16];
                snprintf(word, sizeof word, "<%04X>", key);
                Say(word);
            }
        }
        _exit(4);
    });
    ASSERT_TRUE(child.ReadUntil("<<up>>"));
    ASSERT_EQ(write(child.master, "q\x1b[A\x1bOP", 7), 7);
    EXPECT_TRUE(child.ReadUntil("<1071><4800><3B00>"));
    ASSERT_EQ(write(child.master, "\x03", 1), 1);
    int status = child.Wait();
    ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
    EXPECT_EQ(WEXITSTATUS(status), 255);
    ExpectRestoreAfter(child.output, "<3B00>");
    EXPECT_TRUE(child.ModesRestored());
}

TEST(TerminalScreen, TooSmallTerminalGetsAMessageUntilItGrows) {
    PtyChild child(60, 20, [] {
        std::vector<uint8_t> video = FixtureScreen();
        if (!TerminalStart(false)) _exit(3);
        for (long end = NowMs() + DeadlineMs; NowMs() < end; usleep(10000)) TerminalRefresh(video.data(), 80, 0, 0);
        exit(0);
    });
    ASSERT_TRUE(child.ReadUntil("this one is 60x20."));
    EXPECT_EQ(child.output.find("╔"), std::string::npos) << "drew on a terminal too small for it";
    size_t before = child.output.size();
    struct winsize size = {25, 80, 0, 0};
    ASSERT_EQ(ioctl(child.master, TIOCSWINSZ, &size), 0);
    EXPECT_TRUE(child.ReadUntil("╔══╗", before));
}

// The PC screen lives on the alternate screen: whatever way the program ends, the terminal shows
// the shell's screen again as it was, with the cursor below its last output.
TEST(TerminalScreen, TheShellsScreenComesBackAfterEveryEnd) {
    enum End { Exit, Killed, Interrupted };
    for (End end : {Exit, Killed, Interrupted}) {
        SCOPED_TRACE(end == Exit ? "exit" : end == Killed ? "SIGTERM" : "SIGINT");
        PtyChild child(80, 25, [end] {
            Say("the shell's output\r\n");
            std::vector<uint8_t> video = FixtureScreen();
            if (!TerminalStart(false)) _exit(3);
            TerminalRefresh(video.data(), 80, 10, 20);
            Say("<<up>>");
            if (end == Exit) exit(0);
            usleep(DeadlineMs * 1000);
            _exit(4);
        });
        ASSERT_TRUE(child.ReadUntil("<<up>>"));
        VtermScreen during(25, 80, true, true);
        during.Write(child.output.substr(0, child.output.find("<<up>>")));
        EXPECT_TRUE(during.Shows(1, "╔══╗")) << during.Row(1);
        EXPECT_FALSE(during.ShowsAnywhere("the shell's output"));
        if (end != Exit) kill(child.pid, end == Killed ? SIGTERM : SIGINT);
        child.Wait();
        VtermScreen after(25, 80, true, true);
        after.Write(child.output + "$ ");  // the prompt the shell writes next
        EXPECT_EQ(after.Row(1).substr(0, 18), "the shell's output");
        EXPECT_EQ(after.Row(2).substr(0, 2), "$ ") << "the prompt is not below the earlier output";
        EXPECT_FALSE(after.ShowsAnywhere("╔")) << "the PC screen stayed on the shell's screen";
        EXPECT_FALSE(after.ShowsAnywhere("Z")) << "the PC screen stayed on the shell's screen";
        EXPECT_EQ(after.PenSgr(), "0");
        EXPECT_TRUE(after.CursorVisible());
        EXPECT_TRUE(child.ModesRestored());
    }
}

// Below the PC screen, on a terminal that has a 26th row: the status row, in reverse video,
// redrawn at once (a line waiting for its caller draws nothing else meanwhile), with CP437
// names shown as such. Never on a 25-row terminal, where it would cover the PC's last row.
TEST(TerminalScreen, StatusRowBelowThePcScreenWhenTheTerminalIsTallEnough) {
    auto body = [] {
        std::vector<uint8_t> video = FixtureScreen();
        TerminalStatus("set before the start");
        if (!TerminalStart(false)) _exit(3);
        TerminalRefresh(video.data(), 80, 5, 2);
        Say("<<1>>");
        TerminalStatus("waiting for a caller on 127.0.0.1:2323");
        Say("<<2>>");
        TerminalStatus("J\x8Frgen on node 2, 5 minutes left");
        Say("<<3>>");
        TerminalStatus("");
        Say("<<4>>");
        exit(0);
    };
    {
        PtyChild child(100, 30, body);
        ASSERT_TRUE(child.ReadUntil("<<4>>"));
        child.Wait();
        auto upTo = [&](const char* marker) {
            auto screen = std::make_unique<VtermScreen>(30, 100, true, true);
            screen->Write(child.output.substr(0, child.output.find(marker)));
            return screen;
        };
        auto first = upTo("<<1>>");
        EXPECT_EQ(first->Row(26).substr(0, 21), " set before the start");
        EXPECT_EQ(first->Sgr(26, 2), "0;7");
        EXPECT_EQ(first->Sgr(26, 80), "0;7") << "the bar is as wide as the PC screen";
        EXPECT_EQ(first->Sgr(26, 81), "0") << "the bar is as wide as the PC screen";
        auto waiting = upTo("<<2>>");
        EXPECT_EQ(waiting->Row(26).substr(0, 40), " waiting for a caller on 127.0.0.1:2323 ");
        EXPECT_TRUE(waiting->Shows(1, "╔══╗")) << "the PC screen was disturbed";
        EXPECT_EQ(child.Between("<<1>>", "<<2>>").find("╔"), std::string::npos) << "redrew the PC screen for the status";
        EXPECT_EQ(child.Between("<<1>>", "<<2>>").substr(0, 2), "\x1b" "7") << "the cursor is not kept where the PC has it";
        auto caller = upTo("<<3>>");
        EXPECT_EQ(caller->Row(26).substr(0, 35), " JÅrgen on node 2, 5 minutes left ");
        auto cleared = upTo("<<4>>");
        EXPECT_EQ(cleared->Row(26), std::string(100, ' '));
        EXPECT_EQ(cleared->Sgr(26, 2), "0");
        for (int row = 1; row <= 25; ++row)  // (the markers land in row 3, where the PC's cursor is)
            if (row != 3) { EXPECT_EQ(cleared->Row(row), first->Row(row)) << "row " << row; }
    }
    {
        PtyChild child(80, 25, body);
        ASSERT_TRUE(child.ReadUntil("<<4>>"));
        EXPECT_EQ(child.output.find("waiting for a caller"), std::string::npos) << "a status row on a 25-row terminal";
        EXPECT_EQ(child.output.find("set before"), std::string::npos);
    }
}

// A terminal made taller while the program runs gets the status row with the next picture.
TEST(TerminalScreen, StatusRowAppearsWhenTheTerminalGrows) {
    PtyChild child(80, 25, [] {
        std::vector<uint8_t> video = FixtureScreen();
        if (!TerminalStart(false)) _exit(3);
        TerminalStatus("node 1, 9 minutes left");
        for (long end = NowMs() + DeadlineMs; NowMs() < end; usleep(10000)) TerminalRefresh(video.data(), 80, 0, 0);
        exit(0);
    });
    ASSERT_TRUE(child.ReadUntil("╔══╗"));
    EXPECT_EQ(child.output.find("9 minutes left"), std::string::npos);
    struct winsize size = {27, 80, 0, 0};
    ASSERT_EQ(ioctl(child.master, TIOCSWINSZ, &size), 0);
    EXPECT_TRUE(child.ReadUntil("node 1, 9 minutes left"));
}

// What a script gets on standard output: each row without its trailing blanks, down to the
// last row with something on it, CP437 as UTF-8.
TEST(ScreenAsText, RowsCutAtTheirLastCharacterDownToTheLastRowUsed) {
    struct Case {
        const char* name;
        std::vector<std::pair<int, std::string>> rows;  // row (0-based) and its text from column 1
        uint8_t columns;
        std::string text;
    } cases[] = {
        {"blank screen", {}, 80, ""},
        {"one row", {{0, "Line deleted!"}}, 80, "Line deleted!\n"},
        {"blank rows between are kept, after the last are not", {{1, "a"}, {3, " b"}}, 80, "\na\n\n b\n"},
        {"the last row and the last column", {{24, std::string(79, '-') + "Z"}}, 80,
         std::string(24, '\n') + std::string(79, '-') + "Z\n"},
        {"CP437", {{0, "P\x8FVEN \xC9\xCD\xBB \x01"}}, 80, "PÅVEN ╔═╗ ☺\n"},
        {"00h is blank at the end, drawn inside", {{0, std::string("x\0y\0\0", 5)}}, 80, "x\u2007y\n"},
        {"40 columns", {{0, "forty"}, {1, std::string(40, '#')}}, 40, "forty\n" + std::string(40, '#') + "\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> video(size_t{c.columns} * 25 * 2);
        for (size_t i = 0; i < video.size(); i += 2) video[i] = ' ', video[i + 1] = 0x1F;
        for (const auto& row : c.rows)
            for (size_t column = 0; column < row.second.size(); ++column)
                video[(size_t(row.first) * c.columns + column) * 2] = static_cast<uint8_t>(row.second[column]);
        EXPECT_EQ(ScreenText(video.data(), c.columns, 25), c.text);
    }
}

TEST(TerminalScreen, HeadlessOrNotATerminalLeavesItAlone) {
    // Under the test runner stdout may or may not be a terminal; headless never takes it.
    EXPECT_FALSE(TerminalStart(true));
    TerminalRefresh(FixtureScreen().data(), 80, 0, 0);  // must do nothing, not crash
    TerminalRestore();
}

}  // namespace
