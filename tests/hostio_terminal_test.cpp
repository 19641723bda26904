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
#include <string>
#include <vector>

#include "platform/host/devices/devices.h"
#include "tests/support/hostio_support.h"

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
    for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGQUIT}) {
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

TEST(TerminalScreen, HeadlessOrNotATerminalLeavesItAlone) {
    // Under the test runner stdout may or may not be a terminal; headless never takes it.
    EXPECT_FALSE(TerminalStart(true));
    TerminalRefresh(FixtureScreen().data(), 80, 0, 0);  // must do nothing, not crash
    TerminalRestore();
}

}  // namespace
