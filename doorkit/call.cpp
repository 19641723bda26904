// call.cpp — starting and ending a call: node, BBS directory, drop file, port, time, colours.
#include "doorkit/call.h"

#include "common/numbers.h"
#include "console/console.h"
#include "console/endnote.h"
#include "console/usage.h"
#include "doorkit/door32.h"
#include "doorkit/doorconsole.h"
#include "doorkit/dropfile.h"
#include "platform/platform.h"
#include "serial/serial.h"

CallStateRecord CallState = {{0, {}}, {1, {'1'}}, 0, 0, 0, 0, 0};
ShortString<63> BbsDirectoryAsWritten = {};

constexpr uint8_t OptionCharacters = 6;   // "/N:123" — what a BBS's door line ever passes
constexpr uint16_t MinutesPerHour = 60;
constexpr int16_t MinutesPerDay = 1440;
constexpr uint8_t FatalExitCode = 99;
constexpr uint8_t BoxLine = 196;          // CP437 single horizontal line
constexpr uint8_t FatalRuleLength = 60;
constexpr uint8_t ColorLineCharacters = 10;
constexpr int32_t MostMinutes = 32767;    // what MinutesAtStart holds
constexpr uint8_t DoorSysNameLine = 10;

// The BBS directory variable is stored by DOS's SET under its name in capitals.
static const char BbsDirectoryVariable[] = "VORTALIX";

// ---- Text helpers ------------------------------------------------------------------------------

int32_t NumberOrZero(TextView text) {
    int32_t value = 0;
    uint8_t bad = 0;
    if (text.length == 0 || !TextToNumber(text, &value, &bad)) return 0;
    return value;
}

ShortString<255> UpperCase(TextView text) {
    ShortString<255> upper{};
    for (uint8_t i = 0; i < text.length; ++i) {
        uint8_t ch = text[i];
        upper.Append(ch >= 'a' && ch <= 'z' ? static_cast<uint8_t>(ch - 'a' + 'A') : ch);
    }
    return upper;
}

ShortString<255> AddBackslash(TextView path) {
    ShortString<255> result{};
    result.Assign(path);
    if (path.length > 0 && path[path.length - 1] != ':' && path[path.length - 1] != '\\') result.Append('\\');
    return result;
}

// ---- Command line ------------------------------------------------------------------------------

ShortString<63> NodeOption = {};

int16_t NodeFromCommandLine() {
    int16_t node = 1;
    uint8_t count = ArgumentCount();
    for (uint8_t index = 1; index <= count; ++index) {
        char argument[ArgumentRoom];
        uint8_t whole = Argument(index, argument, sizeof argument);
        uint8_t length = whole > OptionCharacters ? OptionCharacters : whole;
        if (TakenByDropOption(index)) continue;  // "-d /node2/door32.sys": a path, not /N
        if (!IsOption(argument, length, 'N')) continue;
        NodeOption.Assign(TextView(reinterpret_cast<const uint8_t*>(argument), whole));
        uint8_t skip = OptionValueStart(argument, length);
        // At most four characters remain, so the value always fits in 16 bits.
        node = static_cast<int16_t>(
            NumberOrZero(TextView(reinterpret_cast<const uint8_t*>(argument) + skip, length - skip)));
    }
    return node;
}

// The option alone, without a value, so that a path after -d that happens to read "/u" is
// never taken for it.
bool DoorFlagGiven(char upperLetter) {
    uint8_t count = ArgumentCount();
    for (uint8_t index = 1; index <= count; ++index) {
        char argument[ArgumentRoom];
        uint8_t length = Argument(index, argument, sizeof argument);
        if (length == 2 && IsOption(argument, length, upperLetter) && !TakenByDropOption(index)) return true;
    }
    return false;
}

// /U (also -u, in either case): the caller's line carries UTF-8.
static bool Utf8LineAsked() { return DoorFlagGiven('U'); }

// ---- Start of the call ---------------------------------------------------------------------------

static uint16_t ColorLinePosition;  // the position NextToken last stopped at, 1-based

static ShortString<10> NextToken(const ShortString<10>& colorLine) {
    ShortString<10> token{};
    ++ColorLinePosition;  // passes over the space that ended the previous token
    while (ColorLinePosition <= colorLine.Length() && colorLine[ColorLinePosition - 1] != ' ') {
        token.Append(colorLine[ColorLinePosition - 1]);
        ++ColorLinePosition;
    }
    return token;
}

void LoadColors() {
    LoadColorLine(DropKind == DoorSys ? DropLine(41) : TextView());  // DOOR32.SYS has no colour line
}

