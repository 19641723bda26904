// door32.cpp — the drop file named on the command line, and DOOR32.SYS taken into the call.
//
// DOOR32.SYS, as the door reads it (lines held as DOOR.SYS lines are: at most 40 characters;
// every number under the TextToNumber rule, where text that is not a number, an empty or a
// missing line included, counts as 0, exactly as in DOOR.SYS, except in lines 1 and 2):
//
//   line 1   comm type: 0 local (no line opened), 1 serial, 2 telnet socket, with blanks
//            around it and a byte-order mark before it (a Windows editor's) passed over. Any
//            other number ends with "Can't use comm type: " and the number; text that is no
//            number (an empty or missing line, a number past 32 bits) ends with the same
//            words, the line's text in quotes and which line it is. Taken as 0, a damaged
//            line would leave a telnet caller on a local call that never speaks to them.
//   line 2   comm type 1: the COM port number, 1 to 4; any other (0 included) ends with
//            "Can't open com port: " and the number, as a DOOR.SYS port digit above 4 does.
//            comm type 2: the handle of the caller's socket, inherited from the BBS (0 is a
//            handle: standard input); it is joined to COM1 (SocketComPort). A handle that is
//            no connected stream socket (a file, a pipe, the BBS's own standard error) ends
//            with "Can't use socket handle: " and the number; a machine without sockets (DOS)
//            ends with "No sockets in DOS: DOOR32.SYS comm type 2 needs the Linux door.".
//            Text that is no number, blanks around it aside, ends as in line 1 (taken as 0,
//            it would be standard input).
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
#include "common/showtext.h"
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

// A line that must be a number: blanks on either side and a byte-order mark at the start are
// no damage, any other text ends the call with `words`, the text in quotes and the line's
// number. The text is shown with its control bytes as spaces.
static int32_t Door32Number(uint8_t number, const char* words) {
    static const uint8_t ByteOrderMark[3] = {0xEF, 0xBB, 0xBF};  // UTF-8's, as Windows editors write it
    ShortString<255> line = DropLine(number);
    TextView text = line;
    if (text.length >= 3 && text[0] == ByteOrderMark[0] && text[1] == ByteOrderMark[1] && text[2] == ByteOrderMark[2])
        text = TextView(text.text + 3, static_cast<uint8_t>(text.length - 3));
    while (text.length > 0 && text[0] == ' ') text = TextView(text.text + 1, static_cast<uint8_t>(text.length - 1));
    while (text.length > 0 && text[text.length - 1] == ' ') text.length = static_cast<uint8_t>(text.length - 1);
    int32_t value = 0;
    if (text.length > 0 && TextToNumber(text, &value, nullptr)) return value;
    BlankControls(line);
    ShortString<255> message{};
    message.Append(TextView(words));
    message.Append('"');
    message.Append(line);
    message.Append(TextView("\" (DOOR32.SYS line "));
    message.Append(NumberText(number));
    message.Append(')');
    FatalError(message);
}

void TakeDoor32Call() {
    int32_t node = NumberOrZero(DropLine(Door32NodeLine));
    if (node >= 1 && node <= static_cast<int32_t>(HighestNode)) CallState.NodeNumber.Assign(NumberText(node));

    int32_t commType = Door32Number(Door32CommTypeLine, "Can't use comm type: ");
    int32_t portOrHandle = 0;
    if (commType == CommSerial) portOrHandle = Door32Number(Door32PortLine, "Can't open com port: ");
    if (commType == CommTelnet) portOrHandle = Door32Number(Door32PortLine, "Can't use socket handle: ");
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
