// lines.cpp — the far side of each COM port: sockets, stdio, inherited handles and real ttys,
// carried as a modem carries a call: received bytes at the line's rate, output in bursts that
// never hold the door back, telnet where asked, and CP437 or UTF-8 for the caller's terminal.
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <netdb.h>
#include <netinet/in.h>
#include <nss.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "platform/host/devices/devices.h"
#include "platform/pcports.h"
#include "platform/terminaltypes.h"

namespace {
constexpr size_t IncomingBytes = 4096;             // read off the handle ahead of the UART
constexpr size_t BurstBytes = 4096;                // output gathered up to this goes out at once
constexpr size_t OutgoingLimitBytes = 16u << 10;   // with this much waiting, CTS drops until the caller reads (several screens)
constexpr int64_t NanosecondsPerMs = 1000000;
constexpr int64_t LookAgainNs = 10 * NanosecondsPerMs;  // the handle's own look while nobody sleeps on it
constexpr int64_t TypingHoldNs = 50 * NanosecondsPerMs; // echoes held while the caller's typing still comes in
constexpr int64_t TerminalTypeWaitNs = TerminalTypeWaitMilliseconds * NanosecondsPerMs;  // platform/terminaltypes.h
constexpr int CtsWaitMs = 10;                      // each look of a door that waits for CTS
constexpr int RetryWriteMs = 55;                   // output the handle would not take is offered again a tick later
constexpr int ModemLookMs = 2000;                  // an idle door looks at a tty's DCD this often: its change brings no input
constexpr int DrainMs = 3000;                      // at the end, how long a slow caller may take the rest
constexpr uint32_t BitsPerCharacter = 10;          // start bit, 8 data bits, stop bit
// A caller who takes none of what waits for as long as the door waits for a key has gone.
constexpr int32_t StalledCallerTicks = 300 * 1675 / 92;  // 300 s on the BIOS clock
// What the caller must take meanwhile to count as reading: a 300 bps modem takes 30 a second.
constexpr size_t StallTakenBytes = 256;

// One character's time on the wire at the rate that `divisor` sets.
int64_t CharacterNs(uint16_t divisor) { return int64_t{1000000000} * BitsPerCharacter * divisor / UartClockRate; }

int CeilMs(int64_t ns) { return ns <= 0 ? 0 : static_cast<int>((ns + NanosecondsPerMs - 1) / NanosecondsPerMs); }

int32_t TicksSince(uint32_t since) {  // on the BIOS clock, across midnight
    return static_cast<int32_t>((SimTicksNow() + TicksPerDay - since) % TicksPerDay);
}
}  // namespace

static bool CallerLineOpened = false;
bool CallerLineWasOpened() { return CallerLineOpened; }

int64_t MonotonicNs() {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t{now.tv_sec} * 1000000000 + now.tv_nsec;
}

// ---- A byte stream with a caller on the far end ---------------------------------------------------
// The UART asks for a byte at every interrupt point, so nothing here may cost a system call
// each time: the handle is read when the idle wait's sleep on it says so, or at most every
// LookAgainNs when nobody sleeps on it (a door busy drawing, or waiting for XON or CTS).
//
// Received bytes reach the UART no faster than one per character time at the rate of the
// divisor, as on a real line: a flood then leaves the door time to run, and the ring fills
// only as fast as the door could empty it. The caller's bytes wait until the driver raises
// OUT2: an interrupt driver reads RBR to clear a stale byte before that, and a byte the caller
// typed ahead must not be the one it throws away.
//
// What the door sends is gathered and written when the door waits (the machine's Idle) or a
// burst is full, without ever blocking: inherited handles (stdin, fd:N) stay in blocking mode
// since their file description is shared with the BBS that started us, so sockets are written
// with MSG_DONTWAIT and other handles only as far as poll() says they take. A caller who takes
// (almost) nothing for StalledCallerTicks while output waits counts as hung up, whatever they
// type meanwhile. What waits is what is gathered here and what the kernel still holds: a
// socket's buffers grow to megabytes, and a caller who types and never reads would otherwise
// keep a line busy until they are full. What the caller took is what left the kernel's queue
// (for a socket, what the caller's end acknowledged).
struct StreamLine : LineBackend {
    int readFd = -1, writeFd = -1;
    bool isSocket = false;
    bool hungUp = false;
    bool opened = false;
    bool receiving = false;  // the driver raised OUT2
    LineCharset charset = LineCharset::Cp437;

