// The caller's line on real peers over 127.0.0.1, a socket pair, pipes and a pty: bytes both
// ways, the line's pace, bursts, a caller who never reads, telnet, the character sets.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "platform/host/devices/devices.h"
#include "platform/host/pcmodel/internal.h"
#include "platform/pcports.h"
#include "serial/serial.h"
#include "tests/support/hostio_support.h"
#include "tests/support/sim_support.h"

namespace {

const int DeadlineMs = 3000;  // every wait below gives up after this
const uint8_t DriverMcr = McrDtr | McrRts | McrOut2;

// What the door's driver does to a line when it opens the port: the first access, the rate,
// then OUT2 (from when on received bytes may enter the UART).
void OpenAsTheDriver(LineBackend* line, uint16_t divisor = 1) {
    line->Open();
    line->Divisor(divisor);
    line->ModemControl(DriverMcr);
}

std::string ReceiveBytes(LineBackend* line, size_t count, int waitMs = DeadlineMs) {
    std::string got;
    WaitFor(
        [&] {
            uint8_t b;
            while (got.size() < count && line->Receive(&b)) got += (char)b;
            return got.size() >= count;
        },
        waitMs);
    return got;
}

// The door sends, then waits: the machine's Idle lets the burst go.
void TransmitBytes(LineBackend* line, const std::string& bytes) {
    for (char c : bytes) line->Transmit((uint8_t)c);
    line->Idle();
}

void Send(int fd, const std::string& bytes) { ASSERT_EQ(write(fd, bytes.data(), bytes.size()), (ssize_t)bytes.size()); }

struct SocketPair {
    int line = -1, peer = -1;  // the door's end, the caller's end
    SocketPair() {
        int pair[2];
        EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
        line = pair[0], peer = pair[1];
    }
    ~SocketPair() { close(peer); }  // the door's end belongs to the line
};

using LineBackendTest = SimTest;

// Both directions, then the peer hangs up: bytes sent before it still come, at the line's pace,
// as a modem hands on the caller's last characters before it drops carrier; then carrier drops.
void ExpectBytesBothWaysThenCarrierDrop(LineBackend* line, int peer) {
    EXPECT_TRUE(line->Connected());
    EXPECT_GE(line->WaitHandle(), 0);
    std::string in = "hello\r\x01\xfe";
    Send(peer, in);
    EXPECT_EQ(ReceiveBytes(line, in.size()), in);
    TransmitBytes(line, std::string("world\x1b[2J\x80", 10));
    EXPECT_EQ(ReadBytes(peer, 10), std::string("world\x1b[2J\x80", 10));
    Send(peer, "bye");
    close(peer);
    EXPECT_EQ(ReceiveBytes(line, 3), "bye");
    EXPECT_TRUE(WaitFor([&] { return !line->Connected(); })) << "carrier stayed up after the peer closed";
    EXPECT_EQ(line->WaitHandle(), -1);
    TransmitBytes(line, "x");  // to nobody: no SIGPIPE, no hang
    EXPECT_FALSE(line->Connected());
}

TEST_F(LineBackendTest, ListenWaitsForTheCallerThenCarriesBytes) {
    int port = FreePort();
    std::unique_ptr<LineBackend> line(OpenLineBackend("listen:127.0.0.1:" + std::to_string(port)));
    ASSERT_TRUE(line);
    EXPECT_FALSE(line->Connected());  // nobody called yet
    int peer = ConnectTo(port);        // queued in the backlog; Open takes the call
    OpenAsTheDriver(line.get());
    std::string none = ReadBytes(peer, 1, 100);  // a plain TCP line says nothing on its own
    EXPECT_EQ(none, "");
    TransmitBytes(line.get(), "\xff");
    EXPECT_EQ(ReadBytes(peer, 1), "\xff");  // no telnet doubling here
    ExpectBytesBothWaysThenCarrierDrop(line.get(), peer);
}

TEST_F(LineBackendTest, ListenWithoutHostBindsLoopback) {
    int port = FreePort();
    std::unique_ptr<LineBackend> line(OpenLineBackend("listen:" + std::to_string(port)));
    ASSERT_TRUE(line);
    int peer = ConnectTo(port);
    OpenAsTheDriver(line.get());
    ExpectBytesBothWaysThenCarrierDrop(line.get(), peer);
}

TEST_F(LineBackendTest, ConnectCallsOut) {
    int server = socket(AF_INET, SOCK_STREAM, 0);
    struct sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(server, (struct sockaddr*)&a, sizeof a), 0);
    listen(server, 1);
    socklen_t size = sizeof a;
    getsockname(server, (struct sockaddr*)&a, &size);
    std::unique_ptr<LineBackend> line(OpenLineBackend("connect:127.0.0.1:" + std::to_string(ntohs(a.sin_port))));
    ASSERT_TRUE(line);
    int peer = accept(server, nullptr, nullptr);
    close(server);
    OpenAsTheDriver(line.get());
    ExpectBytesBothWaysThenCarrierDrop(line.get(), peer);
}

