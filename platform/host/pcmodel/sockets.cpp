// sockets.cpp — the caller's line as the BBS hands it over: a socket joined to a COM port, and
// a line told to pass its bytes unchanged. The PC model has no network of its own: whoever
// plugs the outside in (the Linux devices) says how a handle becomes a line, and until someone
// does, the machine has no sockets, as DOS has none.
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

void PassLineBytes(uint8_t port) {
    if (LineBackend* line = AttachedLine(port)) line->PassBytes();
}
