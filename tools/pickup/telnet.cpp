// telnet.cpp — PICKUP's half of telnet with a DOSBox caller's client: character mode, no local echo, and the terminal type.
//
// Telnet clients, as seen calling DOSBox's modem:
// - inetutils telnet on a port other than 23 offers nothing and starts in line mode with local
//   echo. Told WILL ECHO, WILL SGA, DO SGA it answers DO ECHO, DO SGA, WILL SGA and sends each key
//   at once without echoing it; Enter is CR NUL. Forced to negotiate (as on port 23) it first
//   offers DO/WILL ENCRYPT, DO SGA, WILL TTYPE, NAWS, TSPEED, LFLOW, LINEMODE, NEW-ENVIRON and
//   DO STATUS; each is refused here but TTYPE.
// - busybox telnet offers nothing either; it answers DO ECHO, DO SGA and, to DO SGA, DONT SGA
//   (it only ever answers DO or DONT), then goes into character mode; Enter is CR LF.
// - Asked DO TTYPE, a client that knows its terminal answers WILL TTYPE, and to SB TTYPE SEND
//   it names it (IAC SB 24 IS name IAC SE); one that does not answers WONT TTYPE.
// - None sends anything more once negotiation has settled (a window resize sends nothing:
//   NAWS was refused), so the door gets keys only. The door drops the NUL after CR; a lone LF
//   after CR is ignored by its line input and answers no question (the questions take a key).
#include "tools/pickup/telnet.h"

#include "doorkit/doorconsole.h"
#include "platform/telnet.h"
#include "platform/terminaltypes.h"
#include "serial/serial.h"

namespace {
constexpr int32_t NegotiationSeconds = 3;  // for a telnet client's replies; a raw caller sends none
constexpr int32_t QuietTicks = 3;          // 110 to 165 ms without a byte: the client is done
constexpr int32_t TypeWaitTicks = static_cast<int32_t>(TerminalTypeWaitMilliseconds * 182 / 10000);  // 18.2 ticks a second

void SendTelnet(uint8_t verb, uint8_t option) {
    SerialSend(TelnetIac);
    SerialSend(verb);
    SerialSend(option);
}

void AskTerminalType() {
    SendTelnet(TelnetSb, OptionTerminalType);
    SerialSend(TerminalTypeSend);
    SerialSend(TelnetIac);
    SerialSend(TelnetSe);
}

enum class Type : uint8_t { Waiting, Named, Refused };
}  // namespace

// Offers to echo and to suppress go-ahead both ways, which takes a telnet client out of line
// mode and local echo, asks for the terminal type, then reads the client's answers until they
// are all in and the line has been quiet for a moment (or NegotiationSeconds passed: a raw
// caller answers nothing). A terminal type not named within TerminalTypeWaitMilliseconds is
// CP437. Every other option the client raises is refused, so it sends nothing more later (a
// refused NAWS means no window sizes during the call). Anything typed meanwhile goes too: the
// door is not up yet.
bool NegotiateTelnet(TelnetOutcome* outcome) {
    enum : uint8_t { Data, Command, Option, Sub, SubCommand } state = Data;
    uint8_t verb = 0;
    uint8_t echoAnswers = 0, goAheadAnswers = 0;
    Type type = Type::Waiting;
    ShortString<42> sub = {};  // a subnegotiation's bytes: the option, IS, and a name of 40
    SendTelnet(TelnetWill, OptionEcho);
    SendTelnet(TelnetWill, OptionSuppressGoAhead);
    SendTelnet(TelnetDo, OptionSuppressGoAhead);
    SendTelnet(TelnetDo, OptionTerminalType);
    TickTimer limit, quiet, typeWait;
    TimerStart(limit, NegotiationSeconds);
    TimerStartTicks(quiet, QuietTicks);
    TimerStartTicks(typeWait, TypeWaitTicks);
    while (!TimerExpired(limit)) {
        if (!CarrierPresent()) return false;
        bool typeKnown = type != Type::Waiting || TimerExpired(typeWait);
        bool settled = echoAnswers >= 1 && goAheadAnswers >= 2 && typeKnown;  // one reply per offer made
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
                } else if (c == TelnetSb) {
                    sub.Clear();
                    state = Sub;
                } else {
                    state = Data;  // IAC IAC, NOP, GA, ...: nothing to answer
                }
                break;
            case Option:
                state = Data;
                if (c == OptionSuppressGoAhead) {
                    ++goAheadAnswers;  // any verb: wanted both ways, or refused and left off
                } else if (c == OptionEcho && (verb == TelnetDo || verb == TelnetDont)) {
                    ++echoAnswers;
                } else if (c == OptionTerminalType && (verb == TelnetWill || verb == TelnetWont)) {
                    if (verb == TelnetWont) type = Type::Refused;
                    else if (type == Type::Waiting) AskTerminalType();  // the client will tell: ask it
                } else if (verb == TelnetWill) {
                    SendTelnet(TelnetDont, c);  // the client's own echo included: it would echo our echo
                } else if (verb == TelnetDo) {
                    SendTelnet(TelnetWont, c);
                }
                break;
            case Sub:
                if (c == TelnetIac) state = SubCommand;
                else sub.Append(c);
                break;
            case SubCommand:
                if (c == TelnetSe) {
                    state = Data;
                    if (sub.Length() >= 2 && sub.text[0] == OptionTerminalType && sub.text[1] == TerminalTypeIs && type == Type::Waiting) {
                        type = Type::Named;
                        outcome->terminal.Assign(TextView(sub.text + 2, static_cast<uint8_t>(sub.Length() - 2)));
                    }
                } else {
                    if (c == TelnetIac) sub.Append(c);  // IAC IAC inside a subnegotiation is a data byte FFh
                    state = Sub;
                }
                break;
        }
    }
    outcome->answered = echoAnswers > 0;
    outcome->utf8 = type == Type::Named && TerminalTypeShowsUtf8(outcome->terminal.text, outcome->terminal.Length());
    return CarrierPresent();
}
