// lines.cpp — the far side of each COM port: sockets, stdio, inherited handles and real ttys.
#include <errno.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include "platform/ascii.h"
#include "platform/host/devices/devices.h"

// ---- A byte stream with a caller on the far end ---------------------------------------------------
// Reads are polled (the simulated UART asks for a byte at each interrupt point and must never
// wait); writes block, as a UART at its line rate holds the door back when the caller is slow.
// Inherited handles (stdin, fd:N) stay in blocking mode because their file description is
// shared with the BBS that started us. The caller's bytes are held until the door opens the
// port: one taken before would sit in RBR and be thrown away by the driver's open.
struct StreamLine : LineBackend {
    int readFd = -1, writeFd = -1;
    bool isSocket = false;
    bool hungUp = false;
    bool opened = false;
    uint8_t incoming[4096];
    size_t incomingAt = 0, incomingLength = 0;

    ~StreamLine() override {
        if (readFd >= 3) close(readFd);
        if (writeFd >= 3 && writeFd != readFd) close(writeFd);
    }

    // The bytes as they came off the wire; the telnet line takes its commands out here.
    virtual void Arrived(const uint8_t* bytes, size_t length) {
        memcpy(incoming + incomingLength, bytes, length);
        incomingLength += length;
    }

    void HangUp() { hungUp = true; }

    // Also with bytes still waiting here, so that a hang-up right behind the last bytes shows
    // at once and not only once the door has read them all.
    void Fill() {
        static const size_t ReadBytes = sizeof incoming / 2;
        if (hungUp || readFd < 0) return;
        if (sizeof incoming - incomingLength < ReadBytes) {
            memmove(incoming, incoming + incomingAt, incomingLength - incomingAt);
            incomingLength -= incomingAt;
            incomingAt = 0;
            if (sizeof incoming - incomingLength < ReadBytes) return;  // full: the rest waits in the kernel
        }
        struct pollfd p = {readFd, POLLIN, 0};
        if (poll(&p, 1, 0) <= 0) return;
        uint8_t buffer[ReadBytes];
        ssize_t got = read(readFd, buffer, sizeof buffer);
        if (got > 0) Arrived(buffer, (size_t)got);
        else if (got == 0 || (errno != EAGAIN && errno != EINTR)) HangUp();  // closed; a tty's EIO
    }

    void Open() override { opened = true; }

    bool Receive(uint8_t* byte) override {
        if (!opened) return false;
        Fill();
        if (incomingAt == incomingLength) return false;
        *byte = incoming[incomingAt++];
        return true;
    }

    // The read above takes all the kernel holds, so the handle no longer wakes a poll() for
    // these: the idle call must ask here, or typed-ahead bytes trickle in one per timer tick.
    bool InputWaiting() override { return opened && incomingAt < incomingLength; }

    void WriteBytes(const uint8_t* bytes, size_t length) {
        while (length > 0 && !hungUp && writeFd >= 0) {
            ssize_t done = isSocket ? send(writeFd, bytes, length, MSG_NOSIGNAL) : write(writeFd, bytes, length);
            if (done < 0) {
                if (errno == EINTR) continue;
                if (errno == EAGAIN) {  // a handle someone else made non-blocking: wait for room
                    struct pollfd p = {writeFd, POLLOUT, 0};
                    poll(&p, 1, 100);
                    continue;
                }
                HangUp();  // EPIPE, ECONNRESET, EIO: the caller is gone
                return;
            }
            bytes += done;
            length -= (size_t)done;
        }
    }

    void Transmit(uint8_t byte) override { WriteBytes(&byte, 1); }

    // A socket or a pipe carries the peer's bytes only: every one came during the call, also
    // those still here when it hung up.
    bool ReceivedInCall() override { return true; }

    // Bytes already received stay readable after the hang-up, as a modem's last characters do.
    bool Connected() override {
        Fill();
        return readFd >= 0 && !hungUp;
    }

    int WaitHandle() override { return (opened && readFd >= 0 && !hungUp) ? readFd : -1; }
};

// ---- Telnet ------------------------------------------------------------------------------------------
enum : uint8_t {
    TelnetSe = 240, TelnetSb = 250, TelnetWill = 251, TelnetWont = 252, TelnetDo = 253, TelnetDont = 254,
    TelnetIac = 255,
    OptionBinary = 0, OptionEcho = 1, OptionSuppressGoAhead = 3,
};

// A telnet server's side of the protocol: we echo (the door echoes what it wants shown),
// both directions are 8-bit binary without go-ahead, every other option is refused. A reply is
// sent only when an option's state changes, so two agreeing ends never loop.
struct TelnetLine : StreamLine {
    enum State { Data, Command, Option, Sub, SubIac } state = Data;
    uint8_t command = 0;
    bool weWill[256] = {};  // options we do
    bool theyWill[256] = {};  // options the client does
    bool afterCr = false;

