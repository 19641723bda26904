// The caller's line on real peers over 127.0.0.1, a socket pair, pipes and a pty.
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

#include <functional>
#include <memory>
#include <string>

#include "platform/host/devices/devices.h"
#include "platform/host/pcmodel/internal.h"
#include "platform/pcports.h"
#include "tests/support/hostio_support.h"
#include "tests/support/sim_support.h"

namespace {

const int DeadlineMs = 3000;  // every wait below gives up after this

std::string ReceiveBytes(LineBackend* line, size_t count) {
    std::string got;
    WaitFor([&] {
        uint8_t b;
        while (got.size() < count && line->Receive(&b)) got += (char)b;
        return got.size() >= count;
    });
    return got;
}

void TransmitBytes(LineBackend* line, const std::string& bytes) {
    for (char c : bytes) line->Transmit((uint8_t)c);
}

// Both directions, then the peer hangs up: carrier drops, bytes sent before stay readable.
void ExpectBytesBothWaysThenCarrierDrop(LineBackend* line, int peer) {
    EXPECT_TRUE(line->Connected());
    EXPECT_GE(line->WaitHandle(), 0);
    std::string in = "hello\r\x01\xfe";
    ASSERT_EQ(write(peer, in.data(), in.size()), (ssize_t)in.size());
    EXPECT_EQ(ReceiveBytes(line, in.size()), in);
    TransmitBytes(line, std::string("world\x1b[2J\x80", 10));
    EXPECT_EQ(ReadBytes(peer, 10), std::string("world\x1b[2J\x80", 10));
    ASSERT_EQ(write(peer, "bye", 3), 3);
    close(peer);
    EXPECT_TRUE(WaitFor([&] { return !line->Connected(); })) << "carrier stayed up after the peer closed";
    EXPECT_EQ(ReceiveBytes(line, 3), "bye");
    EXPECT_EQ(line->WaitHandle(), -1);
    line->Transmit('x');  // to nobody: no SIGPIPE, no hang
    EXPECT_FALSE(line->Connected());
}

TEST(LineBackend, ListenWaitsForTheCallerThenCarriesBytes) {
    int port = FreePort();
    std::unique_ptr<LineBackend> line(OpenLineBackend("listen:127.0.0.1:" + std::to_string(port)));
    ASSERT_TRUE(line);
    EXPECT_FALSE(line->Connected());  // nobody called yet
    int peer = ConnectTo(port);        // queued in the backlog; Open takes the call
    line->Open();
    std::string none = ReadBytes(peer, 1, 100);  // a plain TCP line says nothing on its own
    EXPECT_EQ(none, "");
    TransmitBytes(line.get(), "\xff");
    EXPECT_EQ(ReadBytes(peer, 1), "\xff");  // no telnet doubling here
    ExpectBytesBothWaysThenCarrierDrop(line.get(), peer);
}

TEST(LineBackend, ListenWithoutHostBindsLoopback) {
    int port = FreePort();
    std::unique_ptr<LineBackend> line(OpenLineBackend("listen:" + std::to_string(port)));
    ASSERT_TRUE(line);
    int peer = ConnectTo(port);
    line->Open();
    ExpectBytesBothWaysThenCarrierDrop(line.get(), peer);
}

TEST(LineBackend, ConnectCallsOut) {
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
    line->Open();
    ExpectBytesBothWaysThenCarrierDrop(line.get(), peer);
}

TEST(LineBackend, InheritedSocketHandle) {
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    std::unique_ptr<LineBackend> line(OpenLineBackend("fd:" + std::to_string(pair[0])));
    ASSERT_TRUE(line);
    line->Open();
    ExpectBytesBothWaysThenCarrierDrop(line.get(), pair[1]);
}

// ---- Telnet ---------------------------------------------------------------------------------------
const std::string Iac = "\xff";
std::string Cmd(uint8_t verb, uint8_t option) { return Iac + (char)verb + (char)option; }
enum : uint8_t { Will = 251, Wont = 252, Do = 253, Dont = 254, Sb = 250, Se = 240, Nop = 241 };

TEST(LineBackend, TelnetNegotiatesAndStripsCommands) {
    int port = FreePort();
    std::unique_ptr<LineBackend> line(OpenLineBackend("telnet:127.0.0.1:" + std::to_string(port)));
    ASSERT_TRUE(line);
    int peer = ConnectTo(port);
    line->Open();
    // The server's opening: we echo, no go-ahead, 8-bit binary both ways.
    std::string greeting = Cmd(Will, 1) + Cmd(Will, 3) + Cmd(Will, 0) + Cmd(Do, 3) + Cmd(Do, 0);
    EXPECT_EQ(ReadBytes(peer, greeting.size()), greeting);

    // A client's replies and offers mixed into its keys, the way a telnet client sends them.
    std::string client = Cmd(Do, 1) + Cmd(Do, 3) + Cmd(Will, 0) + Cmd(Will, 3)  // agreed: no reply
                         + Cmd(Will, 31) + Iac + (char)Sb + "\x1f\x00\x50\x00\x18" + Iac + (char)Se  // NAWS
                         + "a" + Iac + Iac + "\r\n" + "b\r" + std::string(1, '\0') + Cmd(Do, 24)
                         + Iac + (char)Nop + "c" + Cmd(Will, 1) + "\r";
    ASSERT_EQ(write(peer, client.data(), client.size()), (ssize_t)client.size());
    EXPECT_EQ(ReceiveBytes(line.get(), 7), "a\xff\rb\rc\r");
    // Refusals only for what was not agreed: NAWS, terminal type, and a client that would echo.
    std::string refusals = Cmd(Dont, 31) + Cmd(Wont, 24) + Cmd(Dont, 1);
    EXPECT_EQ(ReadBytes(peer, refusals.size()), refusals);

    TransmitBytes(line.get(), "x\xffy");  // FFh doubled on the wire
    EXPECT_EQ(ReadBytes(peer, 4), "x\xff\xffy");
    close(peer);
    EXPECT_TRUE(WaitFor([&] { return !line->Connected(); }));
}

// ---- A tty device: the far end of a pty stands for the modem ------------------------------------
TEST(LineBackend, TtyDeviceIsRawTakesItsSpeedFromTheDivisorAndDropsOnHangUp) {
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    std::string slave = ptsname(master);
    std::unique_ptr<LineBackend> line(OpenLineBackend(slave));
    ASSERT_TRUE(line);
    line->Open();
    line->ModemControl(0x0B);  // DTR, RTS, OUT2: a pty has no modem lines, and must not mind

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
TEST(LineBackend, StdioIsTheCallerAndTakesTheTerminalAway) {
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
        line->Open();
        // Echo each byte back upper-cased until the caller hangs up.
        for (long end = NowMs() + DeadlineMs; NowMs() < end;) {
            uint8_t b;
            while (line->Receive(&b)) line->Transmit((uint8_t)toupper(b));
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

// A read takes everything the kernel holds, so the handle no longer wakes the idle call's poll()
// for the bytes after the first: the machine must see them waiting in the backend, or a line typed
// ahead (or pasted) reaches the door one byte per timer tick.
using LineBackendOnTheMachine = SimTest;
TEST_F(LineBackendOnTheMachine, BytesHeldInTheBackendKeepTheIdleCallAwake) {
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    std::unique_ptr<LineBackend> line(OpenLineBackend("fd:" + std::to_string(pair[0])));
    ASSERT_TRUE(line);
    SimAttachLine(1, line.get());
    const uint16_t base = Com1Base;  // COM1, FIFO off: one byte at a time moves into the UART
    PortIn(base + 5);             // the driver's first access opens the line
    ASSERT_EQ(write(pair[1], "abc", 3), 3);
    EXPECT_TRUE(WaitFor([&] { return (PortIn(base + 5) & 0x01) != 0; }));  // LSR data ready
    EXPECT_EQ(PortIn(base), 'a');
    EXPECT_TRUE(LinesHaveInputReady()) << "\"bc\" wait in the backend; the idle call would sleep a tick";
    EXPECT_TRUE(WaitFor([&] { return (PortIn(base + 5) & 0x01) != 0; }));
    EXPECT_EQ(PortIn(base), 'b');
    EXPECT_TRUE(WaitFor([&] { return (PortIn(base + 5) & 0x01) != 0; }));
    EXPECT_EQ(PortIn(base), 'c');
    EXPECT_FALSE(LinesHaveInputReady()) << "nothing left: the idle call may sleep";
    SimAttachLine(1, nullptr);
    close(pair[1]);
}

TEST(LineBackend, SettingsThatCannotBeUsed) {
    for (const char* bad : {"", "bogus", "listen:", "listen:host:", "listen:99999", "listen:12ab", "telnet:",
                            "connect:2323", "connect:127.0.0.1:", "fd:", "fd:x", "fd:987", "/no/such/tty",
                            "/dev/null"}) {
        testing::internal::CaptureStderr();
        LineBackend* line = OpenLineBackend(bad);
        std::string message = testing::internal::GetCapturedStderr();
        EXPECT_EQ(line, nullptr) << bad;
        EXPECT_FALSE(message.empty()) << "no word on stderr for \"" << bad << "\"";
        delete line;
    }
}

}  // namespace