    // In: bytes off the wire, as the UART will get them (telnet taken out, UTF-8 made CP437).
    uint8_t incoming[IncomingBytes];
    size_t incomingAt = 0, incomingLength = 0;
    bool readable = false;  // the idle wait saw input on readFd
    int64_t lastLookNs = 0;
    int64_t characterNs = CharacterNs(12);  // 9600 bps until the driver sets a rate
    int64_t nextDueNs = 0;  // the earliest moment the UART may have the next byte
    Utf8Decoder decoder;

    // Out: wire bytes to write, and the door's bytes kept back until the character set is known.
    std::string out, held;
    int64_t outSinceNs = 0;     // when the oldest byte of `out` was put there
    bool stalled = false;       // the caller took none of the last write
    bool untaken = false;       // output waits, and the caller has taken less than StallTakenBytes ...
    uint32_t untakenSince = 0;  // ... since this (BIOS ticks)
    size_t written = 0;         // bytes the handle took from us
    int64_t takenBefore = 0;    // written less the kernel's queue, when untakenSince was set
    bool allTaken = true;       // nothing waits here or in the kernel since the last write: no need to ask

    std::unique_ptr<TelnetSession> telnet;
    bool telnetNegotiates = true;
    int64_t typeDeadlineNs = 0;
    uint32_t subsSeen = 0;      // the session's sub-negotiations begun, as last looked at
    int64_t subSinceNs = 0;     // when the one open now began

    StreamLine();
    ~StreamLine() override;

    void HangUp() {
        hungUp = true;
        out.clear();
        held.clear();
    }

    size_t Waiting() const { return incomingLength - incomingAt; }
    bool Typing() const { return receiving && Waiting() > 0; }

    // ---- In ----
    void Keep(uint8_t b) {
        if (charset != LineCharset::Utf8) {
            incoming[incomingLength++] = b;
            return;
        }
        uint8_t made[2];
        for (size_t i = 0, n = decoder.Feed(b, made); i < n; ++i) incoming[incomingLength++] = made[i];
    }

    void Arrived(const uint8_t* bytes, size_t length) {
        if (Waiting() == 0) nextDueNs = std::max(nextDueNs, MonotonicNs());  // a quiet line does not owe the caller time
        if (!telnet) {
            for (size_t i = 0; i < length; ++i) Keep(bytes[i]);
            return;
        }
        std::string data, wire;
        // A sub-negotiation open as long as the terminal-type wait has lost its end: what the
        // caller sends now is keys again.
        int64_t now = MonotonicNs();
        if (telnet->InSubnegotiation() && now - subSinceNs >= TerminalTypeWaitNs) telnet->EndSubnegotiation();
        telnet->Received(bytes, length, &data, &wire);
        if (telnet->SubnegotiationsBegun() != subsSeen) {
            subsSeen = telnet->SubnegotiationsBegun();
            subSinceNs = now;
        }
        for (char c : data) Keep(static_cast<uint8_t>(c));
        if (!wire.empty()) SendNow(wire);
        if (charset == LineCharset::Undecided && telnet->type != TelnetSession::TypeWaiting)
            Decide(telnet->type == TelnetSession::TypeNamed ? CharsetForTerminalType(telnet->terminalType)
                                                            : LineCharset::Cp437);
    }

