// modem.cpp — PICKUP's dialogue with the modem: its lines, its answers, and setting it up to answer.
//
// DOSBox 0.74's modem, as seen on the line (and as far as it matters, any Hayes modem):
// - It refuses calls while DTR is off: the caller's connection is accepted and closed at once
//   (the caller sees "connection closed" and calls again). DOSBox starts with DTR off.
// - With DTR up a call rings ("RING" every 3 s) and waits to be answered; with S0=1 it is
//   answered at the next ring: DCD rises and "CONNECT 57600" follows (whatever the divisor).
//   A call that rings is not ended by DTR going down, but ATZ ends it (the reset also drops
//   every connection waiting behind it), and so does ATH. A caller who left while the call
//   rang is answered all the same and gone at once (NO CARRIER); going idle, the modem then
//   closes every connection waiting behind that call too: those callers must dial again.
// - In command state every byte sent goes into its command line until a CR runs it: a BEL that
//   a door sends after the caller hung up, or half a command, stays there, and the next
//   command reads "\aATZ" and is answered ERROR. The line keeps 99 characters; past that a
//   character is dropped. A backspace takes one character back and says nothing, but on an
//   empty line it is kept as a character itself: backspaces alone leave a BEL or a backspace
//   behind, depending on how many there were. A CR on an empty line says nothing (and turns
//   auto-answer off).
// So PICKUP never resets the modem: it raises DTR first (a caller who dials now rings and
// waits), erases the command line (filled to the brim, then as many backspaces as it holds:
// empty whatever was in it, and half a command is never run), and then sets every setting it
// relies on itself. ATZ would buy nothing that those commands do not set, and would drop the
// caller who rang meanwhile. (A Hayes modem keeps nothing before "AT" and ignores a backspace
// on an empty line: the same erase does no harm there.)
// - ATNET1, its "telnet mode", is no use here. It strips IAC sequences from what the caller sends
//   and answers them itself, but it refuses everything (DO ECHO gets WONT ECHO, so the client
//   keeps echoing locally and stays in line mode), answers WILL x with WONT x, passes the data of
//   a subnegotiation (IAC SB ... IAC SE) through as if typed and eats the byte after IAC SE, turns
//   IAC IAC into a refusal instead of a 255, and never doubles an IAC that the door sends. With
//   ATNET0 every byte goes through unchanged both ways, so PICKUP does the negotiation itself,
//   right after CONNECT, before the door starts.
#include "tools/pickup/modem.h"

#include "common/numbers.h"
#include "doorkit/doorconsole.h"
#include "platform/ascii.h"
#include "platform/pcports.h"
#include "serial/serial.h"
#include "tools/pickup/nodelog.h"
#include "tools/pickup/pickup.h"

