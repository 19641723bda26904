// telnet.h — PICKUP's half of telnet with a DOSBox caller's client: character mode, no local echo, and the terminal type.
#pragma once

#include <stdint.h>

#include "common/shortstring.h"

struct TelnetOutcome {
    bool answered = false;      // the client answered the offers: a telnet client, in character mode now
    bool utf8 = false;          // the line carries UTF-8 (platform/terminaltypes.h), otherwise CP437
    ShortString<40> terminal = {};  // the terminal type the client named; empty when it named none
};

// Negotiates with the client just answered. False when the carrier dropped meanwhile.
bool NegotiateTelnet(TelnetOutcome* outcome);
