// keynames.h — the key notation of the test-only keyboard programs (KEYS, FEEDKEYS).
//
// Arguments are read left to right; plain characters are typed as themselves (with the scan
// code a US keyboard gives them), and a name in braces is one key: {Enter} {Esc} {Tab} {Bs}
// {Space} {F1}..{F10} {Up} {Down} {Left} {Right} {Home} {End} {PgUp} {PgDn} {Ins} {Del}, or
// {xxxx}, a BIOS key word in hex (scan code high, ASCII low). Spaces between arguments are not
// keys; use {Space}.
#pragma once

#include <stdint.h>

// Calls store(key) for each key of the command line's arguments, stopping when it returns
// false. Returns false for a name it does not know (the keys before it were stored).
bool ForEachArgumentKey(bool (*store)(uint16_t key));
