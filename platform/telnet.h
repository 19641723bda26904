// telnet.h — the telnet protocol's command and option codes, named once for the programs and the machines.
#pragma once

// Plain constants, no include: PICKUP speaks telnet to a DOSBox caller, the Linux lines to theirs.
constexpr unsigned char TelnetSe = 240;    // end of a sub-negotiation
constexpr unsigned char TelnetSb = 250;    // start of a sub-negotiation
constexpr unsigned char TelnetWill = 251;
constexpr unsigned char TelnetWont = 252;
constexpr unsigned char TelnetDo = 253;
constexpr unsigned char TelnetDont = 254;
constexpr unsigned char TelnetIac = 255;   // interpret as command; doubled, a data byte FFh

constexpr unsigned char OptionBinary = 0;            // RFC 856
constexpr unsigned char OptionEcho = 1;              // RFC 857
constexpr unsigned char OptionSuppressGoAhead = 3;   // RFC 858
constexpr unsigned char OptionTerminalType = 24;     // RFC 1091
