// sockets.cpp — a socket handed over by the BBS, joined to a COM port. The PC model has no
// network of its own: whoever plugs the outside in (the Linux devices) says how a handle
// becomes a line, and until someone does, the machine has no sockets, as DOS has none.
#include "platform/host/pcmodel/internal.h"
#include "platform/host/pcmodel/pcmodel.h"

namespace {
LineBackend* (*socketLine)(int32_t handle) = nullptr;
}  // namespace

void SimSetSocketLines(LineBackend* (*open)(int32_t handle)) { socketLine = open; }

void SocketsReset() { socketLine = nullptr; }

uint8_t JoinSocket(uint8_t port, int32_t handle) {
    if (socketLine == nullptr) return NoSockets;
    LineBackend* line = socketLine(handle);
    if (line == nullptr) return SocketNotOpen;
    SimAttachLine(port, line);
    return SocketJoined;
}