    // Also with bytes still waiting here, so that a hang-up right behind the last bytes shows
    // at once and not only once the door has read them all. One read gives at most one byte
    // more than it takes (a UTF-8 sequence broken by an ASCII byte), hence the room kept.
    void Fill() {
        if (hungUp || readFd < 0) return;
        if (incomingAt == incomingLength) incomingAt = incomingLength = 0;
        if (IncomingBytes - incomingLength < IncomingBytes / 2) {
            memmove(incoming, incoming + incomingAt, Waiting());
            incomingLength -= incomingAt;
            incomingAt = 0;
        }
        size_t room = IncomingBytes - incomingLength;
        if (room < IncomingBytes / 2) return;  // full: the rest waits in the kernel, and the caller's end slows down
        int64_t now = MonotonicNs();
        if (!readable && now - lastLookNs < LookAgainNs) return;
        lastLookNs = now;
        if (!readable && !isSocket) {
            struct pollfd p = {readFd, POLLIN, 0};
            if (poll(&p, 1, 0) <= 0) return;
        }
        readable = false;
        uint8_t buffer[IncomingBytes];
        ssize_t got = isSocket ? recv(readFd, buffer, room - 1, MSG_DONTWAIT) : read(readFd, buffer, room - 1);
        if (got > 0) Arrived(buffer, static_cast<size_t>(got));
        else if (got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) HangUp();  // closed; a tty's EIO
    }

    void Open() override {
        opened = true;
        CallerLineOpened = true;
        if (telnet) StartTelnet();
    }

    void StartTelnet() {
        std::string wire;
        bool askType = charset == LineCharset::Undecided;
        telnet->Start(telnetNegotiates, askType, &wire);
        typeDeadlineNs = MonotonicNs() + TerminalTypeWaitNs;
        SendNow(wire);
    }

    bool Receive(uint8_t* byte) override {
        if (!opened) return false;
        Fill();
        if (!receiving || incomingAt == incomingLength) return false;
        int64_t now = MonotonicNs();
        if (now < nextDueNs) return false;
        *byte = incoming[incomingAt++];
        nextDueNs += characterNs;
        return true;
    }

    void ModemControl(uint8_t mcr) override {
        if (mcr & McrOut2) receiving = true;
    }

    void Divisor(uint16_t divisor) override {
        if (divisor != 0) characterNs = CharacterNs(divisor);
    }

    // ---- Out ----
    void Encode(uint8_t byte) {
        if (out.empty()) outSinceNs = MonotonicNs();
        // One CP437 byte is one cell on both kinds of terminal: DEL too shows as its glyph, so
        // a line stored with one keeps the names after it in their column.
        if (charset == LineCharset::Utf8 && byte >= 0x7F) out += Cp437ToUtf8(byte);
        else if (telnet) TelnetEscape(byte, &out);
        else out += static_cast<char>(byte);
    }

    void Decide(LineCharset chosen) {
        charset = chosen;
        for (char c : held) Encode(static_cast<uint8_t>(c));
        held.clear();
        held.shrink_to_fit();
    }

    // The door converts for its caller itself: CP437 here is every byte as it is. Before the
    // line opens, telnet then asks no terminal type; after, what waited for the answer goes out.
    void PassBytes() override {
        Decide(LineCharset::Cp437);
        decoder = Utf8Decoder{};
    }

    void DecideIfLate(int64_t now) {
        if (charset == LineCharset::Undecided && now >= typeDeadlineNs) Decide(LineCharset::Cp437);  // no answer: the BBS convention
    }

