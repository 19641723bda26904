// telnet.cpp — the server's half of telnet on a caller's line: options as RFC 1143 keeps them,
// commands taken out of the caller's bytes, the caller's terminal type, and what it tells of the
// character set the caller's terminal shows.
#include "platform/ascii.h"
#include "platform/host/devices/devices.h"
#include "platform/telnet.h"
#include "platform/terminaltypes.h"

namespace {
void SendCommand(std::string* wire, uint8_t verb, uint8_t option) {
    *wire += static_cast<char>(TelnetIac);
    *wire += static_cast<char>(verb);
    *wire += static_cast<char>(option);
}

void AskTerminalType(std::string* wire) {
    static const char ask[] = {char(TelnetIac), char(TelnetSb), char(OptionTerminalType), char(TerminalTypeSend),
                               char(TelnetIac), char(TelnetSe)};
    wire->append(ask, sizeof ask);
}
}  // namespace

LineCharset CharsetForTerminalType(const std::string& name) {
    bool utf8 = TerminalTypeShowsUtf8(reinterpret_cast<const unsigned char*>(name.data()), static_cast<unsigned>(name.size()));
    return utf8 ? LineCharset::Utf8 : LineCharset::Cp437;
}

// Our side echoes (the door echoes what it wants shown) and both go 8-bit without go-ahead; we
// accept the caller's terminal type when the character set hangs on it. Everything else is
// refused: a client that echoes would show every key twice.
bool TelnetSession::WeAgree(uint8_t option) const {
    return option == OptionBinary || option == OptionEcho || option == OptionSuppressGoAhead;
}

bool TelnetSession::TheyMay(uint8_t option) const {
    return option == OptionBinary || option == OptionSuppressGoAhead || (option == OptionTerminalType && askType);
}

void TelnetSession::Start(bool negotiate, bool askTerminalType, std::string* wire) {
    askType = askTerminalType;
    static const uint8_t ours[] = {OptionEcho, OptionSuppressGoAhead, OptionBinary};
    static const uint8_t theirs[] = {OptionSuppressGoAhead, OptionBinary};
    // Offered, or (when the BBS negotiated before us) taken as agreed: what a BBS agrees.
    for (uint8_t option : ours) us[option] = negotiate ? WantYes : Yes;
    for (uint8_t option : theirs) him[option] = negotiate ? WantYes : Yes;
    if (negotiate) {
        for (uint8_t option : ours) SendCommand(wire, TelnetWill, option);
        for (uint8_t option : theirs) SendCommand(wire, TelnetDo, option);
    }
    if (askType) {
        him[OptionTerminalType] = WantYes;
        SendCommand(wire, TelnetDo, OptionTerminalType);
        // A BBS before us may have agreed the option already; a client then ignores the DO,
        // and only the question itself gets an answer.
        if (!negotiate) AskTerminalType(wire);
    }
}

// RFC 1143: an answer only for a request that changes an option's state; a request that keeps
// it, or that confirms ours, is not answered, so two agreeing ends never loop. A refusal goes
// out once per option: a client that asks again and again for what it was refused gets nothing
// more to read, or a caller who never reads could pile up our answers.
void TelnetSession::Answer(uint8_t verb, uint8_t option, std::string* wire) {
    Side& side = (verb == TelnetWill || verb == TelnetWont) ? him[option] : us[option];
    bool& refused = (verb == TelnetWill || verb == TelnetWont) ? refusedHim[option] : refusedUs[option];
    bool enable = verb == TelnetWill || verb == TelnetDo;
    uint8_t yes = verb == TelnetWill ? TelnetDo : TelnetWill, no = (verb == TelnetWill || verb == TelnetWont) ? TelnetDont : TelnetWont;
    if (enable) {
        bool agree = verb == TelnetWill ? TheyMay(option) : WeAgree(option);
        bool wasYes = side == Yes;
        if (side == No) {
            if (agree) {
                side = Yes;
                SendCommand(wire, yes, option);
            } else if (!refused) {
                refused = true;
                SendCommand(wire, no, option);
            }
        } else if (side == WantYes) {
            side = Yes;  // our own offer, agreed
        }
        if (verb == TelnetWill && option == OptionTerminalType && !wasYes && side == Yes && type == TypeWaiting)
            AskTerminalType(wire);  // the client will tell: ask it
    } else {
        if (side == Yes) SendCommand(wire, no, option);  // the other end stops it: we confirm
        side = No;
        if (verb == TelnetWont && option == OptionTerminalType && type == TypeWaiting) type = TypeRefused;
    }
}

void TelnetSession::SubDone() {
    if (subLength >= 2 && sub[0] == OptionTerminalType && sub[1] == TerminalTypeIs && type != TypeNamed) {
        terminalType.assign(reinterpret_cast<const char*>(sub) + 2, subLength - 2);
        type = TypeNamed;
    }
    subLength = 0;
}

void TelnetSession::EndSubnegotiation() {
    if (!InSubnegotiation()) return;
    state = Data;
    subLength = 0;  // cut off: not taken for an answer
}

void TelnetSession::Received(const uint8_t* bytes, size_t length, std::string* data, std::string* wire) {
    for (size_t i = 0; i < length; i++) {
        uint8_t b = bytes[i];
        if (InSubnegotiation() && ++subSeen > SubLimitBytes) EndSubnegotiation();  // this byte is data again
        switch (state) {
            case Data:
                if (b == TelnetIac) {
                    state = Command;
                } else if (afterCr && (b == Lf || b == 0x00)) {
                    afterCr = false;  // a telnet Enter is CR LF or CR NUL; the door's keyboard knows one key, CR
                } else {
                    afterCr = b == Cr;
                    *data += static_cast<char>(b);
                }
                break;
            case Command:
                if (b == TelnetIac) {  // IAC IAC: a data byte FFh
                    afterCr = false;
                    *data += static_cast<char>(b);
                    state = Data;
                } else if (b >= TelnetWill) {
                    verb = b;
                    state = Option;
                } else {
                    state = b == TelnetSb ? Sub : Data;  // NOP, GA, AYT and friends mean nothing here
                    subLength = subSeen = 0;
                    if (b == TelnetSb) ++subsBegun;
                }
                break;
            case Option:
                Answer(verb, b, wire);
                state = Data;
                break;
            case Sub:
                if (b == TelnetIac) state = SubIac;
                else if (subLength < SubBytes) sub[subLength++] = b;
                break;
            case SubIac:
                if (b == TelnetSe) {
                    SubDone();
                    state = Data;
                } else {
                    if (b == TelnetIac && subLength < SubBytes) sub[subLength++] = b;  // IAC IAC inside: FFh
                    state = Sub;
                }
                break;
        }
    }
}

void TelnetEscape(uint8_t byte, std::string* wire) {
    *wire += static_cast<char>(byte);
    if (byte == TelnetIac) *wire += static_cast<char>(TelnetIac);  // a data byte FFh goes doubled
}