TEST_F(LineBackendTest, InheritedSocketHandle) {
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    std::unique_ptr<LineBackend> line(OpenLineBackend("fd:" + std::to_string(pair[0])));
    ASSERT_TRUE(line);
    OpenAsTheDriver(line.get());
    ExpectBytesBothWaysThenCarrierDrop(line.get(), pair[1]);
}

// ---- The line's pace and the door's waits ------------------------------------------------------------

// A byte the caller typed before the door opened the port is the driver's first key, not the
// stale byte its open throws away: the line gives nothing to the UART before OUT2.
TEST_F(LineBackendTest, TypeaheadReachesTheDriverInOrder) {
    SocketPair pair;
    std::unique_ptr<LineBackend> line(OpenLineBackend("fd:" + std::to_string(pair.line)));
    ASSERT_TRUE(line);
    SimAttachLine(1, line.get());
    Send(pair.peer, "yn");
    usleep(20000);
    SerialInit();
    ASSERT_TRUE(SerialOpen(1, 38400));
    std::string got;
    WaitFor([&] {
        PortIn(Com1Base + RegLsr);  // an interrupt point: the line moves a byte when it is due
        while (SerialAvailable()) got += (char)SerialRead();
        return got.size() >= 2;
    });
    EXPECT_EQ(got, "yn");
    SerialClose();
    SimAttachLine(1, nullptr);
}

// One byte per character time at the divisor's rate, never a flood: over any stretch, the bytes
// the UART got are at most the stretch's character times and one. A line that was quiet owes
// its caller no time: the first byte after a pause comes at once, the next one a character later.
TEST_F(LineBackendTest, ReceivedBytesComeNoFasterThanTheLineRate) {
    SocketPair pair;
    std::unique_ptr<LineBackend> line(OpenLineBackend("fd:" + std::to_string(pair.line)));
    ASSERT_TRUE(line);
    const uint16_t divisor = 1536;  // 75 bps: 10 bits a character, 133 ms each
    const double characterMs = 1000.0 * 10 * divisor / 115200;
    const size_t typed = 6;
    OpenAsTheDriver(line.get(), divisor);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "a fresh line" : "after a pause");
        const std::string keys(typed, static_cast<char>('a' + round));
        Send(pair.peer, keys);
        long start = NowMs();
        std::string got = ReceiveBytes(line.get(), 1, 400);
        EXPECT_EQ(got.size(), 1u) << "the first byte waited";
        EXPECT_LT(NowMs() - start, 80) << "the first byte waited for a character time";
        got += ReceiveBytes(line.get(), typed - got.size(), 300);
        long elapsed = NowMs() - start;
        EXPECT_LE(got.size(), static_cast<size_t>(elapsed / characterMs) + 1) << got.size() << " bytes in " << elapsed << " ms";
        EXPECT_GE(got.size(), 2u);
        got += ReceiveBytes(line.get(), typed - got.size(), 2000);
        EXPECT_EQ(got, keys);
        usleep(500000);
    }
}