    // As much of `out` as the handle takes now; whether all of it went.
    bool Flush() {
        while (!out.empty() && !hungUp) {
            ssize_t done;
            if (isSocket) {
                done = send(writeFd, out.data(), out.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
            } else {
                struct pollfd p = {writeFd, POLLOUT, 0};
                if (poll(&p, 1, 0) <= 0) break;
                if (p.revents & (POLLERR | POLLHUP | POLLNVAL)) {
                    HangUp();
                    break;
                }
                done = write(writeFd, out.data(), std::min(out.size(), size_t{PIPE_BUF}));  // takes PIPE_BUF when poll says room
            }
            if (done < 0) {
                if (errno == EINTR) continue;
                if (errno == EAGAIN || errno == EWOULDBLOCK) break;
                HangUp();  // EPIPE, ECONNRESET, EIO: the caller is gone
                break;
            }
            out.erase(0, static_cast<size_t>(done));
            written += static_cast<size_t>(done);
            allTaken = false;
            stalled = false;
        }
        WatchUntaken();
        if (out.empty() || hungUp) {
            stalled = false;
            return true;
        }
        stalled = true;
        return false;
    }

    // Bytes the kernel holds that the caller has not taken: a socket's not yet acknowledged
    // (SIOCOUTQ, the same request as a tty's TIOCOUTQ), a pipe's not yet read (FIONREAD).
    size_t KernelQueued() const {
        int queued = 0;
        if (ioctl(writeFd, TIOCOUTQ, &queued) == 0 && queued > 0) return static_cast<size_t>(queued);
        if (!isSocket && ioctl(writeFd, FIONREAD, &queued) == 0 && queued > 0) return static_cast<size_t>(queued);
        return 0;
    }

    // The five-minute rule for output not taken, looked at whenever output goes or the door
    // waits, until all of it is seen taken (a waiting door then makes no system call for it).
    void WatchUntaken() {
        if (hungUp || writeFd < 0 || (allTaken && out.empty())) return;
        size_t queued = KernelQueued();
        if (out.empty() && queued == 0) {
            untaken = false;
            allTaken = true;
            return;
        }
        // What went out less what the queue grew by. A TCP socket counts its queue in bytes;
        // a local socket in the memory its buffers take, far more than their bytes, so there a
        // caller who reads nothing makes this fall, and one who reads makes it jump.
        int64_t taken = static_cast<int64_t>(written) - static_cast<int64_t>(queued);
        if (!untaken || taken >= takenBefore + static_cast<int64_t>(StallTakenBytes)) {
            untaken = true;  // the clock starts, or starts again for a caller who reads
            untakenSince = SimTicksNow();
            takenBefore = taken;
        } else if (TicksSince(untakenSince) >= StalledCallerTicks) {
            HangUp();
        }
    }

    void SendNow(const std::string& wire) {
        if (hungUp || writeFd < 0) return;
        if (out.empty()) outSinceNs = MonotonicNs();
        out += wire;
        Flush();
    }

    bool OutgoingFull() const { return out.size() + held.size() >= OutgoingLimitBytes; }

    void Transmit(uint8_t byte) override {
        if (hungUp || writeFd < 0) return;  // to nobody
        if (charset == LineCharset::Undecided) DecideIfLate(MonotonicNs());
        if (charset == LineCharset::Undecided) {
            held += static_cast<char>(byte);
            return;
        }
        Encode(byte);
        if (out.size() >= BurstBytes && !stalled) Flush();  // a caller who takes nothing is asked again at the door's waits
    }

    int Idle() override {
        int64_t now = MonotonicNs();
        if (charset == LineCharset::Undecided) DecideIfLate(now);
        bool typing = Typing();
        if (!out.empty() && (!typing || now - outSinceNs >= TypingHoldNs)) Flush();
        else WatchUntaken();
        int ms = -1;
        auto sooner = [&ms](int candidate) {
            if (ms < 0 || candidate < ms) ms = candidate;
        };
        if (typing) sooner(CeilMs(nextDueNs - now));
        if (typing && !out.empty() && !stalled) sooner(CeilMs(outSinceNs + TypingHoldNs - now));
        if (!out.empty() && (stalled || !typing)) sooner(RetryWriteMs);  // the handle took only part: asked again, the stall counted
        if (charset == LineCharset::Undecided && !held.empty()) sooner(CeilMs(typeDeadlineNs - now));
        return ms;
    }

    int WaitHandle() override {
        bool room = IncomingBytes - Waiting() >= IncomingBytes / 2;  // else the bytes must wait where they are
        return (opened && readFd >= 0 && !hungUp && room) ? readFd : -1;
    }

    void Woken(bool ready) override {
        readable = ready;
        lastLookNs = MonotonicNs();
    }

    // A socket or a pipe carries the peer's bytes only: every one came during the call, also
    // those still here when it hung up.
    bool ReceivedInCall() override { return true; }

    // Bytes already received stay readable after the hang-up, as a modem's last characters do.
    // The carrier stays until the last of them has gone to the UART at the line's pace.
    bool Connected() override {
        Fill();
        return readFd >= 0 && (!hungUp || (receiving && Waiting() > 0));
    }

    // A modem whose buffer is full drops CTS: the door's driver waits for it, and here each of
    // its looks waits a little for the caller (to read, or to answer the terminal-type question).
    bool ClearToSend() override {
        if (!Connected()) return false;
        if (!OutgoingFull()) return true;
        struct pollfd p[2] = {{readFd, POLLIN, 0}, {writeFd, static_cast<short>(out.empty() ? 0 : POLLOUT), 0}};
        if (poll(p, 2, CtsWaitMs) > 0 && p[0].revents) readable = true;
        Fill();
        DecideIfLate(MonotonicNs());
        Flush();
        return !hungUp && !OutgoingFull();
    }

    bool DataSetReady() override { return Connected(); }

    // The program's end: what waits goes out, as far as the caller takes it in DrainMs.
    void Drain() {
        if (!opened || hungUp || writeFd < 0) return;
        if (charset == LineCharset::Undecided) Decide(LineCharset::Cp437);
        for (int64_t end = MonotonicNs() + DrainMs * NanosecondsPerMs; !Flush() && !hungUp && MonotonicNs() < end;) {
            struct pollfd p = {writeFd, POLLOUT, 0};
            poll(&p, 1, 50);
        }
    }
};

// Every line there is, for the drain at exit.
static std::vector<StreamLine*>& AllLines() {
    static std::vector<StreamLine*> lines;
    return lines;
}

// Writes what every line still holds for its caller, waiting a little for slow ones (at exit).
static void LinesDrain() {
    for (StreamLine* line : AllLines()) line->Drain();
}

StreamLine::StreamLine() {
    AllLines().push_back(this);  // the list is made first, so that it outlives the drain at exit
    static bool drainAtExit = (atexit(LinesDrain), true);
    (void)drainAtExit;
}

StreamLine::~StreamLine() {
    std::vector<StreamLine*>& lines = AllLines();
    lines.erase(std::remove(lines.begin(), lines.end(), this), lines.end());
    if (readFd >= 3) close(readFd);
    if (writeFd >= 3 && writeFd != readFd) close(writeFd);
}

// ---- TCP: listen, telnet, connect -------------------------------------------------------------------
// Splits "[HOST:]PORT" (a host may be [v6] in brackets); no host means the loopback address.
static bool SplitHostPort(const std::string& text, bool hostRequired, std::string* host, std::string* port) {
    size_t colon = text.rfind(':');
    if (colon == std::string::npos) {
        if (hostRequired) return false;
        *host = "127.0.0.1";
        *port = text;
    } else {
        *host = text.substr(0, colon);
        *port = text.substr(colon + 1);
        if (host->size() >= 2 && (*host)[0] == '[' && host->back() == ']') *host = host->substr(1, host->size() - 2);
    }
    if (host->empty() || port->empty()) return false;
    for (char c : *port)
        if (c < '0' || c > '9') return false;
    return atoi(port->c_str()) <= 65535;
}

static struct addrinfo* Resolve(const std::string& host, const std::string& port, bool passive) {
    // The programs are linked statically: a name service module of the machine they run on
    // (mdns, resolve) belongs to another C library and must not be loaded into this one. The
    // hosts file and DNS are built in.
    __nss_configure_lookup("hosts", "files dns");
    struct addrinfo hints;
    memset(&hints, 0, sizeof hints);
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = passive ? AI_PASSIVE : 0;
    struct addrinfo* found = nullptr;
    int error = getaddrinfo(host.c_str(), port.c_str(), &hints, &found);
    if (error != 0) {
        fprintf(stderr, "PCSIM line: %s:%s: %s\n", host.c_str(), port.c_str(), gai_strerror(error));
        return nullptr;
    }
    return found;
}

// Waits for one caller, the way a BBS hands a door a call that is already connected: the
// socket is bound when the setting is read, the caller is taken when the door opens the port.
struct ListenLine : StreamLine {
    int listenFd = -1;
    std::string address;  // HOST:PORT, for the sysop's status row while it waits

