// The sysop's keyboard: what terminals send, as the PC's BIOS would have given it.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/host/devices/devices.h"
#include "platform/host/testbench/testbench.h"

namespace {

struct Decoded {
    size_t used;
    uint16_t key;
    bool breakKey;
};

Decoded Decode(const std::string& bytes, bool complete = true) {
    Decoded d;
    d.used = DecodeTerminalKey((const uint8_t*)bytes.data(), bytes.size(), complete, &d.key, &d.breakKey);
    return d;
}

TEST(KeyDecoder, TerminalSequencesToPcKeys) {
    struct Case {
        const char* bytes;
        uint16_t key;
    } cases[] = {
        // ordinary keys: ASCII with the scan code of the key that makes it
        {"a", 0x1E61}, {"A", 0x1E41}, {"1", 0x0231}, {"!", 0x0221}, {" ", 0x3920}, {"/", 0x352F},
        {"~", 0x297E}, {"\r", 0x1C0D}, {"\t", 0x0F09}, {"\x7f", 0x0E08}, {"\b", 0x0E08},
        {"\x01", 0x1E01}, {"\x1a", 0x2C1A}, {"\n", 0x1C0A},
        {"\x1b", 0x011B},
        // cursor keys, normal and application mode
        {"\x1b[A", 0x4800}, {"\x1b[B", 0x5000}, {"\x1b[C", 0x4D00}, {"\x1b[D", 0x4B00},
        {"\x1bOA", 0x4800}, {"\x1bOD", 0x4B00},
        // the editing keys in their xterm and VT220 spellings
        {"\x1b[H", 0x4700}, {"\x1bOH", 0x4700}, {"\x1b[1~", 0x4700}, {"\x1b[7~", 0x4700},
        {"\x1b[F", 0x4F00}, {"\x1bOF", 0x4F00}, {"\x1b[4~", 0x4F00}, {"\x1b[8~", 0x4F00},
        {"\x1b[2~", 0x5200}, {"\x1b[3~", 0x5300}, {"\x1b[5~", 0x4900}, {"\x1b[6~", 0x5100},
        // F1-F12: xterm, VT220, the Linux console
        {"\x1bOP", 0x3B00}, {"\x1bOQ", 0x3C00}, {"\x1bOR", 0x3D00}, {"\x1bOS", 0x3E00},
        {"\x1b[11~", 0x3B00}, {"\x1b[14~", 0x3E00}, {"\x1b[[A", 0x3B00}, {"\x1b[[E", 0x3F00},
        {"\x1b[15~", 0x3F00}, {"\x1b[17~", 0x4000}, {"\x1b[18~", 0x4100}, {"\x1b[19~", 0x4200},
        {"\x1b[20~", 0x4300}, {"\x1b[21~", 0x4400}, {"\x1b[23~", 0x8500}, {"\x1b[24~", 0x8600},
        // with modifiers (xterm: 2 Shift, 3 Alt, 5 Ctrl)
        {"\x1b[1;2P", 0x5400}, {"\x1b[1;5P", 0x5E00}, {"\x1b[1;3S", 0x6B00}, {"\x1b[15;2~", 0x5800},
        {"\x1b[24;5~", 0x8A00}, {"\x1b[1;5D", 0x7300}, {"\x1b[1;5C", 0x7400}, {"\x1b[1;3A", 0x9800},
        {"\x1b[1;2A", 0x4800}, {"\x1b[3;5~", 0x9300}, {"\x1b[Z", 0x0F00},
        // Alt+letter and Alt+digit through the Meta prefix
        {"\x1bx", 0x2D00}, {"\x1bX", 0x2D00}, {"\x1b" "a", 0x1E00}, {"\x1bq", 0x1000}, {"\x1bm", 0x3200},
        {"\x1b" "1", 0x7800}, {"\x1b" "0", 0x8100}, {"\x1bO", 0x1800},
        // typed UTF-8 comes back as the CP437 character
        {"\xc3\xa9", 0x0082}, {"\xc3\xbc", 0x0081}, {"\xe2\x96\x88", 0x00DB},
    };
    for (const Case& c : cases) {
        Decoded d = Decode(c.bytes);
        EXPECT_EQ(d.used, strlen(c.bytes)) << "sequence " << testing::PrintToString(std::string(c.bytes));
        EXPECT_EQ(d.key, c.key) << "sequence " << testing::PrintToString(std::string(c.bytes)) << std::hex
                                << " gave " << d.key;
        EXPECT_FALSE(d.breakKey);
    }
}

TEST(KeyDecoder, CtrlCIsBreakAndUnknownSequencesAreNoKey) {
    Decoded d = Decode("\x03");
    EXPECT_EQ(d.used, 1u);
    EXPECT_TRUE(d.breakKey);
    for (const char* unknown : {"\x1b[99~", "\x1b[200~", "\x1b[M", "\xe2\x82\xac" /* euro: not in CP437 */}) {
        d = Decode(unknown);
        EXPECT_EQ(d.used, strlen(unknown)) << testing::PrintToString(std::string(unknown));
        EXPECT_EQ(d.key, 0) << testing::PrintToString(std::string(unknown));
        EXPECT_FALSE(d.breakKey);
    }
}

// A sequence split across reads waits for its rest; given up on, its bytes are keys.
TEST(KeyDecoder, UnfinishedSequencesWaitThenFallApart) {
    for (const char* prefix : {"\x1b", "\x1b[", "\x1b[1", "\x1b[1;5", "\x1bO", "\x1b[[", "\xc3", "\xe2\x96"})
        EXPECT_EQ(Decode(prefix, false).used, 0u) << testing::PrintToString(std::string(prefix));
    Decoded d = Decode("\x1b[", true);  // Esc, then '[' on its own
    EXPECT_EQ(d.used, 1u);
    EXPECT_EQ(d.key, 0x011B);
    d = Decode("\x1b\x1b[A", true);  // Esc, then Up
    EXPECT_EQ(d.used, 1u);
    EXPECT_EQ(d.key, 0x011B);
    d = Decode("\xc3" "a", true);  // a stray lead byte is itself
    EXPECT_EQ(d.used, 1u);
    EXPECT_EQ(d.key, 0x00C3);
}

// ---- TerminalPollKey over real standard input, in a child with pristine module state ----------
// Runs `body` in a child whose stdin is a pipe fed with `input`; the child reports the keys
// it polled (as hex words, "B" for break, "." once TerminalKeyHandle gives up) on a pipe.
std::string KeysFromPipedStdin(const std::string& input, bool closeInput, int rounds = 400) {
    int in[2], report[2];
    EXPECT_EQ(pipe(in), 0);
    EXPECT_EQ(pipe(report), 0);
    pid_t child = fork();
    if (child == 0) {
        dup2(in[0], 0);
        close(in[0]);
        close(in[1]);
        close(report[0]);
        std::string seen;
        for (int round = 0; round < rounds; round++) {  // 5 ms each
            uint16_t key;
            bool breakKey;
            while (TerminalPollKey(&key, &breakKey)) {
                char word[8];
                snprintf(word, sizeof word, breakKey ? "B " : "%04X ", key);
                seen += word;
            }
            if (TerminalKeyHandle() < 0) {
                seen += ".";
                break;
            }
            usleep(5000);
        }
        (void)!write(report[1], seen.data(), seen.size());
        _exit(0);
    }
    close(in[0]);
    close(report[1]);
    EXPECT_EQ(write(in[1], input.data(), input.size()), (ssize_t)input.size());
    if (closeInput) close(in[1]);
    std::string seen;
    char buffer[256];
    ssize_t got;
    while ((got = read(report[0], buffer, sizeof buffer)) > 0) seen.append(buffer, (size_t)got);
    close(report[0]);
    if (!closeInput) close(in[1]);
    int status;
    waitpid(child, &status, 0);
    return seen;
}

TEST(KeyboardFromPipe, PipedBytesAreKeysAndLineEndsAreEnter) {
    // "echo y | sniprow 3": the LF of a text line is Enter; CR LF is one Enter; the sequence
    // decoder works on piped bytes too; the end of input ends the key source.
    EXPECT_EQ(KeysFromPipedStdin("y\nab\r\n\x1b[A\x03", true), "1579 1C0D 1E61 3062 1C0D 4800 B .");
}

TEST(KeyboardFromPipe, LoneEscapeIsTheEscKeyOnceNothingFollows) {
    EXPECT_EQ(KeysFromPipedStdin("\x1b", false, 40), "011B ");
}

// An idle machine sleeps until input comes or its clock is due; a lone ESC from the terminal
// brings no more input, and the key source decides it only after its escape wait. The machine
// asks the source how long it may sleep, so the ESC is a key within that wait, not at the next
// minute of the clock (a minute away here).
TEST(KeyboardFromPipe, AnIdleMachineWakesWhenALoneEscapeIsDecided) {
    int in[2], report[2];
    ASSERT_EQ(pipe(in), 0);
    ASSERT_EQ(pipe(report), 0);
    pid_t child = fork();
    if (child == 0) {
        dup2(in[0], 0);
        close(in[0]);
        close(report[0]);
        SimReset();
        SimSetKeySource(TerminalPollKey, TerminalKeyHandle);
        SimSetKeyPatience(TerminalKeyPatience);
        SimSetIdleTicks(0);
        SimSetTimeOfDay(12, 0);
        (void)!write(in[1], "\x1b", 1);
        timespec start, end;
        clock_gettime(CLOCK_MONOTONIC, &start);
        for (int halt = 0; halt < 5 && SimKeysWaiting() == 0; ++halt) WaitForInterruptWithin(TicksPerDay);
        clock_gettime(CLOCK_MONOTONIC, &end);
        long ms = (end.tv_sec - start.tv_sec) * 1000 + (end.tv_nsec - start.tv_nsec) / 1000000;
        char said[32];
        int n = snprintf(said, sizeof said, "%zu %ld", SimKeysWaiting(), ms);
        (void)!write(report[1], said, static_cast<size_t>(n));
        _exit(0);
    }
    close(report[1]);
    std::string seen;
    char buffer[64];
    ssize_t got;
    while ((got = read(report[0], buffer, sizeof buffer)) > 0) seen.append(buffer, static_cast<size_t>(got));
    close(report[0]);
    close(in[0]);
    close(in[1]);
    int status;
    waitpid(child, &status, 0);
    size_t keys = 0;
    long ms = -1;
    ASSERT_EQ(sscanf(seen.c_str(), "%zu %ld", &keys, &ms), 2) << seen;
    EXPECT_EQ(keys, 1u) << "the ESC never became a key";
    EXPECT_LT(ms, 5000) << "slept towards the next minute with the ESC held";
}

}  // namespace