// A read takes everything the kernel holds, so the handle no longer wakes the idle call's poll()
// for the bytes after the first: the machine must see them waiting in the backend, or a line typed
// ahead (or pasted) reaches the door one byte per timer tick.
TEST_F(LineBackendTest, BytesHeldInTheBackendKeepTheIdleCallAwake) {
    SocketPair pair;
    std::unique_ptr<LineBackend> line(OpenLineBackend("fd:" + std::to_string(pair.line)));
    ASSERT_TRUE(line);
    SimAttachLine(1, line.get());
    const uint16_t base = Com1Base;  // COM1, FIFO off: one byte at a time moves into the UART
    PortOut(base + RegLcr, LcrDlab);  // the driver's first access opens the line; divisor 1
    PortOut(base + RegDivisorLow, 1);
    PortOut(base + RegDivisorHigh, 0);
    PortOut(base + RegLcr, LcrEightNoneOne);
    PortOut(base + RegMcr, DriverMcr);
    Send(pair.peer, "abc");
    for (char c : std::string("abc")) {
        EXPECT_TRUE(WaitFor([&] { return (PortIn(base + RegLsr) & LsrDataReady) != 0; }));
        EXPECT_EQ(PortIn(base), c);
        if (c != 'c') {
            EXPECT_GE(LinesIdle(), 0) << "bytes wait in the backend; the idle call would sleep a whole tick";
        }
    }
    EXPECT_EQ(LinesIdle(), -1) << "nothing left: the idle call may sleep";
    SimAttachLine(1, nullptr);
}

// What the door sends waits for the door to wait; a full burst goes at once.
TEST_F(LineBackendTest, OutputGoesInBurstsWhenTheDoorWaits) {
    SocketPair pair;
    std::unique_ptr<LineBackend> line(OpenLineBackend("fd:" + std::to_string(pair.line)));
    ASSERT_TRUE(line);
    OpenAsTheDriver(line.get());
    for (char c : std::string("a short echo")) line->Transmit((uint8_t)c);
    EXPECT_EQ(ReadBytes(pair.peer, 1, 50), "") << "written before the door waited";
    line->Idle();
    EXPECT_EQ(ReadBytes(pair.peer, 12), "a short echo");
    std::string screen(6000, 'w');
    for (char c : screen) line->Transmit((uint8_t)c);
    EXPECT_EQ(ReadBytes(pair.peer, 4096).size(), 4096u) << "a full burst waited";
    line->Idle();
    EXPECT_EQ(ReadBytes(pair.peer, 6000 - 4096).size(), 6000u - 4096);
}