    ~ListenLine() override {
        if (listenFd >= 0) close(listenFd);
    }

    void Open() override {
        if (listenFd >= 0) {  // else the caller came already
            TerminalStatus(("waiting for a caller on " + address).c_str());
            int fd = AwaitCaller();
            TerminalStatus("");
            close(listenFd);
            listenFd = -1;
            readFd = writeFd = fd;
            isSocket = true;
        }
        StreamLine::Open();
    }

    // The sysop may give up waiting with Ctrl-C, the PC's Ctrl-Break: then no caller comes
    // (no carrier), and the door meets the break at its next write. Other keys typed meanwhile
    // wait in the PC's keyboard queue, as keys typed while a program starts do on a PC.
    int AwaitCaller() {
        for (;;) {
            struct pollfd p[2] = {{listenFd, POLLIN, 0}, {TerminalKeyHandle(), POLLIN, 0}};
            if (poll(p, p[1].fd >= 0 ? 2 : 1, -1) < 0 && errno != EINTR) break;
            if (p[0].revents) {
                int fd = accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
                if (fd >= 0) return fd;
                if (errno != EINTR && errno != ECONNABORTED) break;
            }
            uint16_t key = 0;
            bool breakKey = false;
            while (TerminalPollKey(&key, &breakKey)) {
                if (breakKey) {
                    SimPressBreak();
                    return -1;
                }
                SimPressKey(key);
            }
        }
        perror("PCSIM line: accept");
        return -1;
    }
};

static StreamLine* OpenListen(const std::string& where) {
    std::string host, port;
    if (!SplitHostPort(where, false, &host, &port)) {
        fprintf(stderr, "PCSIM line: \"%s\" is not [HOST:]PORT\n", where.c_str());
        return nullptr;
    }
    struct addrinfo* found = Resolve(host, port, true);
    if (!found) return nullptr;
    int fd = socket(found->ai_family, found->ai_socktype | SOCK_CLOEXEC, found->ai_protocol);
    int yes = 1;
    if (fd >= 0) setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    if (fd < 0 || bind(fd, found->ai_addr, found->ai_addrlen) != 0 || listen(fd, 1) != 0) {
        fprintf(stderr, "PCSIM line: listen on %s:%s: %s\n", host.c_str(), port.c_str(), strerror(errno));
        if (fd >= 0) close(fd);
        freeaddrinfo(found);
        return nullptr;
    }
    freeaddrinfo(found);
    ListenLine* line = new ListenLine;
    line->listenFd = fd;
    line->address = (host.find(':') != std::string::npos ? "[" + host + "]" : host) + ":" + port;
    return line;
}

static StreamLine* OpenConnect(const std::string& where) {
    std::string host, port;
    if (!SplitHostPort(where, true, &host, &port)) {
        fprintf(stderr, "PCSIM line: \"%s\" is not HOST:PORT\n", where.c_str());
        return nullptr;
    }
    struct addrinfo* found = Resolve(host, port, false);
    if (!found) return nullptr;
    int fd = -1;
    for (struct addrinfo* a = found; a && fd < 0; a = a->ai_next) {
        fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
        if (fd >= 0 && connect(fd, a->ai_addr, a->ai_addrlen) != 0) {
            close(fd);
            fd = -1;
        }
    }
    freeaddrinfo(found);
    if (fd < 0) {
        fprintf(stderr, "PCSIM line: connect to %s:%s: %s\n", host.c_str(), port.c_str(), strerror(errno));
        return nullptr;
    }
    StreamLine* line = new StreamLine;
    line->readFd = line->writeFd = fd;
    line->isSocket = true;
    return line;
}

// ---- Handles we were given: stdio, fd:N ----------------------------------------------------------
static StreamLine* OpenHandles(int readFd, int writeFd) {
    if (fcntl(readFd, F_GETFD) < 0 || fcntl(writeFd, F_GETFD) < 0) {
        fprintf(stderr, "PCSIM line: handle %d is not open\n", readFd);
        return nullptr;
    }
    TerminalHoldRaw(readFd);  // a terminal as the line: bytes as typed, no echo of its own
    StreamLine* line = new StreamLine;
    line->readFd = readFd;
    line->writeFd = writeFd;
    int type = 0;
    socklen_t size = sizeof type;
    line->isSocket = getsockopt(readFd, SOL_SOCKET, SO_TYPE, &type, &size) == 0 &&
                     getsockopt(writeFd, SOL_SOCKET, SO_TYPE, &type, &size) == 0;
    return line;
}

// ---- A real serial port ----------------------------------------------------------------------------
// The kernel's UART driver does the work; the divisor the door writes becomes the line speed,
// MCR's DTR and RTS become the modem lines, DCD and CTS come from the modem, read at most every
// LookAgainNs. HUPCL is cleared: the door leaves DTR up when it ends so the caller goes back
// to the BBS, not to a dead line. The handle is ours alone, so it stays non-blocking.
struct TtyLine : StreamLine {
    uint8_t modemControl = 0xFF;  // unknown until the driver writes MCR
    int modemBits = 0;
    bool hasModemLines = true;  // a pty has none
    int64_t modemLookNs = 0;

