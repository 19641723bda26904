// pickup_main.cpp — PICKUP: answers a call on DOSBox's emulated modem and hands the line to a door.
//
// A DOS node in DOSBox has no BBS to answer the phone: its modem (serial1=modem listenport:N)
// rings when a TCP caller connects and waits to be answered. PICKUP sets the modem up, waits for
// the call, answers it (auto-answer, ATS0=1), puts a telnet caller's client into character mode
// without local echo, and ends with the line up and DTR raised, so that the next program in the
// batch file (the door) finds a caller on line. `PICKUP /H` drops DTR, which hangs the modem up.
//
// DOSBox 0.74's modem, as seen on the line:
// - It refuses calls while DTR is off: the caller's connection is accepted and closed at once
//   (the caller sees "connection closed" and calls again). So DTR stays off while the modem is
//   set up, and goes off again on every end but a connected call: the line is busy while no
//   one is there to answer it.
// - A call rings, and with ATS0=1 it is answered at the first ring timer, about 3 s later: DCD
//   rises and "CONNECT 57600" follows (whatever the divisor). When the caller closes, DCD drops.
// - ATZ resets the modem's settings and ends any call it holds in command state; a call left in
//   data mode ends only when DTR drops.
// - ATNET1, its "telnet mode", is no use here. It strips IAC sequences from what the caller sends
//   and answers them itself, but it refuses everything (DO ECHO gets WONT ECHO, so the client
//   keeps echoing locally and stays in line mode), answers WILL x with WONT x, passes the data of
//   a subnegotiation (IAC SB ... IAC SE) through as if typed and eats the byte after IAC SE, turns
//   IAC IAC into a refusal instead of a 255, and never doubles an IAC that the door sends. With
//   ATNET0 (also ATZ's default) every byte goes through unchanged both ways, so PICKUP does the
//   negotiation itself, right after CONNECT, before the door starts.
//
// Telnet clients, as seen calling DOSBox's modem:
// - inetutils telnet on a port other than 23 offers nothing and starts in line mode with local
//   echo. Told WILL ECHO, WILL SGA, DO SGA it answers DO ECHO, DO SGA, WILL SGA and sends each key
//   at once without echoing it; Enter is CR NUL. Forced to negotiate (as on port 23) it first
//   offers DO/WILL ENCRYPT, DO SGA, WILL TTYPE, NAWS, TSPEED, LFLOW, LINEMODE, NEW-ENVIRON and
//   DO STATUS; each is refused here.
// - busybox telnet offers nothing either; it answers DO ECHO, DO SGA and, to DO SGA, DONT SGA
//   (it only ever answers DO or DONT), then goes into character mode; Enter is CR LF.
// - Neither sends anything more once negotiation has settled (a window resize sends nothing:
//   NAWS was refused), so the door gets keys only. The door drops the NUL after CR; a lone LF
//   after CR is ignored by its line input and answers no question (the questions take a key).
#include "common/numbers.h"
#include "common/shortstring.h"
#include "console/usage.h"
#include "doorkit/doorconsole.h"
#include "platform/ascii.h"
#include "platform/pcports.h"
#include "platform/platform.h"
#include "platform/telnet.h"
#include "serial/serial.h"

