// door32.cpp — the drop file named on the command line, and DOOR32.SYS taken into the call.
//
// DOOR32.SYS, as the door reads it (lines held as DOOR.SYS lines are: at most 40 characters;
// every number under the TextToNumber rule, where text that is not a number, an empty or a
// missing line included, counts as 0, exactly as in DOOR.SYS):
//
//   line 1   comm type: 0 local (no line opened), 1 serial, 2 telnet socket. Any other number
//            ends with "Can't use comm type: " and the number.
//   line 2   comm type 1: the COM port number, 1 to 4; any other (0 included) ends with
//            "Can't open com port: " and the number, as a DOOR.SYS port digit above 4 does.
//            comm type 2: the handle of the caller's socket, inherited from the BBS (0 is a
//            handle: standard input); it is joined to COM1 (SocketComPort). A handle that is
//            no open socket ends with "Can't use socket handle: " and the number; a machine
//            without sockets (DOS) ends with "No sockets in DOS: DOOR32.SYS comm type 2 needs
//            the Linux door.".
//   line 3   the rate. comm type 1: as DOOR.SYS line 5 (0 makes the open fail with "Can't
//            open com port: "). comm type 2: a socket has no line rate, so 0 or less runs it
//            at the UART's fastest, 115200; a rate given is used.
//   line 6   the caller's real name: the name when line 7 is empty (no character at all).
//   line 7   the caller's handle: the name shown on the wall and stored with the line.
//   line 9   the minutes left, as DOOR.SYS line 19 (0: the door ends at its first wait).
//   line 11  the node number: NodeNumber when it is 1 to 999; otherwise the node stays as the
//            command line gave it (node 1 without an option).
//   lines 4, 5, 8 and 10 are not used, nor any after line 11. There is no colour line: the
//   three colour codes get ColorCode of 0, as for a DOOR.SYS without line 41. DOOR32.SYS is
//   never rewritten (no BBS reads it back), also not at the normal end of the call.
#include "doorkit/door32.h"

#include "common/numbers.h"
#include "console/usage.h"
#include "doorkit/call.h"
#include "doorkit/doorconsole.h"
#include "doorkit/dropfile.h"
#include "platform/pcports.h"
#include "platform/platform.h"
#include "serial/serial.h"


enum : uint8_t {
    Door32CommTypeLine = 1,
    Door32PortLine = 2,
    Door32RateLine = 3,
    Door32RealNameLine = 6,
    Door32HandleLine = 7,
    Door32MinutesLine = 9,
    Door32NodeLine = 11,
};
enum : int32_t { CommLocal = 0, CommSerial = 1, CommTelnet = 2 };

// ---- The command line ------------------------------------------------------------------------

ShortString<DropPathRoom> DropFileFromCommandLine() {
    ShortString<DropPathRoom> path{};
    uint8_t count = ArgumentCount();
    for (uint8_t index = 1; index <= count; ++index) {
        char argument[ArgumentRoom];
        uint8_t length = Argument(index, argument, sizeof argument);
        if (!IsOption(argument, length, 'D')) continue;
        uint8_t skip = OptionValueStart(argument, length);
        if (length > skip) {
            path.Assign(TextView(reinterpret_cast<const uint8_t*>(argument) + skip, length - skip));
        } else if (index < count) {  // "-d path": the path is the next argument
            ++index;
            length = Argument(index, argument, sizeof argument);
            path.Assign(TextView(reinterpret_cast<const uint8_t*>(argument), length));
        } else {
            FatalError(TextView("No drop file named after the /D option."));
        }
    }
    return path;
}

bool TakenByDropOption(uint8_t index) {
    bool taken = false;  // argument i is the path of a bare option right before it
    for (uint8_t i = 1; i < index; ++i) {
        if (taken) {
            taken = false;  // "-d -d": the second is the first one's path, not an option
            continue;
        }
        char argument[ArgumentRoom];
        uint8_t length = Argument(i, argument, sizeof argument);
        taken = IsOption(argument, length, 'D') && length == OptionValueStart(argument, length);
    }
    return taken;
}

static bool NameIs(TextView name, const char* wanted) {
    return TextEquals(UpperCase(name), TextView(wanted));
}

DropFileKind KindFromName(TextView path) {
    const uint8_t start = LeafStart(path);
    TextView name(path.text + start, static_cast<uint8_t>(path.length - start));
    if (NameIs(name, "DOOR32.SYS")) return Door32Sys;
    if (!NameIs(name, "DOOR.SYS")) {
        ShortString<255> message{};
        message.Append(TextView("Not a drop file (DOOR.SYS or DOOR32.SYS): "));
        message.Append(path);
        FatalError(message);
    }
    return DoorSys;
}

// ---- DOOR32.SYS into the call --------------------------------------------------------------------

void TakeDoor32Call() {
    int32_t node = NumberOrZero(DropLine(Door32NodeLine));
    if (node >= 1 && node <= static_cast<int32_t>(HighestNode)) CallState.NodeNumber.Assign(NumberText(node));

    int32_t commType = NumberOrZero(DropLine(Door32CommTypeLine));
    int32_t portOrHandle = NumberOrZero(DropLine(Door32PortLine));
    CallState.BaudRate = NumberOrZero(DropLine(Door32RateLine));
    switch (commType) {
        case CommLocal:
            CallState.ComPort = 0;
            LocalMode = true;
            break;
        case CommSerial:
            if (portOrHandle < 1 || portOrHandle > 4) FatalWithNumber("Can't open com port: ", portOrHandle);
            CallState.ComPort = static_cast<uint8_t>(portOrHandle);
            OpenCallerLine(CallState.ComPort);
            break;
        case CommTelnet:
            switch (JoinSocket(SocketComPort, portOrHandle)) {
                case SocketJoined: break;
                case NoSockets: FatalError(TextView("No sockets in DOS: DOOR32.SYS comm type 2 needs the Linux door."));
                default: FatalWithNumber("Can't use socket handle: ", portOrHandle);
            }
            if (CallState.BaudRate <= 0) CallState.BaudRate = static_cast<int32_t>(UartClockRate);
            CallState.ComPort = SocketComPort;
            OpenCallerLine(CallState.ComPort);
            break;
        default:
            FatalWithNumber("Can't use comm type: ", commType);
    }

    CallState.MinutesAtStart = MinutesFromText(DropLine(Door32MinutesLine));
}

uint8_t Door32NameLine() { return DropLine(Door32HandleLine).Length() > 0 ? Door32HandleLine : Door32RealNameLine; }