    int ModemLines() {
        int64_t now = MonotonicNs();
        if (hasModemLines && now - modemLookNs >= LookAgainNs) {
            modemLookNs = now;
            hasModemLines = ioctl(readFd, TIOCMGET, &modemBits) == 0;
        }
        return hasModemLines ? modemBits : TIOCM_CAR | TIOCM_CTS;
    }

    bool Connected() override {
        if (!StreamLine::Connected()) return false;
        return (ModemLines() & TIOCM_CAR) != 0;
    }

    int Idle() override {
        int ms = StreamLine::Idle();
        if (!hasModemLines) return ms;  // a pty: its hang-up is input on the handle
        return (ms < 0 || ms > ModemLookMs) ? ModemLookMs : ms;
    }

    // A modem's own words after a hang-up come with its carrier already gone.
    bool ReceivedInCall() override { return Connected(); }

    bool ClearToSend() override { return StreamLine::ClearToSend() && (ModemLines() & TIOCM_CTS) != 0; }

    void ModemControl(uint8_t mcr) override {
        StreamLine::ModemControl(mcr);
        uint8_t lines = mcr & (McrDtr | McrRts);
        if (lines == modemControl) return;
        modemControl = lines;
        int dtr = TIOCM_DTR, rts = TIOCM_RTS;
        ioctl(readFd, (lines & McrDtr) ? TIOCMBIS : TIOCMBIC, &dtr);
        ioctl(readFd, (lines & McrRts) ? TIOCMBIS : TIOCMBIC, &rts);
    }