namespace {

// ---- Exit codes, for "if errorlevel" in the node's batch file ---------------------------------
constexpr uint8_t ExitConnected = 0;   // a caller is on line, DTR up (PICKUP /H: the line is free)
constexpr uint8_t ExitNoCall = 1;      // no call within the wait
constexpr uint8_t ExitNoModem = 2;     // no OK from the modem (PICKUP /H: the carrier stayed)
constexpr uint8_t ExitBadUsage = 3;    // the command line is wrong
constexpr uint8_t ExitStopped = 4;     // Esc, Ctrl-C or Ctrl-Break on the local keyboard

constexpr uint16_t DefaultPort = 1;
constexpr int32_t DefaultRate = 57600;           // what DOSBox's modem says it connects at
constexpr int32_t LowestRate = 50;
constexpr int32_t LongestWaitSeconds = 86400;    // a day; 0 waits for ever
constexpr int32_t CommandSeconds = 2;            // for the modem's OK
constexpr int32_t ConnectLineSeconds = 3;        // for CONNECT once DCD is up
constexpr int32_t NegotiationSeconds = 3;        // for a telnet client's replies
constexpr int32_t HangUpSeconds = 5;             // for DCD to drop after DTR did
constexpr int32_t DtrOffTicks = 5;               // about 0.27 s: long enough for a modem to hang up
constexpr int32_t DrainTicks = 5;                // for the door's last bytes to leave the modem
constexpr int32_t QuietTicks = 3;                // 110 to 165 ms without a byte: the client is done
constexpr uint8_t CtrlC = 3;                     // DOSBox hands Ctrl-C over as an ordinary key


struct Settings {
    uint16_t port = DefaultPort;
    int32_t waitSeconds = 0;
    int32_t rate = DefaultRate;
    bool raw = false;      // /R: no telnet negotiation
    bool hangUp = false;   // /H
    bool usage = false;    // /?
    bool waitGiven = false, rateGiven = false;
};

uint16_t Base = 0;            // the UART's port address
bool CallHandedOn = false;    // true once a caller is on line: the exit leaves DTR up

// ---- Local screen: DOS standard output, so a node's log can take it (PICKUP >> NODE.LOG) ------

constexpr uint16_t StandardOutput = 1;

void Say(TextView text) {
    uint16_t put = 0;
    DosWrite(StandardOutput, text.text, text.length, &put);
}

void Say(const char* text) {  // any length (TextView holds 255)
    uint16_t length = 0, put = 0;
    while (text[length] != 0) ++length;
    DosWrite(StandardOutput, text, length, &put);
}

void SayLine(TextView text) {
    Say(text);
    Say("\r\n");
}

void SayNumber(int32_t value) { Say(NumberText(value)); }

void Report(TextView text) {  // one line of the log
    Say("PICKUP: ");
    SayLine(text);
}

const char UsageText[] =
    "PICKUP - answers a call on DOSBox's emulated modem and hands it to a door\r\n"
    "\r\n"
    "  PICKUP [/C:port] [/W:seconds] [/B:rate] [/R]   wait for a call and answer it\r\n"
    "  PICKUP /H [/C:port]                            hang up (drop DTR)\r\n"
    "  PICKUP /?                                      this text\r\n"
    "\r\n"
    "  /C:port     COM port 1 to 4 (default 1)\r\n"
    "  /W:seconds  wait at most this long for a call, 0 to 86400 (default 0: for ever)\r\n"
    "  /B:rate     the port's rate in bits per second (default 57600)\r\n"
    "  /R          a raw line: no telnet negotiation with the caller\r\n"
    "  Options take \"/\" or \"-\", any case, the colon optional: -c2 is /C:2.\r\n"
    "  Esc on the local keyboard stops the wait.\r\n"
    "\r\n"
    "Set serial1=modem listenport:2323 in dosbox.conf: a telnet caller on TCP port\r\n"
    "2323 then rings the modem on COM1. PICKUP keeps DTR off (the line busy) until the\r\n"
    "modem is set up, answers with ATS0=1, puts a telnet client into character mode\r\n"
    "without local echo and leaves DTR up for the door. PICKUP /H hangs up.\r\n"
    "\r\n"
    "Exit codes: 0 a caller is on line, 1 no call within the wait, 2 the modem does\r\n"
    "not answer, 3 a wrong command line, 4 stopped at the keyboard. PICKUP /H: 0 the\r\n"
    "line is free, 2 the carrier did not drop. DTR stays up only after exit code 0.\r\n";

[[noreturn]] void EndWithUsageError(TextView problem, TextView argument) {
    Say("PICKUP: ");
    Say(problem);
    if (argument.length > 0) {
        Say(": ");
        Say(argument);
    }
    SayLine(TextView(""));
    SayLine(TextView("PICKUP /? shows the options."));
    ExitProgram(ExitBadUsage);
}

// ---- Command line ----------------------------------------------------------------------------

// The number after the option letter (and an optional colon) if it lies in [low, high].
bool OptionNumber(const char* argument, uint8_t length, int32_t low, int32_t high, int32_t* value) {
    uint8_t skip = OptionValueStart(argument, length);
    uint8_t bad = 0;
    if (skip >= length) return false;
    if (!TextToNumber(TextView(reinterpret_cast<const uint8_t*>(argument) + skip, static_cast<uint8_t>(length - skip)), value, &bad))
        return false;
    return *value >= low && *value <= high;
}

Settings ReadCommandLine() {
    Settings settings;
    uint8_t count = ArgumentCount();
    for (uint8_t index = 1; index <= count; ++index) {
        char argument[ArgumentRoom];
        uint8_t length = Argument(index, argument, sizeof argument);
        TextView shown(reinterpret_cast<const uint8_t*>(argument), length);
        if (length < 2 || (argument[0] != '/' && argument[0] != '-')) EndWithUsageError(TextView("not an option"), shown);
        uint8_t letter = static_cast<uint8_t>(argument[1]);
        if (letter >= 'a' && letter <= 'z') letter = static_cast<uint8_t>(letter - 'a' + 'A');
        int32_t value = 0;
        switch (letter) {
            case 'C':
                if (!OptionNumber(argument, length, 1, 4, &value)) EndWithUsageError(TextView("/C takes a COM port from 1 to 4"), shown);
                settings.port = static_cast<uint16_t>(value);
                break;
            case 'W':
                if (!OptionNumber(argument, length, 0, LongestWaitSeconds, &value))
                    EndWithUsageError(TextView("/W takes seconds from 0 (for ever) to 86400"), shown);
                settings.waitSeconds = value;
                settings.waitGiven = true;
                break;
            case 'B':
                if (!OptionNumber(argument, length, LowestRate, static_cast<int32_t>(UartClockRate), &value))
                    EndWithUsageError(TextView("/B takes a rate from 50 to 115200 bits per second"), shown);
                settings.rate = value;
                settings.rateGiven = true;
                break;
            case 'R':
            case 'H':
            case '?':
                if (length != 2) EndWithUsageError(TextView("unknown option"), shown);
                if (letter == 'R') settings.raw = true;
                if (letter == 'H') settings.hangUp = true;
                if (letter == '?') settings.usage = true;
                break;
            default: EndWithUsageError(TextView("unknown option"), shown);
        }
    }
    if (settings.hangUp && (settings.waitGiven || settings.rateGiven || settings.raw))
        EndWithUsageError(TextView("/H hangs up and takes no option but /C"), TextView(""));
    return settings;
}

// ---- The modem's lines ----------------------------------------------------------------------

uint8_t Mcr(uint8_t lines) { return static_cast<uint8_t>(lines | McrOut2); }  // OUT2 gates the IRQ
bool Carrier() { return (PortIn(static_cast<uint16_t>(Base + RegMsr)) & MsrCarrier) != 0; }

// Every end but a connected call takes DTR down: the modem then refuses calls.
void DropDtrUnlessHandedOn() {
    if (!CallHandedOn) PortOut(static_cast<uint16_t>(Base + RegMcr), Mcr(McrRts));
}

void WaitTicks(int32_t ticks) {
    TickTimer timer;
    TimerStartTicks(timer, ticks);
    while (!TimerExpired(timer)) ReleaseTimeSlice();
}

// Sends without SerialSend, which raises DTR: while the modem is being set up it must stay off.
void SendToModem(TextView text) {
    for (uint8_t i = 0; i < text.length; ++i) {
        while (!(PortIn(static_cast<uint16_t>(Base + RegLsr)) & LsrThrEmpty)) {
        }
        PortOut(static_cast<uint16_t>(Base + RegData), text[i]);
    }
}

// What the modem says comes as lines, "\r\nCONNECT 57600\r\n": a line ends at its LF, so the
// next program never finds the LF of the CONNECT line; empty lines are skipped.
ShortString<40> ModemLine = {};

bool TakeModemLine() {  // true when a byte completed a line in ModemLine
    static ShortString<40> collecting = {};
    while (SerialAvailable()) {
        uint8_t c = SerialRead();
        if (c == '\n') {
            if (collecting.Length() == 0) continue;
            ModemLine = collecting;
            collecting.Clear();
            return true;
        }
        if (c >= ' ' && c < 127) collecting.Append(c);
    }
    return false;
}

bool StartsWith(TextView text, TextView start) {
    if (text.length < start.length) return false;
    return TextEquals(TextView(text.text, start.length), start);
}

// Sends an AT command and waits for OK (or, when `errorWillDo`, ERROR: a command this modem lacks).
bool ModemCommand(TextView command, bool errorWillDo) {
    SendToModem(command);
    SendToModem(TextView("\r"));
    TickTimer timer;
    TimerStart(timer, CommandSeconds);
    while (!TimerExpired(timer)) {
        if (TakeModemLine()) {
            if (TextEquals(ModemLine, TextView("OK"))) return true;
            if (errorWillDo && TextEquals(ModemLine, TextView("ERROR"))) return true;
        }
        ReleaseTimeSlice();
    }
    return false;
}

// ---- Keyboard --------------------------------------------------------------------------------

void StopOnKey() {
    bool stop = BreakPending();
    while (KeyboardHasKey()) {
        uint8_t ascii = static_cast<uint8_t>(KeyboardReadKey() & 0xFF);
        if (ascii == Esc || ascii == CtrlC) stop = true;
    }
    if (!stop) return;
    ClearBreak();
    Report(TextView("stopped at the keyboard."));
    ExitProgram(ExitStopped);
}

// ---- Telnet negotiation ------------------------------------------------------------------------

void SendTelnet(uint8_t verb, uint8_t option) {
    SerialSend(TelnetIac);
    SerialSend(verb);
    SerialSend(option);
}

// Offers to echo and to suppress go-ahead both ways, which takes a telnet client out of line
// mode and local echo, then reads the client's answers until they are all in and the line has
// been quiet for a moment (or NegotiationSeconds passed: a raw caller answers nothing). Every
// other option the client raises is refused, so it sends nothing more later (a refused NAWS
// means no window sizes during the call). Anything typed meanwhile goes too: the door is not up
// yet. False when the carrier dropped.
bool NegotiateTelnet(bool* answered) {
    enum : uint8_t { Data, Command, Option, Sub, SubCommand } state = Data;
    uint8_t verb = 0;
    uint8_t echoAnswers = 0, goAheadAnswers = 0;
    SendTelnet(TelnetWill, OptionEcho);
    SendTelnet(TelnetWill, OptionSuppressGoAhead);
    SendTelnet(TelnetDo, OptionSuppressGoAhead);
    TickTimer limit, quiet;
    TimerStart(limit, NegotiationSeconds);
    TimerStartTicks(quiet, QuietTicks);
    while (!TimerExpired(limit)) {
        if (!CarrierPresent()) return false;
        bool settled = echoAnswers >= 1 && goAheadAnswers >= 2;  // one reply per offer made
        if (settled && TimerExpired(quiet)) break;
        if (!SerialAvailable()) {
            ReleaseTimeSlice();
            continue;
        }
        TimerStartTicks(quiet, QuietTicks);
        uint8_t c = SerialRead();
        switch (state) {
            case Data:
                if (c == TelnetIac) state = Command;
                break;
            case Command:
                if (c >= TelnetWill && c <= TelnetDont) {
                    verb = c;
                    state = Option;
                } else {
                    state = c == TelnetSb ? Sub : Data;  // IAC IAC, NOP, GA, ...: nothing to answer
                }
                break;
            case Option:
                state = Data;
                if (c == OptionSuppressGoAhead) {
                    ++goAheadAnswers;  // any verb: wanted both ways, or refused and left off
                } else if (c == OptionEcho && (verb == TelnetDo || verb == TelnetDont)) {
                    ++echoAnswers;
                } else if (verb == TelnetWill) {
                    SendTelnet(TelnetDont, c);  // the client's own echo included: it would echo our echo
                } else if (verb == TelnetDo) {
                    SendTelnet(TelnetWont, c);
                }
                break;
            case Sub:
                if (c == TelnetIac) state = SubCommand;
                break;
            case SubCommand:
                state = c == TelnetSe ? Data : Sub;  // IAC IAC inside a subnegotiation is data
                break;
        }
    }
    *answered = echoAnswers > 0;
    return CarrierPresent();
}

// ---- The call ----------------------------------------------------------------------------------

// The door's last bytes may still be in the UART and the modem when it ends (DOSBox's modem
// passes them on at its next millisecond poll; a real one has a buffer): they go out first.
[[noreturn]] void HangUp(const Settings& settings) {
    TickTimer timer;
    TimerStartTicks(timer, DrainTicks);
    while (!(PortIn(static_cast<uint16_t>(Base + RegLsr)) & LsrTransmitterEmpty) && !TimerExpired(timer)) {
    }
    WaitTicks(DrainTicks);
    PortOut(static_cast<uint16_t>(Base + RegMcr), static_cast<uint8_t>(PortIn(static_cast<uint16_t>(Base + RegMcr)) & ~McrDtr));
    TimerStart(timer, HangUpSeconds);
    while (Carrier()) {
        if (TimerExpired(timer)) {
            Say("PICKUP: the carrier on COM");
            SayNumber(settings.port);
            SayLine(TextView(" did not drop after DTR did."));
            ExitProgram(ExitNoModem);
        }
        ReleaseTimeSlice();
    }
    Say("PICKUP: hung up, COM");
    SayNumber(settings.port);
    SayLine(TextView(" is free."));
    ExitProgram(ExitConnected);
}

[[noreturn]] void EndWithoutModem(const Settings& settings) {
    Say("PICKUP: the modem on COM");
    SayNumber(settings.port);
    SayLine(TextView(" does not answer (no OK)."));
    SayLine(TextView("In DOSBox: serial1=modem listenport:2323 (or serialN for COMN) in dosbox.conf."));
    ExitProgram(ExitNoModem);
}

void SetUpModem(const Settings& settings) {
    PortOut(static_cast<uint16_t>(Base + RegMcr), Mcr(McrRts));  // DTR off: a call left on line ends
    WaitTicks(DtrOffTicks);
    while (SerialAvailable()) SerialRead();  // "NO CARRIER" and whatever else came before
    if (!ModemCommand(TextView("ATZ"), false)) EndWithoutModem(settings);
    ModemCommand(TextView("ATNET0"), true);  // DOSBox's telnet mode off; a real modem says ERROR
    if (!ModemCommand(TextView("ATE0V1Q0S0=1"), false)) EndWithoutModem(settings);
}

// Waits for a call and answers it; returns once a caller is on line. Ends the program when the
// wait runs out or a key stops it.
void AwaitCaller(const Settings& settings) {
    TickTimer deadline;
    if (settings.waitSeconds > 0) TimerStart(deadline, settings.waitSeconds);
    for (;;) {
        bool rang = false;
        while (!CarrierPresent()) {
            if (settings.waitSeconds > 0 && TimerExpired(deadline)) {
                Say("PICKUP: no call within ");
                SayNumber(settings.waitSeconds);
                SayLine(TextView(" s."));
                ExitProgram(ExitNoCall);
            }
            StopOnKey();
            if (TakeModemLine() && StartsWith(ModemLine, TextView("RING")) && !rang) {
                Report(TextView("RING"));
                rang = true;
            }
            ReleaseTimeSlice();
        }
        // DOSBox raises DCD as it queues "CONNECT ...", so the line mostly comes just after.
        TickTimer connectLine;
        TimerStart(connectLine, ConnectLineSeconds);
        bool connectSeen = false;
        while (!connectSeen && !TimerExpired(connectLine)) {
            if (TakeModemLine() && StartsWith(ModemLine, TextView("CONNECT"))) connectSeen = true;
            else ReleaseTimeSlice();
        }
        Report(connectSeen ? TextView(ModemLine) : TextView("carrier, but no CONNECT from the modem."));
        bool answered = false;
        if (settings.raw ? CarrierPresent() : NegotiateTelnet(&answered)) {
            if (settings.raw)
                Report(TextView("caller on line."));
            else if (answered)
                Report(TextView("caller on line (telnet: character mode, no local echo)."));
            else
                Report(TextView("caller on line (no telnet replies: a plain line)."));
            return;
        }
        Report(TextView("the caller hung up before the door started; waiting again."));
    }
}

}  // namespace

void ProgramMain() {
    Settings settings = ReadCommandLine();
    if (settings.usage) {
        Say(UsageText);
        ExitProgram(ExitConnected);
    }
    Base = ComBases[settings.port - 1];
    DetectMultitasker();
    LocalMode = false;  // ReleaseTimeSlice then also wakes for a byte from the line
    if (settings.hangUp) HangUp(settings);

    SerialInit();
    SerialOpen(settings.port, settings.rate);
    AtExit(DropDtrUnlessHandedOn);  // runs before the link's release, which leaves MCR as it is
    SetUpModem(settings);
    PortOut(static_cast<uint16_t>(Base + RegMcr), Mcr(McrDtr | McrRts));
    Say("PICKUP: waiting for a call on COM");
    SayNumber(settings.port);
    if (settings.waitSeconds > 0) {
        Say(" for ");
        SayNumber(settings.waitSeconds);
        Say(" s");
    }
    SayLine(TextView(" (Esc stops)."));
    AwaitCaller(settings);
    CallHandedOn = true;
}