void LoadColorLine(TextView line) {
    ShortString<10> colorLine{};
    colorLine.Assign(line);
    ColorLinePosition = 0;
    for (uint8_t entry = 0; entry < 3; ++entry) {
        ShortString<10> token = NextToken(colorLine);
        ColorSequences[entry] = ColorCode(static_cast<uint8_t>(NumberOrZero(token)));
    }
}

// A node option that names no node is a start-up error: taken for node 1 it would hand this
// call node 1's DOOR.SYS, store the line under node 1's caller and rewrite that caller's time.
[[noreturn]] static void BadNode(int16_t node) {
    ShortString<255> message{};
    message.Append(TextView("Bad node number: "));
    if (NodeOption.Length() > 0)
        message.Append(NodeOption);
    else
        message.Append(NumberText(node));
    FatalError(message);
}

// A count of minutes too large for 32 bits: spaces, an optional "+", then digits only. Not a
// number under TextToNumber, but no damage either: a BBS's way of saying "no limit".
static bool DigitsPast32Bits(TextView text) {
    uint8_t i = 0;
    while (i < text.length && text[i] == ' ') ++i;
    if (i < text.length && text[i] == '+') ++i;
    if (i == text.length) return false;
    for (; i < text.length; ++i)
        if (text[i] < '0' || text[i] > '9') return false;
    int32_t value = 0;
    return !TextToNumber(text, &value, nullptr);  // all digits, yet no number: past 32 bits
}

// BBSes write large counts for sysops and unlimited accounts (99999, and more digits than 32
// bits hold): past the 16 bits they count as the most there is, not as a negative time or
// as no number, either of which would end the call at once.
int16_t MinutesFromText(TextView text) {
    if (DigitsPast32Bits(text)) return static_cast<int16_t>(MostMinutes);
    int32_t minutes = NumberOrZero(text);
    if (minutes > MostMinutes) minutes = MostMinutes;
    if (minutes < -MostMinutes - 1) minutes = -MostMinutes - 1;
    return static_cast<int16_t>(minutes);
}

// Whether the node's file of that name is missing (not merely unreadable), asked only after
// reading DOOR.SYS failed: a call with its DOOR.SYS in place costs no file operation more.
static bool NodeFileMissing(DropFileKind kind) {
    DropKind = kind;
    char path[DropPathRoom + 1];
    TextToCString(DropFilePath(), path, sizeof path);
    uint16_t handle;
    uint16_t error = DosOpen(path, OpenRead, &handle);
    if (error == 0 && DosClose(handle) != 0) return false;  // there, and a fault: "Can't read:" follows
    return error == DosErrorFileNotFound || error == DosErrorPathNotFound;
}

// The node's DOOR.SYS could not be read: where it is missing, its DOOR32.SYS is the drop file.
static bool ReadDoor32Instead() {
    if (DropFileNamed.Length() > 0 || !NodeFileMissing(DoorSys)) return false;
    DropKind = Door32Sys;
    if (ReadDropFile()) return true;
    if (NodeFileMissing(Door32Sys)) DropKind = DoorSys;  // neither is there: the message names DOOR.SYS
    return false;
}

// The drop file that /D names, or else the node's DOOR.SYS (ReadDoor32Instead may turn to DOOR32.SYS).
static void ChooseDropFile() {
    DropFileNamed.Assign(DropFileFromCommandLine());
    if (DropFileNamed.Length() > 0) {
        DropKind = KindFromName(DropFileNamed);  // with /D, vORTaLiX is not needed
        return;
    }
    char value[256];
    int16_t length = EnvironmentValue(BbsDirectoryVariable, value, sizeof value);
    if (length < 0) length = 0;
    if (length > 255) length = 255;
    TextView written(reinterpret_cast<const uint8_t*>(value), static_cast<uint8_t>(length));
    BbsDirectoryAsWritten.Assign(written);
    // As written: DOS pays no heed to case, and the Linux machine takes the name of exactly
    // that case first, so a sysop's /x/bbs is never taken for a /x/BBS beside it.
    CallState.BbsPath.Assign(written);
    if (CallState.BbsPath.Length() == 0) FatalError(TextView("No \"vORTaLiX\" enviroment variable."));
    CallState.BbsPath.Assign(AddBackslash(CallState.BbsPath));  // a 63-character path has no room left for it

    DropKind = DoorSys;
}

