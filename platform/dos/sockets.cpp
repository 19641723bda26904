// sockets.cpp — a socket handed over by the BBS: a DOS program has none (its caller is on a
// COM port, or behind a FOSSIL driver that looks like one).
#include "platform/platform.h"

uint8_t JoinSocket(uint8_t port, int32_t handle) { return NoSockets; }