    void Divisor(uint16_t divisor) override {
        static const struct { uint32_t bitsPerSecond; speed_t speed; } Speeds[] = {
            {50, B50}, {75, B75}, {110, B110}, {134, B134}, {150, B150}, {300, B300}, {600, B600},
            {1200, B1200}, {1800, B1800}, {2400, B2400}, {4800, B4800}, {9600, B9600}, {19200, B19200},
            {38400, B38400}, {57600, B57600}, {115200, B115200},
        };
        StreamLine::Divisor(divisor);
        if (divisor == 0) return;
        uint32_t wanted = UartClockRate / divisor;
        speed_t best = B9600;
        uint32_t bestDistance = 0xFFFFFFFF;
        for (const auto& s : Speeds) {
            uint32_t distance = s.bitsPerSecond > wanted ? s.bitsPerSecond - wanted : wanted - s.bitsPerSecond;
            if (distance < bestDistance) {
                bestDistance = distance;
                best = s.speed;
            }
        }
        struct termios modes;
        if (tcgetattr(readFd, &modes) != 0) return;
        cfsetispeed(&modes, best);
        cfsetospeed(&modes, best);
        tcsetattr(readFd, TCSADRAIN, &modes);
    }
};

static StreamLine* OpenTty(const std::string& path) {
    int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);  // don't wait for carrier to open
    if (fd < 0) {
        fprintf(stderr, "PCSIM line: %s: %s\n", path.c_str(), strerror(errno));
        return nullptr;
    }
    struct termios modes;
    if (!isatty(fd) || tcgetattr(fd, &modes) != 0) {
        fprintf(stderr, "PCSIM line: %s is not a serial port\n", path.c_str());
        close(fd);
        return nullptr;
    }
    cfmakeraw(&modes);  // 8 data bits, no parity, 1 stop bit, no flow control by the kernel
    modes.c_cflag &= ~(tcflag_t)(CSTOPB | CRTSCTS | HUPCL);
    modes.c_cflag |= CLOCAL | CREAD;  // carrier is watched through the modem lines, not by SIGHUP
    modes.c_cc[VMIN] = 1;
    modes.c_cc[VTIME] = 0;
    tcsetattr(fd, TCSANOW, &modes);
    TtyLine* line = new TtyLine;
    line->readFd = line->writeFd = fd;
    return line;
}