namespace {
constexpr int32_t CommandSeconds = 2;        // for the modem's answer to a command
constexpr uint8_t CommandAttempts = 3;       // before PICKUP decides that no modem is there
constexpr uint8_t CommandLineRoom = 99;      // characters DOSBox's modem keeps (a Hayes 40)
constexpr uint8_t Filler = 'X';              // neither CR, LF, backspace nor '+'; no "A/" either
constexpr int32_t EraseTicks = 2;            // 110 ms: the echo of the erase is back by then
constexpr int32_t HangUpSeconds = 5;         // for DCD to drop after DTR did
constexpr uint8_t Backspace = 8;
const char SetUpCommand[] = "ATE0V1Q0S0=1";  // no echo, answers as words, answers on, answer at the first ring
const char TelnetModeOff[] = "ATNET0";       // DOSBox's own telnet mode off; a real modem says ERROR

enum class Reply : uint8_t { Ok, Error, Silence };
ShortString<40> LastSaid = {};  // the last line the modem said to a command that was not OK

uint8_t Mcr(uint8_t lines) { return static_cast<uint8_t>(lines | McrOut2); }  // OUT2 gates the IRQ

// Sends without SerialSend, which would raise DTR and RTS by itself.
void SendToModem(TextView text) {
    for (uint8_t i = 0; i < text.length; ++i) {
        while (!(PortIn(static_cast<uint16_t>(Base + RegLsr)) & LsrThrEmpty)) {
        }
        PortOut(static_cast<uint16_t>(Base + RegData), text[i]);
    }
}

ShortString<40> Collecting = {};  // the line TakeModemLine is collecting

// Reads away what the modem said before (a RING is remembered) and the half line among it.
void DrainModem() {
    while (SerialAvailable()) TakeModemLine();
    Collecting.Clear();
}

// Empties the command line, whatever a door or a caller left in it: filled to its room it
// holds CommandLineRoom characters, which as many backspaces take back exactly (none of them
// meets an empty line). Nothing is run and nothing is answered; with echo on, what was sent
// comes back, and is read away.
void EraseCommandLine() {
    for (uint8_t pass = 0; pass < 2; ++pass) {
        uint8_t c = pass == 0 ? Filler : Backspace;
        for (uint8_t i = 0; i < CommandLineRoom; ++i) SendToModem(TextView(&c, 1));
    }
    WaitTicks(EraseTicks);
    DrainModem();
}

// Sends a command and waits for its answer; the echo of the command (echo is on until E0 is
// through), RINGs and NO CARRIERs are not answers.
Reply ModemCommand(TextView command) {
    SendToModem(command);
    SendToModem(TextView("\r"));
    TickTimer timer;
    TimerStart(timer, CommandSeconds);
    while (!TimerExpired(timer)) {
        StopOnKey();
        if (!TakeModemLine()) {
            ReleaseTimeSlice();
            continue;
        }
        if (TextEquals(ModemLine, TextView("OK"))) return Reply::Ok;
        if (TextEquals(ModemLine, TextView("ERROR"))) {
            LastSaid = ModemLine;
            return Reply::Error;
        }
        if (!TextEquals(ModemLine, command) && !ModemSaid(TextView("RING")) && !ModemSaid(TextView("NO CARRIER")))
            LastSaid = ModemLine;
    }
    return Reply::Silence;
}

// DTR down hangs up a call that the program before left on line (a door run without PICKUP /H):
// commands sent now would go to that caller.
// A port with no UART behind it reads FFh, carrier included: that is no call (the commands
// below find out that no modem is there). A UART's IIR never reads FFh: bits 4 and 5 are 0.
void HangUpLeftCall() {
    if (!Carrier() || PortIn(static_cast<uint16_t>(Base + RegIir)) == 0xFF) return;
    SetDtr(false);
    TickTimer timer;
    TimerStart(timer, HangUpSeconds);
    while (Carrier() && !TimerExpired(timer)) ReleaseTimeSlice();
    Tell(TextView(Carrier() ? "a call was still on line, and DTR did not hang it up." : "a call was still on line: hung it up."));
}

[[noreturn]] void EndWithoutModem(bool answered) {
    LogLine said;
    if (answered) {
        said.Add("the modem on COM");
        said.Add(NumberText(Given.port));
        said.Add(" answers ");
        said.Add(LastSaid);
        said.Add(" to ");
        said.Add(SetUpCommand);
    } else {
        said.Add("no modem answers on COM");
        said.Add(NumberText(Given.port));
        said.Add(": sent ");
        said.Add(SetUpCommand);
        said.Add(", got nothing back");
    }
    said.Add(" (");
    said.Add(NumberText(CommandAttempts));
    said.Add(" tries).");
    Tell(said);
    LogLine where;
    where.Add("In DOSBox the modem is the line serial");
    where.Add(NumberText(Given.port));
    where.Add("=modem listenport:PORT in [serial] of its configuration file.");
    Tell(where);
    SetDtr(false);
    while (!WaitIsOver()) {  // a batch file that starts PICKUP again then tries once per wait
        StopOnKey();
        ReleaseTimeSlice();
    }
    ExitProgram(ExitNoModem);
}
}  // namespace

ShortString<40> ModemLine = {};
bool Rang = false;

bool Carrier() { return (PortIn(static_cast<uint16_t>(Base + RegMsr)) & MsrCarrier) != 0; }

void SetDtr(bool on) { PortOut(static_cast<uint16_t>(Base + RegMcr), Mcr(on ? McrDtr | McrRts : McrRts)); }

void WaitTicks(int32_t ticks) {
    TickTimer timer;
    TimerStartTicks(timer, ticks);
    while (!TimerExpired(timer)) ReleaseTimeSlice();
}

// A line ends at its LF, so the next program never finds the LF of the CONNECT line.
bool TakeModemLine() {
    while (SerialAvailable()) {
        uint8_t c = SerialRead();
        if (c == Lf) {
            if (Collecting.Length() == 0) continue;
            ModemLine = Collecting;
            Collecting.Clear();
            if (ModemSaid(TextView("RING"))) Rang = true;
            return true;
        }
        if (c >= ' ' && c < 127) Collecting.Append(c);
    }
    return false;
}

bool ModemSaid(TextView start) {
    if (ModemLine.Length() < start.length) return false;
    return TextEquals(TextView(ModemLine.text, start.length), start);
}

void SetUpModem() {
    HangUpLeftCall();
    SetDtr(true);
    bool answered = false;
    uint8_t attempt = 0;
    for (;;) {
        EraseCommandLine();
        Reply reply = ModemCommand(TextView(SetUpCommand));
        if (reply == Reply::Ok) break;
        answered = answered || reply == Reply::Error;
        if (++attempt == CommandAttempts) EndWithoutModem(answered);
        LogLine trouble;
        trouble.Add("modem trouble: sent ");
        trouble.Add(SetUpCommand);
        trouble.Add(", got ");
        trouble.Add(reply == Reply::Error ? TextView(LastSaid) : TextView("nothing"));
        trouble.Add("; trying again.");
        Tell(trouble);
    }
    ModemCommand(TextView(TelnetModeOff));  // OK from DOSBox, ERROR from a modem without it: both will do
}