// DOOR.SYS: line 1's port digit, line 5's rate, line 19's minutes.
static void TakeDoorSysCall() {
    ShortString<255> portLine = DropLine(1);
    ShortString<1> portDigit{};
    if (portLine.Length() >= 4) portDigit.Append(portLine[3]);  // "COM1" and "COM1:" alike
    CallState.ComPort = static_cast<uint8_t>(NumberOrZero(portDigit));
    CallState.BaudRate = NumberOrZero(DropLine(5));

    if (CallState.ComPort == 0)
        LocalMode = true;
    else
        OpenCallerLine(CallState.ComPort);

    CallState.MinutesAtStart = MinutesFromText(DropLine(19));
}

void StartCall(int16_t node) {
    if (node < 1 || node > static_cast<int16_t>(HighestNode)) BadNode(node);
    CallState.NodeNumber.Assign(NumberText(node));
    if (Utf8LineAsked()) Utf8Line = true;
    ChooseDropFile();

    if (!ReadDropFile() && !ReadDoor32Instead()) {
        ShortString<255> message{};
        message.Append(TextView("Can't read: "));
        message.Append(DropFileShownPath());
        FatalError(message);
    }
    if (DropKind == Door32Sys)
        TakeDoor32Call();
    else
        TakeDoorSysCall();

    uint8_t hour = 0, minute = 0;
    DosTime(&hour, &minute);
    CallState.StartHour = hour;
    CallState.StartMinute = minute;
    LoadColors();
}

uint8_t DropNameLine() { return DropKind == Door32Sys ? Door32NameLine() : DoorSysNameLine; }

// ---- During and at the end of the call --------------------------------------------------------------

// Minutes of the call so far, by the clock's minutes since the start.
static int16_t MinutesUsed() {
    uint8_t hour = 0, minute = 0;
    DosTime(&hour, &minute);
    int16_t elapsed = static_cast<int16_t>((hour * MinutesPerHour + minute) -
                                           (CallState.StartHour * MinutesPerHour + CallState.StartMinute));
    if (elapsed < 0) elapsed += MinutesPerDay;  // the clock passed midnight since the start
    return elapsed;
}

int16_t MinutesLeft() { return static_cast<int16_t>(CallState.MinutesAtStart - MinutesUsed()); }

// Line 19 at the end of the call. A count past what the door's own arithmetic holds goes back
// as the BBS wrote it less this call's minutes, so an unlimited account stays unlimited (99999
// comes back as 99999 less the call, not as 32767); one past 32 bits goes back as written.
static void WriteMinutesBack() {
    ShortString<255> read = DropLine(19);
    int32_t value = 0;
    if (TextToNumber(read, &value, nullptr) && value > MostMinutes)
        SetDropLine(19, NumberText(value - MinutesUsed()));
    else if (!DigitsPast32Bits(read))
        SetDropLine(19, NumberText(MinutesLeft()));
}

void EndCall() {
    if (DropKind == DoorSys) {  // DOOR32.SYS is never written back: no BBS reads it
        WriteMinutesBack();
        if (!WriteDropFile()) {
            ConsoleWrite(7);  // the sysop's sign on DOS; the caller has gone back to the BBS
            ShortString<255> said{};
            said.Append(TextView("DOOR.SYS not rewritten, the minutes left not in it: "));
            said.Append(DropFileShownPath());
            char text[256];
            TextToCString(said, text, sizeof text);
            SysopTrouble(text);
        }
    }
    FreeDropFile();
    if (!LocalMode) SerialClose();
}

[[noreturn]] void FatalError(TextView message) {
    // Straight to the text console: the caller's line may not be open, and the sysop must see
    // this whatever state the ANSI interpreter was left in.
    ConsoleWriteText(TextView("-GURU-MEDiTATiON"));
    ConsoleWriteText(RepeatChar(BoxLine, FatalRuleLength));
    ConsoleNewLine();
    ConsoleWriteText(message);
    ConsoleNewLine();
    NoteEnd(TextView("fatal: "), message);
    ExitProgram(FatalExitCode);
}

[[noreturn]] void FatalWithNumber(const char* text, int32_t number) {
    ShortString<255> message{};
    message.Append(TextView(text));
    message.Append(NumberText(number));
    FatalError(message);
}

// The whole rate goes to the driver: 115200 must not fold to 49664 (57600 bits a second).
void OpenCallerLine(uint8_t port) {
    LocalMode = false;
    if (Utf8Line) PassLineBytes(port);  // the door converts: the line must not do it again
    if (!SerialOpen(port, CallState.BaudRate)) FatalWithNumber("Can't open com port: ", port);
}
