// terminaltypes.h — which telnet terminal types draw CP437 and which UTF-8, named once for PICKUP and the Linux lines.
#pragma once

// Plain constants and one loop, no include: PICKUP (DOS) asks a DOSBox caller's client, the
// Linux telnet lines ask theirs, and both hand the door the same character set for a name.

// TERMINAL-TYPE's sub-negotiation (RFC 1091): IAC SB 24 SEND IAC SE asks, IAC SB 24 IS name IAC SE answers.
constexpr unsigned char TerminalTypeIs = 0;
constexpr unsigned char TerminalTypeSend = 1;

// A client that has not named its terminal within this time gets CP437: two round trips on a
// slow link, and then some. A client that refuses the option gets CP437 at once.
constexpr unsigned TerminalTypeWaitMilliseconds = 2000;

// Types of the BBS world, whose terminals draw CP437 (a name that starts with one of these).
inline constexpr const char* Cp437TerminalTypes[] = {"ansi", "pcansi", "scoansi", "syncterm", "cp437", "ibm437", "avatar"};
// Types that say nothing of the terminal: a client that knows no better.
inline constexpr const char* UnknownTerminalTypes[] = {"", "unknown", "network", "dialup"};

// True when a terminal of this name shows UTF-8: xterm, vt100, linux, screen, tmux, rxvt,
// putty and all the rest that are neither a BBS terminal nor unknown. Letters in any case.
inline bool TerminalTypeShowsUtf8(const unsigned char* name, unsigned length) {
    auto lower = [](unsigned char c) { return static_cast<unsigned char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c); };
    auto starts = [&](const char* type, bool whole) {
        unsigned i = 0;
        for (; type[i] != 0; ++i)
            if (i >= length || lower(name[i]) != static_cast<unsigned char>(type[i])) return false;
        return !whole || i == length;
    };
    for (const char* unknown : UnknownTerminalTypes)
        if (starts(unknown, true)) return false;
    for (const char* type : Cp437TerminalTypes)
        if (starts(type, false)) return false;
    return true;
}
