// pickup_main.cpp — PICKUP: answers a call on DOSBox's emulated modem and hands the line to a door.
//
// A DOS node in DOSBox has no BBS to answer the phone: its modem (serial1=modem listenport:N)
// rings when a TCP caller connects and waits to be answered. PICKUP sets the modem up (modem.cpp),
// waits for the call, answers it (auto-answer, ATS0=1), puts a telnet caller's client into
// character mode without local echo and asks its terminal type (telnet.cpp), and ends with the
// line up and DTR raised, so that the next program in the batch file (the door) finds a caller
// on line. With /V it writes a batch file that names the line's character set for the door
// (/U for UTF-8). `PICKUP /H` drops DTR, which hangs the modem up. With /L every event is also
// a dated line in a node log (nodelog.cpp).
#include "common/numbers.h"
#include "console/usage.h"
#include "doorkit/doorconsole.h"
#include "platform/ascii.h"
#include "platform/pcports.h"
#include "serial/serial.h"
#include "tools/pickup/modem.h"
#include "tools/pickup/nodelog.h"
#include "tools/pickup/pickup.h"
#include "tools/pickup/telnet.h"

Settings Given;
uint16_t Base = 0;

namespace {
constexpr int32_t LowestRate = 50;
constexpr int32_t LongestWaitSeconds = 86400;    // a day; 0 waits for ever
constexpr int32_t ConnectLineSeconds = 3;        // for CONNECT once DCD is up
constexpr int32_t HangUpSeconds = 5;             // for DCD to drop after DTR did
constexpr int32_t DrainTicks = 5;                // for the door's last bytes to leave the modem
constexpr uint8_t CtrlC = 3;                     // DOSBox hands Ctrl-C over as an ordinary key

bool CallHandedOn = false;    // true once a caller is on line: the exit leaves DTR up
TickTimer WaitDeadline;

const char UsageText[] =
    "PICKUP - answers a call on DOSBox's emulated modem and hands it to a door\r\n"
    "\r\n"
    "  PICKUP [/C:port] [/W:seconds] [/B:rate] [/R] [/L:log] [/V:file]   answer a call\r\n"
    "  PICKUP /H [/C:port] [/L:log]                  hang up (drop DTR)\r\n"
    "  PICKUP /?                                     this text\r\n"
    "\r\n"
    "  /C:port     COM port 1 to 4 (default 1)\r\n"
    "  /W:seconds  wait at most this long for a call, 0 to 86400 (default 0: for ever)\r\n"
    "  /B:rate     the port's rate in bits per second (default 57600)\r\n"
    "  /R          a raw line: no telnet negotiation, no terminal type: CP437\r\n"
    "  /L:log      also append each event, dated, to this node log file\r\n"
    "  /V:file     on a call, write this batch file: set CHARSET=/U when the caller's\r\n"
    "              terminal type means UTF-8, set CHARSET= for CP437 (CALL it, then\r\n"
    "              give the door %CHARSET%)\r\n"
    "  Options take \"/\" or \"-\", any case, the colon optional: -c2 is /C:2.\r\n"
    "  Esc on the local keyboard stops the wait.\r\n"
    "\r\n"
    "Set serial1=modem listenport:2323 in dosbox.conf: a telnet caller on TCP port\r\n"
    "2323 then rings the modem on COM1. PICKUP raises DTR, clears what was left in\r\n"
    "the modem's command line, sets it to answer at the first ring (no reset: a call\r\n"
    "that rings meanwhile is answered), puts a telnet client into character mode\r\n"
    "without local echo, asks its terminal type and leaves DTR up for the door.\r\n"
    "\r\n"
    "Exit codes: 0 a caller is on line, 1 no call within the wait, 2 the modem does\r\n"
    "not answer (when the wait is over), 3 a wrong command line, 4 stopped at the\r\n"
    "keyboard. PICKUP /H: 0 the line is free, 2 the carrier did not drop. DTR stays\r\n"
    "up only after exit code 0.\r\n";

[[noreturn]] void EndWithUsageError(TextView problem, TextView argument) {
    Say("PICKUP: ");
    Say(problem);
    if (argument.length > 0) {
        Say(": ");
        Say(argument);
    }
    Say("\r\nPICKUP /? shows the options.\r\n");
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

// A file name after the option letter (and an optional colon).
void OptionPath(const char* argument, uint8_t length, char* path, TextView shown) {
    uint8_t skip = OptionValueStart(argument, length);
    if (skip >= length) EndWithUsageError(TextView("/L and /V take a file name"), shown);
    uint8_t i = 0;
    for (; skip + i < length && i < ArgumentRoom - 1; ++i) path[i] = argument[skip + i];
    path[i] = 0;
}

void ReadCommandLine(Settings& settings) {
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
            case 'L': OptionPath(argument, length, settings.logPath, shown); break;
            case 'V': OptionPath(argument, length, settings.linePath, shown); break;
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
    if (settings.hangUp && (settings.waitGiven || settings.rateGiven || settings.raw || settings.linePath[0] != 0))
        EndWithUsageError(TextView("/H hangs up and takes no option but /C and /L"), TextView(""));
}

// Every end but a connected call takes DTR down: the modem then refuses calls.
void DropDtrUnlessHandedOn() {
    if (!CallHandedOn) SetDtr(false);
}

// ---- The call ----------------------------------------------------------------------------------

// The door's last bytes may still be in the UART and the modem when it ends (DOSBox's modem
// passes them on at its next millisecond poll; a real one has a buffer): they go out first.
[[noreturn]] void HangUp() {
    bool callerLeft = !Carrier();
    TickTimer timer;
    TimerStartTicks(timer, DrainTicks);
    while (!(PortIn(static_cast<uint16_t>(Base + RegLsr)) & LsrTransmitterEmpty) && !TimerExpired(timer)) {
    }
    WaitTicks(DrainTicks);
    PortOut(static_cast<uint16_t>(Base + RegMcr), static_cast<uint8_t>(PortIn(static_cast<uint16_t>(Base + RegMcr)) & ~McrDtr));
    TimerStart(timer, HangUpSeconds);
    while (Carrier()) {
        if (TimerExpired(timer)) {
            LogLine stayed;
            stayed.Add("the carrier on COM");
            stayed.Add(NumberText(Given.port));
            stayed.Add(" did not drop after DTR did.");
            Tell(stayed);
            ExitProgram(ExitNoModem);
        }
        ReleaseTimeSlice();
    }
    LogLine free;
    free.Add("hung up, COM");
    free.Add(NumberText(Given.port));
    free.Add(callerLeft ? " is free. The caller had hung up first." : " is free.");
    Tell(free);
    ExitProgram(ExitConnected);
}

// The terminal type as the log shows it: printable ASCII only, whatever the client sent.
void AddPrintable(LogLine& line, TextView text) {
    for (uint8_t i = 0; i < text.length; ++i) {
        uint8_t c = text[i];
        uint8_t shown = c >= ' ' && c < 127 ? c : '?';
        line.Add(TextView(&shown, 1));
    }
}

void TellCallerOnLine(const TelnetOutcome& telnet) {
    LogLine said;
    said.Add("caller on line");
    if (Given.raw) {
        said.Add(" (a raw line: CP437).");
    } else if (!telnet.answered) {
        said.Add(" (no telnet replies: a plain line, CP437).");
    } else {
        said.Add(" (telnet: character mode, no local echo; terminal ");
        if (telnet.terminal.Length() == 0) said.Add("not named");
        else AddPrintable(said, telnet.terminal);
        said.Add(telnet.utf8 ? ": UTF-8)." : ": CP437).");
    }
    Tell(said);
}

// /V: the batch file the node CALLs before the door, so that the door hears of the line's
// character set: "set CHARSET=/U" (UTF-8) or "set CHARSET=" (CP437). Written on every call.
void WriteLineFile(bool utf8) {
    if (Given.linePath[0] == 0) return;
    const char* text = utf8 ? "set CHARSET=/U\r\n" : "set CHARSET=\r\n";
    uint16_t length = 0, handle = 0, put = 0;
    while (text[length] != 0) ++length;
    if (DosCreate(Given.linePath, &handle) != 0 || DosWrite(handle, text, length, &put) != 0 || put != length) {
        LogLine trouble;
        trouble.Add("can't write ");
        trouble.Add(Given.linePath);
        trouble.Add(": the door gets no character set.");
        Tell(trouble);
    }
    DosClose(handle);
}

// Waits for a call and answers it; returns once a caller is on line. Ends the program when the
// wait runs out or a key stops it.
void AwaitCaller() {
    for (;;) {
        bool ringTold = false;
        while (!CarrierPresent()) {
            if (WaitIsOver()) {
                Say("PICKUP: no call within ");
                Say(NumberText(Given.waitSeconds));
                Say(" s.\r\n");
                ExitProgram(ExitNoCall);
            }
            StopOnKey();
            TakeModemLine();
            if (Rang && !ringTold) {
                Tell(TextView("RING"));
                ringTold = true;
            }
            ReleaseTimeSlice();
        }
        // DOSBox raises DCD as it queues "CONNECT ...", so the line mostly comes just after.
        TickTimer connectLine;
        TimerStart(connectLine, ConnectLineSeconds);
        bool connectSeen = false;
        while (!connectSeen && !TimerExpired(connectLine)) {
            if (TakeModemLine() && ModemSaid(TextView("CONNECT"))) connectSeen = true;
            else ReleaseTimeSlice();
        }
        LogLine answered;
        answered.Add("answered: ");
        answered.Add(connectSeen ? TextView(ModemLine) : TextView("carrier, but no CONNECT from the modem"));
        Tell(answered);
        Rang = false;
        TelnetOutcome telnet;
        if (Given.raw ? CarrierPresent() : NegotiateTelnet(&telnet)) {
            TellCallerOnLine(telnet);
            WriteLineFile(telnet.utf8);
            return;
        }
        Tell(TextView("the caller hung up before the door started; waiting again."));
    }
}

}  // namespace

bool WaitIsOver() { return Given.waitSeconds > 0 && TimerExpired(WaitDeadline); }

void StopOnKey() {
    bool stop = BreakPending();
    while (KeyboardHasKey()) {
        uint8_t ascii = static_cast<uint8_t>(KeyboardReadKey() & 0xFF);
        if (ascii == Esc || ascii == CtrlC) stop = true;
    }
    if (!stop) return;
    ClearBreak();
    Tell(TextView("stopped at the keyboard."));
    ExitProgram(ExitStopped);
}

void ProgramMain() {
    ReadCommandLine(Given);
    if (Given.usage) {
        Say(UsageText);
        ExitProgram(ExitConnected);
    }
    if (Given.waitSeconds > 0) TimerStart(WaitDeadline, Given.waitSeconds);
    Base = ComBases[Given.port - 1];
    DetectMultitasker();
    LocalMode = false;  // ReleaseTimeSlice then also wakes for a byte from the line
    if (Given.hangUp) HangUp();

    SerialInit();
    SerialOpen(Given.port, Given.rate);
    AtExit(DropDtrUnlessHandedOn);  // runs before the link's release, which leaves MCR as it is
    SetUpModem();
    Say("PICKUP: waiting for a call on COM");
    Say(NumberText(Given.port));
    if (Given.waitSeconds > 0) {
        Say(" for ");
        Say(NumberText(Given.waitSeconds));
        Say(" s");
    }
    Say(" (Esc stops).\r\n");
    AwaitCaller();
    CallHandedOn = true;
}