// ---- The setting ---------------------------------------------------------------------------------------
static const char Usage[] =
    "listen:[HOST:]PORT, telnet:[HOST:]PORT, connect:HOST:PORT, stdio, fd:N or a tty device path, "
    "then any of ,telnet ,telnet-passive ,utf8 ,cp437 ,term=TYPE";

LineBackend* OpenLineBackend(const std::string& setting) {
    signal(SIGPIPE, SIG_IGN);  // a caller who hangs up is lost carrier, not the end of the program
    std::vector<std::string> parts;
    for (size_t from = 0;;) {
        size_t comma = setting.find(',', from);
        parts.push_back(setting.substr(from, comma == std::string::npos ? std::string::npos : comma - from));
        if (comma == std::string::npos) break;
        from = comma + 1;
    }
    const std::string& kind = parts[0];
    enum { Raw, Telnet, TelnetPassive } talk = Raw;
    LineCharset charset = LineCharset::Undecided;  // not given: what the line kind says
    for (size_t i = 1; i < parts.size(); ++i) {
        const std::string& option = parts[i];
        // term=TYPE: the terminal type that the caller's carrier told (an SSH session's TERM),
        // taken as a telnet client's answer would be.
        bool termType = option.compare(0, 5, "term=") == 0;
        bool charsetOption = option == "utf8" || option == "cp437" || termType;
        bool again = (option == "telnet" || option == "telnet-passive") ? talk != Raw
                     : charsetOption                                   ? charset != LineCharset::Undecided
                                                                       : false;
        if (option == "telnet") talk = Telnet;
        else if (option == "telnet-passive") talk = TelnetPassive;
        else if (option == "utf8") charset = LineCharset::Utf8;
        else if (option == "cp437") charset = LineCharset::Cp437;
        else if (termType) charset = CharsetForTerminalType(option.substr(5));
        if (again || (option != "telnet" && option != "telnet-passive" && !charsetOption)) {
            fprintf(stderr, "PCSIM line \"%s\": \"%s\" %s (%s)\n", setting.c_str(), option.c_str(),
                    again ? "says again what an option before it said" : "is not an option", Usage);
            return nullptr;
        }
    }

    auto startsWith = [&](const char* prefix) { return kind.compare(0, strlen(prefix), prefix) == 0; };
    StreamLine* line = nullptr;
    bool understood = true;
    if (startsWith("listen:")) {
        line = OpenListen(kind.substr(7));
    } else if (startsWith("telnet:")) {
        line = OpenListen(kind.substr(7));
        if (talk == Raw) talk = Telnet;
    } else if (startsWith("connect:")) {
        line = OpenConnect(kind.substr(8));
    } else if (kind == "stdio") {
        line = OpenHandles(0, 1);
        if (line) ClaimStdioForLine();
    } else if (startsWith("fd:")) {
        std::string number = kind.substr(3);
        bool digits = !number.empty() && number.size() < 6 && number.find_first_not_of("0123456789") == std::string::npos;
        if (digits) line = OpenHandles(atoi(number.c_str()), atoi(number.c_str()));
        understood = digits;
    } else if (startsWith("/")) {
        line = OpenTty(kind);
    } else {
        understood = false;
    }
    if (!understood) fprintf(stderr, "PCSIM line \"%s\": cannot be used (%s)\n", setting.c_str(), Usage);
    if (!line) return nullptr;
    if (talk != Raw) {
        line->telnet = std::make_unique<TelnetSession>();
        line->telnetNegotiates = talk == Telnet;
    }
    // Telnet asks the terminal type; any other line is CP437, the BBS convention, unless told.
    line->charset = charset != LineCharset::Undecided ? charset : talk != Raw ? LineCharset::Undecided : LineCharset::Cp437;
    return line;
}