    void Negotiate(uint8_t verb, uint8_t option) {
        uint8_t reply[3] = {TelnetIac, verb, option};
        WriteBytes(reply, 3);
    }

    void Greet() {
        weWill[OptionEcho] = weWill[OptionSuppressGoAhead] = weWill[OptionBinary] = true;
        theyWill[OptionSuppressGoAhead] = theyWill[OptionBinary] = true;
        Negotiate(TelnetWill, OptionEcho);
        Negotiate(TelnetWill, OptionSuppressGoAhead);
        Negotiate(TelnetWill, OptionBinary);
        Negotiate(TelnetDo, OptionSuppressGoAhead);
        Negotiate(TelnetDo, OptionBinary);
    }

    static bool Wanted(uint8_t option) {
        return option == OptionBinary || option == OptionEcho || option == OptionSuppressGoAhead;
    }

    void Answer(uint8_t verb, uint8_t option) {
        switch (verb) {
        case TelnetDo:  // asks us to do it
            if (!Wanted(option)) Negotiate(TelnetWont, option);
            else if (!weWill[option]) {
                weWill[option] = true;
                Negotiate(TelnetWill, option);
            }
            break;
        case TelnetDont:
            if (weWill[option]) {
                weWill[option] = false;
                Negotiate(TelnetWont, option);
            }
            break;
        case TelnetWill:  // offers to do it; a client that echoes would show every key twice
            if (!Wanted(option) || option == OptionEcho) Negotiate(TelnetDont, option);
            else if (!theyWill[option]) {
                theyWill[option] = true;
                Negotiate(TelnetDo, option);
            }
            break;
        case TelnetWont:
            if (theyWill[option]) {
                theyWill[option] = false;
                Negotiate(TelnetDont, option);
            }
            break;
        }
    }

    void Keep(uint8_t b) {
        // A telnet Enter is CR LF or CR NUL; the door's keyboard knows one key, CR.
        if (afterCr && (b == Lf || b == 0x00)) {
            afterCr = false;
            return;
        }
        afterCr = b == Cr;
        incoming[incomingLength++] = b;
    }

    void Arrived(const uint8_t* bytes, size_t length) override {
        for (size_t i = 0; i < length; i++) {
            uint8_t b = bytes[i];
            switch (state) {
            case Data:
                if (b == TelnetIac) state = Command;
                else Keep(b);
                break;
            case Command:
                if (b == TelnetIac) {  // IAC IAC: a data byte FFh
                    Keep(b);
                    state = Data;
                } else if (b >= TelnetWill) {
                    command = b;
                    state = Option;
                } else {
                    state = b == TelnetSb ? Sub : Data;  // NOP, GA, AYT and friends mean nothing here
                }
                break;
            case Option:
                Answer(command, b);
                state = Data;
                break;
            case Sub:  // sub-negotiation of an option we refused: skip to IAC SE
                if (b == TelnetIac) state = SubIac;
                break;
            case SubIac:
                state = b == TelnetSe ? Data : Sub;
                break;
            }
        }
    }

    void Transmit(uint8_t byte) override {
        static const uint8_t doubled[2] = {TelnetIac, TelnetIac};
        if (byte == TelnetIac) WriteBytes(doubled, 2);
        else WriteBytes(&byte, 1);
    }
};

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
struct ListenLine : TelnetLine {
    int listenFd = -1;
    bool telnet = false;
    std::string address;  // HOST:PORT, for the sysop's status row while it waits

    ~ListenLine() override {
        if (listenFd >= 0) close(listenFd);
    }

    void Open() override {
        StreamLine::Open();
        if (listenFd < 0) return;  // the caller came already
        TerminalStatus(("waiting for a caller on " + address).c_str());
        int fd = AwaitCaller();
        TerminalStatus("");
        close(listenFd);
        listenFd = -1;
        if (fd < 0) return;
        readFd = writeFd = fd;
        isSocket = true;
        if (telnet) Greet();
    }