// The door never waits in a write: what the caller does not take waits in the line, and when
// that is full the modem drops CTS. A caller who then takes nothing for the door's inactivity
// limit (300 s on the BIOS clock) has hung up; one who reads again gets all of it.
TEST_F(LineBackendTest, ACallerWhoNeverReadsCannotHoldTheDoor) {
    for (bool reads : {true, false}) {
        SCOPED_TRACE(reads ? "the caller reads again" : "the caller never reads");
        SocketPair pair;
        int small = 4096;
        setsockopt(pair.peer, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        setsockopt(pair.line, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
        std::unique_ptr<LineBackend> line(OpenLineBackend("fd:" + std::to_string(pair.line)));
        ASSERT_TRUE(line);
        OpenAsTheDriver(line.get());
        size_t sent = 0;
        long start = NowMs();
        while (line->ClearToSend() && sent < (8u << 20)) {
            line->Transmit('0' + sent % 10);
            if (++sent % 512 == 0) line->Idle();
        }
        EXPECT_FALSE(line->ClearToSend()) << sent << " bytes went into a caller who reads nothing";
        EXPECT_LT(NowMs() - start, 2000) << "the sends waited for the caller";
        EXPECT_TRUE(line->Connected());
        SimAdvanceTicks(300 * 1675 / 92 - 20);
        line->Idle();
        EXPECT_TRUE(line->Connected()) << "hung up before the limit";
        if (reads) {
            std::string got;
            WaitFor([&] {
                got += ReadBytes(pair.peer, sent - got.size(), 10);
                line->ClearToSend();
                line->Idle();
                return got.size() >= sent;
            });
            ASSERT_EQ(got.size(), sent);
            for (size_t i = 0; i < sent; i += 997) ASSERT_EQ(got[i], '0' + i % 10) << i;
            SimAdvanceTicks(40);
            line->Idle();
            EXPECT_TRUE(line->Connected());
        } else {
            SimAdvanceTicks(40);
            line->Idle();
            EXPECT_FALSE(line->Connected()) << "a caller who took nothing for the limit kept the line";
        }
    }
}

// A caller who types on and reads nothing, on a line whose buffers take every send (a socket's
// grow to megabytes): what waits unread counts, not whether the sends went. Five minutes in
// which the caller took (almost) none of it end the call, typed keys or not; a caller who
// takes a little now and then is not stalled.
TEST_F(LineBackendTest, TypingWithoutReadingIsAStallWhateverTheSendsDo) {
    struct Case {
        const char* what;
        size_t readsPerMinute;  // bytes the caller takes each minute
        bool stays;
    } cases[] = {
        {"the caller takes nothing", 0, false},
        {"the caller takes 300 bytes a minute", 300, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SocketPair pair;
        int big = 1 << 20;  // room for far more than five minutes of echoes
        ASSERT_EQ(setsockopt(pair.line, SOL_SOCKET, SO_SNDBUFFORCE, &big, sizeof big), 0) << "needs root";
        std::unique_ptr<LineBackend> line(OpenLineBackend("fd:" + std::to_string(pair.line)));
        ASSERT_TRUE(line);
        OpenAsTheDriver(line.get());
        int seconds = 0;
        for (; seconds < 400 && line->Connected(); ++seconds) {
            Send(pair.peer, "x\x7f");          // a key and Backspace ...
            line->Woken(true);                  // as the idle wait's sleep on the handle says
            ReceiveBytes(line.get(), 2);
            TransmitBytes(line.get(), "x\b \b");  // ... and the door's echo of them
            if (c.readsPerMinute && seconds % 60 == 59) ReadBytes(pair.peer, c.readsPerMinute, 50);
            SimAdvanceTicks((seconds + 1) * 1675 / 92 - seconds * 1675 / 92);  // one second of BIOS ticks
            line->Idle();
        }
        if (c.stays) {
            EXPECT_TRUE(line->Connected()) << "a caller who reads a little was taken for one who reads nothing";
        } else {
            EXPECT_FALSE(line->Connected()) << "typed for " << seconds << " s and read (almost) nothing, still on";
            EXPECT_GE(seconds, 299) << "hung up before the five minutes";
            EXPECT_LE(seconds, 302);
        }
    }
}

// ---- Telnet ---------------------------------------------------------------------------------------
const std::string Iac = "\xff";
std::string Cmd(uint8_t verb, uint8_t option) { return Iac + (char)verb + (char)option; }
enum : uint8_t { Will = 251, Wont = 252, Do = 253, Dont = 254, Sb = 250, Se = 240, Nop = 241 };
enum : uint8_t { Binary = 0, Echo = 1, Sga = 3, TerminalType = 24, Naws = 31 };
const std::string Greeting = Cmd(Will, Echo) + Cmd(Will, Sga) + Cmd(Will, Binary) + Cmd(Do, Sga) + Cmd(Do, Binary);
const std::string AskType = Cmd(Do, TerminalType);
const std::string TypeQuestion = Iac + (char)Sb + (char)TerminalType + '\x01' + Iac + (char)Se;
std::string TypeAnswer(const std::string& name) { return Iac + (char)Sb + (char)TerminalType + '\0' + name + Iac + (char)Se; }

// The line reads the caller as the machine would ask it; the answers it writes, until `want`
// has come (or the deadline).
std::string Answers(LineBackend* line, int peer, size_t want) {
    std::string got;
    WaitFor([&] {
        line->Connected();
        got += ReadBytes(peer, want - got.size(), 5);
        return got.size() >= want;
    });
    return got;
}

TEST_F(LineBackendTest, TelnetNegotiatesAndStripsCommands) {
    int port = FreePort();
    std::unique_ptr<LineBackend> line(OpenLineBackend("telnet:127.0.0.1:" + std::to_string(port) + ",cp437"));
    ASSERT_TRUE(line);
    int peer = ConnectTo(port);
    OpenAsTheDriver(line.get());
    // The server's opening: we echo, no go-ahead, 8-bit binary both ways.
    EXPECT_EQ(ReadBytes(peer, Greeting.size()), Greeting);

    // A client's replies and offers mixed into its keys, the way a telnet client sends them.
    std::string client = Cmd(Do, Echo) + Cmd(Do, Sga) + Cmd(Will, Binary) + Cmd(Will, Sga)  // agreed: no reply
                         + Cmd(Will, Naws) + Iac + (char)Sb + "\x1f\x00\x50\x00\x18" + Iac + (char)Se  // NAWS
                         + "a" + Iac + Iac + "\r\n" + "b\r" + std::string(1, '\0') + Cmd(Do, TerminalType)
                         + Iac + (char)Nop + "c" + Cmd(Will, Echo) + "\r";
    Send(peer, client);
    EXPECT_EQ(ReceiveBytes(line.get(), 7), "a\xff\rb\rc\r");
    // Refusals only for what was not agreed: NAWS, our own terminal type, a client that would echo.
    std::string refusals = Cmd(Dont, Naws) + Cmd(Wont, TerminalType) + Cmd(Dont, Echo);
    EXPECT_EQ(ReadBytes(peer, refusals.size()), refusals);

    TransmitBytes(line.get(), "x\xffy");  // FFh doubled on the wire
    EXPECT_EQ(ReadBytes(peer, 4), "x\xff\xffy");
    close(peer);
    EXPECT_TRUE(WaitFor([&] { return !line->Connected(); }));
}

// RFC 1143: an answer only where a request changes an option's state, and a refusal once. Each
// step ends with a request for a fresh unknown option, whose one refusal marks where the step's
// answers end.
TEST_F(LineBackendTest, TelnetAnswersOnlyWhatChangesAnOption) {
    SocketPair pair;
    std::unique_ptr<LineBackend> line(OpenLineBackend("fd:" + std::to_string(pair.line) + ",telnet,cp437"));
    ASSERT_TRUE(line);
    OpenAsTheDriver(line.get());
    ASSERT_EQ(ReadBytes(pair.peer, Greeting.size()), Greeting);
    struct Step {
        const char* what;
        std::string sent, answered;
    } steps[] = {
        {"our offers agreed", Cmd(Do, Echo) + Cmd(Do, Sga) + Cmd(Do, Binary) + Cmd(Will, Sga) + Cmd(Will, Binary), ""},
        {"agreed again", Cmd(Do, Echo) + Cmd(Will, Binary), ""},
        {"an unknown option, asked of us twice", Cmd(Do, 5) + Cmd(Do, 5), Cmd(Wont, 5)},
        {"and once more", Cmd(Do, 5), ""},
        {"an unknown option offered twice", Cmd(Will, 5) + Cmd(Will, 5), Cmd(Dont, 5)},
        {"the client stops our echo", Cmd(Dont, Echo) + Cmd(Dont, Echo), Cmd(Wont, Echo)},
        {"and wants it back", Cmd(Do, Echo), Cmd(Will, Echo)},
        {"the client stops binary", Cmd(Wont, Binary), Cmd(Dont, Binary)},
        {"and offers it again", Cmd(Will, Binary), Cmd(Do, Binary)},
        {"a terminal type offered when the set is fixed", Cmd(Will, TerminalType), Cmd(Dont, TerminalType)},
    };
    uint8_t marker = 100;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        Send(pair.peer, step.sent + Cmd(Do, marker));
        std::string expected = step.answered + Cmd(Wont, marker);
        EXPECT_EQ(testing::PrintToString(Answers(line.get(), pair.peer, expected.size())), testing::PrintToString(expected));
        ++marker;
    }
    // A caller who asks for the same refused option without end gets no more to read.
    std::string flood;
    for (int i = 0; i < 20000; ++i) flood += Cmd(Do, 7);
    Send(pair.peer, flood + Cmd(Do, marker));
    std::string expected = Cmd(Wont, 7) + Cmd(Wont, marker);
    EXPECT_EQ(testing::PrintToString(Answers(line.get(), pair.peer, expected.size())), testing::PrintToString(expected));
    EXPECT_EQ(ReadBytes(pair.peer, 1, 50), "");
}

// With the BBS's negotiation done before the door, the door starts none of its own: only the
// terminal-type question when the character set hangs on it, and nothing when it is given.
TEST_F(LineBackendTest, TelnetWithoutNegotiationTakesTheBbsAgreementsAsMade) {
    for (bool asks : {true, false}) {
        SCOPED_TRACE(asks ? "the character set follows the terminal type" : "the character set is given");
        SocketPair pair;
        std::unique_ptr<LineBackend> line(
            OpenLineBackend("fd:" + std::to_string(pair.line) + ",telnet-passive" + (asks ? "" : ",cp437")));
        ASSERT_TRUE(line);
        OpenAsTheDriver(line.get());
        Send(pair.peer, Cmd(Do, Echo) + Cmd(Will, Sga) + Cmd(Do, 99));  // as agreed with the BBS: no answer
        std::string expected = (asks ? AskType + TypeQuestion : "") + Cmd(Wont, 99);
        EXPECT_EQ(testing::PrintToString(Answers(line.get(), pair.peer, expected.size())), testing::PrintToString(expected));
        if (asks) Send(pair.peer, TypeAnswer("ANSI"));
        Send(pair.peer, "hi\r" + std::string(1, '\0') + "x" + Iac + Iac + "\r\n");
        EXPECT_EQ(ReceiveBytes(line.get(), 6), "hi\rx\xff\r");
        TransmitBytes(line.get(), "\x8f\xff");
        EXPECT_EQ(ReadBytes(pair.peer, 3), "\x8f\xff\xff");
    }
}

// A sub-negotiation that never ends (IAC SB TERMINAL-TYPE IS "xterm", then no IAC SE) cannot
// swallow the call: it ends after SubLimitBytes, or once it has been open as long as the
// terminal-type wait, and the caller's keys are keys again. One that ends as it should keeps
// its bytes out of the keys whatever they hold.
TEST_F(LineBackendTest, TelnetSubnegotiationWithoutAnEndIsBounded) {
    const std::string unended = Iac + (char)Sb + (char)TerminalType + '\0' + "xterm";
    const size_t filler = TelnetSession::SubLimitBytes - 7;  // the sub's bytes up to its limit, "xterm" and all
    struct Case {
        const char* what;
        std::string first;  // sent, then (after `waitMs`) "hi\r"
        int waitMs;
        std::string keys;   // what reaches the UART
    } cases[] = {
        {"ended: the keys after it only", unended + Iac + (char)Se, 0, "hi\r"},
        {"a long one that ends inside the limit", Iac + (char)Sb + std::string(filler + 4, 'z') + Iac + (char)Se, 0, "hi\r"},
        {"past the limit: keys again", unended + std::string(filler, 'k') + "key", 0, "keyhi\r"},
        {"open as long as the type wait: keys again", unended, 2100, "hi\r"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SocketPair pair;
        std::unique_ptr<LineBackend> line(OpenLineBackend("fd:" + std::to_string(pair.line) + ",telnet,cp437"));
        ASSERT_TRUE(line);
        OpenAsTheDriver(line.get());
        ASSERT_EQ(ReadBytes(pair.peer, Greeting.size()), Greeting);
        Send(pair.peer, c.first);
        std::string got = ReceiveBytes(line.get(), c.keys.size(), 200);  // the line takes in what came
        if (c.waitMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(c.waitMs));
        Send(pair.peer, "hi\r");
        got += ReceiveBytes(line.get(), c.keys.size() - got.size());
        EXPECT_EQ(testing::PrintToString(got), testing::PrintToString(c.keys));
    }
}

// The caller's terminal type decides the character set: what the door said before the answer
// waits for it, and goes out in the chosen set. No answer at all means CP437 after a short wait.
TEST_F(LineBackendTest, TelnetTerminalTypeChoosesTheCharacterSet) {
    struct Case {
        const char* what;
        std::string answer;  // after the client's WILL TERMINAL-TYPE ("" : none at all)
        bool willAnswer;
        std::string shown;   // "\x8f\xc4" as the caller gets it
    } cases[] = {
        {"xterm", TypeAnswer("XTERM-256COLOR"), true, "Å─"},
        {"a BBS terminal", TypeAnswer("ansi-bbs"), true, "\x8f\xc4"},
        {"refused", Cmd(Wont, TerminalType), false, "\x8f\xc4"},
        {"no answer", "", false, "\x8f\xc4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SocketPair pair;
        std::unique_ptr<LineBackend> line(OpenLineBackend("fd:" + std::to_string(pair.line) + ",telnet"));
        ASSERT_TRUE(line);
        long start = NowMs();
        OpenAsTheDriver(line.get());
        ASSERT_EQ(ReadBytes(pair.peer, Greeting.size() + AskType.size()), Greeting + AskType);
        TransmitBytes(line.get(), "\x8f\xc4");
        EXPECT_EQ(ReadBytes(pair.peer, 1, 100), "") << "sent before the character set was known";
        if (c.willAnswer) {
            Send(pair.peer, Cmd(Will, TerminalType));
            EXPECT_EQ(Answers(line.get(), pair.peer, TypeQuestion.size()), TypeQuestion);
        }
        if (!c.answer.empty()) Send(pair.peer, c.answer);
        std::string got;
        WaitFor([&] {
            line->Connected();
            line->Idle();
            got += ReadBytes(pair.peer, c.shown.size() - got.size(), 5);
            return got.size() >= c.shown.size();
        });
        EXPECT_EQ(got, c.shown);
        if (c.answer.empty()) EXPECT_GE(NowMs() - start, 1900) << "CP437 chosen before the client had time to answer";
        else EXPECT_LT(NowMs() - start, 1000);
    }
}

TEST(TerminalTypes, BbsTerminalsGetCp437AndUnixTerminalsUtf8) {
    struct Case {
        const char* type;
        LineCharset charset;
    } cases[] = {
        {"ansi", LineCharset::Cp437},          {"ANSI", LineCharset::Cp437},
        {"ansi-bbs", LineCharset::Cp437},      {"ansi.sys", LineCharset::Cp437},
        {"pcansi", LineCharset::Cp437},        {"PCANSI-25", LineCharset::Cp437},
        {"syncterm", LineCharset::Cp437},      {"SyncTERM", LineCharset::Cp437},
        {"cp437", LineCharset::Cp437},         {"scoansi", LineCharset::Cp437},
        {"", LineCharset::Cp437},              {"unknown", LineCharset::Cp437},
        {"network", LineCharset::Cp437},       {"xterm", LineCharset::Utf8},
        {"XTERM-256COLOR", LineCharset::Utf8}, {"vt100", LineCharset::Utf8},
        {"VT220", LineCharset::Utf8},          {"linux", LineCharset::Utf8},
        {"screen", LineCharset::Utf8},         {"screen.xterm-256color", LineCharset::Utf8},
        {"tmux-256color", LineCharset::Utf8},  {"rxvt-unicode", LineCharset::Utf8},
        {"putty", LineCharset::Utf8},          {"dumb", LineCharset::Utf8},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CharsetForTerminalType(c.type) == LineCharset::Utf8, c.charset == LineCharset::Utf8) << c.type;
}

// A UTF-8 caller types UTF-8 and sees the PC's glyphs; what the door gets and stores is CP437.
TEST_F(LineBackendTest, Utf8CallerBothWays) {
    for (const char* options : {",utf8", ",telnet-passive,utf8"}) {
        SCOPED_TRACE(options);
        SocketPair pair;
        std::unique_ptr<LineBackend> line(OpenLineBackend("fd:" + std::to_string(pair.line) + options));
        ASSERT_TRUE(line);
        OpenAsTheDriver(line.get());
        Send(pair.peer, "Grüße €\r");
        EXPECT_EQ(ReceiveBytes(line.get(), 8), "Gr\x81\xe1" "e ?\r");
        TransmitBytes(line.get(), "\xc9\xcd\xbb\xb0\x8f\x7f\xff|");  // box, shade, Å, DEL, FFh: one cell each
        std::string shown = "╔═╗░Å⌂\u00a0|";
        EXPECT_EQ(ReadBytes(pair.peer, shown.size()), shown);
    }
}

// term=TYPE: a carrier that told the terminal type itself (an SSH session's TERM) gets the
// character set that a telnet client naming that type would.
TEST_F(LineBackendTest, TermOptionChoosesTheCharacterSetByTheTerminalTypeTable) {
    struct Case {
        const char* options;
        std::string typed, stored, sent, shown;
    } cases[] = {
        {",term=xterm-256color", "Jü", "J\x81", "\x8f", "Å"},
        {",term=linux", "Jü", "J\x81", "\x8f", "Å"},
        {",term=ansi-bbs", "J\x81", "J\x81", "\x8f", "\x8f"},
        {",term=", "J\x81", "J\x81", "\x8f", "\x8f"},  // a session without a terminal type
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        SocketPair pair;
        std::unique_ptr<LineBackend> line(OpenLineBackend("fd:" + std::to_string(pair.line) + c.options));
        ASSERT_TRUE(line);
        OpenAsTheDriver(line.get());
        Send(pair.peer, c.typed);
        EXPECT_EQ(ReceiveBytes(line.get(), c.stored.size()), c.stored);
        TransmitBytes(line.get(), c.sent);
        EXPECT_EQ(ReadBytes(pair.peer, c.shown.size()), c.shown);
    }
}

// ---- A tty device: the far end of a pty stands for the modem ------------------------------------
TEST_F(LineBackendTest, TtyDeviceIsRawTakesItsSpeedFromTheDivisorAndDropsOnHangUp) {
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    std::string slave = ptsname(master);
    std::unique_ptr<LineBackend> line(OpenLineBackend(slave));
    ASSERT_TRUE(line);
    OpenAsTheDriver(line.get());  // DTR, RTS, OUT2: a pty has no modem lines, and must not mind

    struct Speed {
        uint16_t divisor;
        speed_t speed;
    } speeds[] = {{12, B9600}, {1, B115200}, {3, B38400}, {6, B19200}, {96, B1200}, {2, B57600}};
    int probe = open(slave.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(probe, 0);
    for (const Speed& s : speeds) {
        line->Divisor(s.divisor);
        struct termios modes;
        ASSERT_EQ(tcgetattr(probe, &modes), 0);
        EXPECT_EQ(cfgetospeed(&modes), s.speed) << "divisor " << s.divisor;
        EXPECT_EQ(modes.c_lflag & (ECHO | ICANON | ISIG), 0u);  // raw: the tty echoes nothing itself
        EXPECT_EQ(modes.c_cflag & HUPCL, 0u);                   // closing must not drop DTR
    }
    close(probe);
    line->Divisor(1);

    EXPECT_TRUE(line->Connected());
    EXPECT_TRUE(line->ClearToSend());
    ASSERT_EQ(write(master, "abc\r\x03", 5), 5);
    EXPECT_EQ(ReceiveBytes(line.get(), 5), "abc\r\x03");
    TransmitBytes(line.get(), "xyz\n");
    EXPECT_EQ(ReadBytes(master, 4), "xyz\n");  // no echo of "abc", no CR added to the LF
    close(master);
    EXPECT_TRUE(WaitFor([&] { return !line->Connected(); })) << "carrier stayed up after the hang-up";
    EXPECT_FALSE(line->ClearToSend());
}

// ---- stdio: in a child whose standard input and output are pipes --------------------------------
TEST_F(LineBackendTest, StdioIsTheCallerAndTakesTheTerminalAway) {
    int toChild[2], fromChild[2];
    ASSERT_EQ(pipe(toChild), 0);
    ASSERT_EQ(pipe(fromChild), 0);
    pid_t child = fork();
    if (child == 0) {
        dup2(toChild[0], 0);
        dup2(fromChild[1], 1);
        close(toChild[0]), close(toChild[1]), close(fromChild[0]), close(fromChild[1]);
        LineBackend* line = OpenLineBackend("stdio");
        if (!line) _exit(10);
        uint16_t key;
        bool breakKey;
        if (!StdioIsLine() || TerminalStart(false) || TerminalPollKey(&key, &breakKey)) _exit(11);
        OpenAsTheDriver(line);
        // Echo each byte back upper-cased until the caller hangs up.
        for (long end = NowMs() + DeadlineMs; NowMs() < end;) {
            uint8_t b;
            while (line->Receive(&b)) line->Transmit((uint8_t)toupper(b));
            line->Idle();
            if (!line->Connected()) _exit(0);
            usleep(1000);
        }
        _exit(12);
    }
    close(toChild[0]);
    close(fromChild[1]);
    ASSERT_EQ(write(toChild[1], "ping", 4), 4);
    EXPECT_EQ(ReadBytes(fromChild[0], 4), "PING");
    close(toChild[1]);  // the caller hangs up
    int status = -1;
    WaitFor([&] { return waitpid(child, &status, WNOHANG) == child; });
    if (!WIFEXITED(status)) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
    }
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "10: no line, 11: terminal or keys still on stdio, 12: no carrier drop";
    close(fromChild[0]);
}

TEST_F(LineBackendTest, SettingsThatCannotBeUsed) {
    for (const char* bad : {"", "bogus", "listen:", "listen:host:", "listen:99999", "listen:12ab", "telnet:",
                            "connect:2323", "connect:127.0.0.1:", "fd:", "fd:x", "fd:987", "/no/such/tty",
                            "/dev/null", "stdio,", "stdio,bogus", "stdio,UTF8", "stdio,utf8,cp437", "stdio,term=xterm,cp437",
                            "stdio,telnet,telnet", "stdio,telnet,telnet-passive", ",telnet"}) {
        testing::internal::CaptureStderr();
        LineBackend* line = OpenLineBackend(bad);
        std::string message = testing::internal::GetCapturedStderr();
        EXPECT_EQ(line, nullptr) << bad;
        EXPECT_FALSE(message.empty()) << "no word on stderr for \"" << bad << "\"";
        delete line;
    }
}

}  // namespace
