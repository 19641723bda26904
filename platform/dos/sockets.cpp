// sockets.cpp — the caller's line as the BBS hands it over: a DOS program has no socket (its
// caller is on a COM port, or behind a FOSSIL driver that looks like one), and its modem
// carries every byte as the UART sends it.
#include "platform/platform.h"

uint8_t JoinSocket(uint8_t port, int32_t handle) { return NoSockets; }

void PassLineBytes(uint8_t port) {}