    // The sysop may give up waiting with Ctrl-C, the PC's Ctrl-Break: then no caller comes
    // (no carrier), and the door meets the break at its next write. Other keys typed meanwhile
    // wait in the PC's keyboard queue, as keys typed while a program starts do on a PC.
    int AwaitCaller() {
        for (;;) {
            struct pollfd p[2] = {{listenFd, POLLIN, 0}, {TerminalKeyHandle(), POLLIN, 0}};
            if (poll(p, p[1].fd >= 0 ? 2 : 1, -1) < 0 && errno != EINTR) break;
            if (p[0].revents) {
                int fd = accept(listenFd, nullptr, nullptr);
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

    void Arrived(const uint8_t* bytes, size_t length) override {
        if (telnet) TelnetLine::Arrived(bytes, length);
        else StreamLine::Arrived(bytes, length);
    }

    void Transmit(uint8_t byte) override {
        if (telnet) TelnetLine::Transmit(byte);
        else StreamLine::Transmit(byte);
    }
};

static LineBackend* OpenListen(const std::string& where, bool telnet) {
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
    line->telnet = telnet;
    line->address = (host.find(':') != std::string::npos ? "[" + host + "]" : host) + ":" + port;
    return line;
}

static LineBackend* OpenConnect(const std::string& where) {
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
static LineBackend* OpenHandles(int readFd, int writeFd) {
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
    line->isSocket = getsockopt(writeFd, SOL_SOCKET, SO_TYPE, &type, &size) == 0;
    return line;
}

// ---- A real serial port ----------------------------------------------------------------------------
// The kernel's UART driver does the work; the divisor the door writes becomes the line speed,
// MCR's DTR and RTS become the modem lines, DCD and CTS come from the modem. HUPCL is cleared:
// the door leaves DTR up when it ends so the caller goes back to the BBS, not to a dead line.
struct TtyLine : StreamLine {
    uint8_t modemControl = 0xFF;  // unknown until the driver writes MCR

    bool ModemLines(int* bits) { return ioctl(readFd, TIOCMGET, bits) == 0; }

    bool Connected() override {
        int bits;
        StreamLine::Connected();
        if (hungUp) return false;
        return ModemLines(&bits) ? (bits & TIOCM_CAR) != 0 : true;  // a pty has no modem lines
    }

    // A modem's own words after a hang-up come with its carrier already gone.
    bool ReceivedInCall() override { return Connected(); }

    bool ClearToSend() override {
        int bits;
        if (!Connected()) return false;
        return ModemLines(&bits) ? (bits & TIOCM_CTS) != 0 : true;
    }

    void ModemControl(uint8_t mcr) override {
        static const uint8_t McrDtr = 0x01, McrRts = 0x02;
        uint8_t lines = mcr & (McrDtr | McrRts);
        if (lines == modemControl) return;
        modemControl = lines;
        int dtr = TIOCM_DTR, rts = TIOCM_RTS;
        ioctl(readFd, (lines & McrDtr) ? TIOCMBIS : TIOCMBIC, &dtr);
        ioctl(readFd, (lines & McrRts) ? TIOCMBIS : TIOCMBIC, &rts);
    }

    void Divisor(uint16_t divisor) override {
        static const uint32_t UartClockHz = 115200;  // 1.8432 MHz / 16
        static const struct { uint32_t bitsPerSecond; speed_t speed; } Speeds[] = {
            {50, B50}, {75, B75}, {110, B110}, {134, B134}, {150, B150}, {300, B300}, {600, B600},
            {1200, B1200}, {1800, B1800}, {2400, B2400}, {4800, B4800}, {9600, B9600}, {19200, B19200},
            {38400, B38400}, {57600, B57600}, {115200, B115200},
        };
        if (divisor == 0) return;
        uint32_t wanted = UartClockHz / divisor;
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

static LineBackend* OpenTty(const std::string& path) {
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
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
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

LineBackend* OpenLineBackend(const std::string& setting) {
    signal(SIGPIPE, SIG_IGN);  // a caller who hangs up is lost carrier, not the end of the program
    LineBackend* line = nullptr;
    bool understood = true;
    auto startsWith = [&](const char* prefix) { return setting.compare(0, strlen(prefix), prefix) == 0; };
    if (startsWith("listen:")) line = OpenListen(setting.substr(7), false);
    else if (startsWith("telnet:")) line = OpenListen(setting.substr(7), true);
    else if (startsWith("connect:")) line = OpenConnect(setting.substr(8));
    else if (setting == "stdio") {
        line = OpenHandles(0, 1);
        if (line) ClaimStdioForLine();
    } else if (startsWith("fd:")) {
        std::string number = setting.substr(3);
        bool digits = !number.empty() && number.size() < 6 && number.find_first_not_of("0123456789") == std::string::npos;
        if (digits) line = OpenHandles(atoi(number.c_str()), atoi(number.c_str()));
        understood = digits;
    } else if (startsWith("/")) {
        line = OpenTty(setting);
    } else {
        understood = false;
    }
    if (!understood)
        fprintf(stderr, "PCSIM line \"%s\": cannot be used (listen:[HOST:]PORT, telnet:[HOST:]PORT, "
                        "connect:HOST:PORT, stdio, fd:N or a tty device path)\n", setting.c_str());
    return line;
}
