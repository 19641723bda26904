// bopslate_main.cpp — the door BOPSLATE: show the wall to the caller, let them add one line.
#include "common/numbers.h"
#include "common/showtext.h"
#include "common/shortstring.h"
#include "ansiscreen/ansiscreen.h"
#include "console/console.h"
#include "console/endnote.h"
#include "console/files.h"
#include "console/usage.h"
#include "door/calllog.h"
#include "door/showrow.h"
#include "door/wall.h"
#include "doorkit/call.h"
#include "doorkit/doorconsole.h"
#include "doorkit/dropfile.h"
#include "platform/ascii.h"
#include "platform/platform.h"
#include "serial/serial.h"

// ---- Usage (/?) ------------------------------------------------------------------------------------

static const char* const Usage[] = {
    "  /Nn, /N:n, -nn    the node, 1 to 999 (default 1): the door reads DOOR.SYS,\n"
    "                    or where that is missing DOOR32.SYS, in vORTaLiX\\NODEn",
    "  /D:path, -d path  the drop file itself, DOOR.SYS or DOOR32.SYS (told apart\n"
    "                    by its name); vORTaLiX and /N are then not needed",
    "  /L, /L:path       append one line per call to BOPSLATE.LOG (or to path)",
    "  /R, -r            read only: the wall is shown and the call ends there,\n"
    "                    without the question",
    "  /U, -u            the caller's line carries UTF-8: the door sends and takes\n"
    "                    UTF-8 there; the wall and the local screen keep CP437",
    "  /?                this screen",
    "Environment: vORTaLiX, the BBS directory that holds NODE1, NODE2 and so on.",
    "In the current directory: BOPSLATE.DAT (the wall), BOPSLATE.INI (colours).",
    UsageExitCodesHeading,
    "       (a line added or not, lost carrier, inactivity, time used up, and\n"
    "       ERROR IN BOPSLATE.INI!)",
    "   99  a fatal start-up problem: the screen's second line says which",
    UsageRuntimeExitCodes,
    nullptr,
};
const ProgramDescription ThisProgram = {"BOPSLATE", "the graffiti wall door", "[/Nn] [/D:path] [/L[:path]] [/R] [/U]", Usage};

// ---- Program state -----------------------------------------------------------------------------

uint8_t TextColor = 7;             // wall line text and the caller's typing
uint8_t NameColor = 2;             // names and the caller's answers
ShortString<40> CallerName = {};   // shown beside the new line; "Anonymous!" on request
ShortString<40> AuthorCopy = {};   // the caller's own name, stored with every line
uint8_t WallCount = 0;             // records shown, at most MaxWallLines
ShortString<59> NewWallLine = {};  // the line the caller types

constexpr uint8_t AnonymousColor = 6;    // the second question
constexpr uint8_t QuestionToAnswer = 20;      // from column 1 to two columns after "Wanna Add A Line?"
constexpr uint8_t FirstAnswerToLine = 23;     // from after "Yepp!" back to column 3
constexpr uint8_t SecondAnswerToAnswer = 20;  // from after the second question to its answer column
constexpr uint8_t SecondAnswerToLine = 25;    // from after the second answer back to column 3
constexpr uint8_t LineToNameColumn = 60;      // column 3 to the name column
constexpr uint8_t BoxRowsBelowAnswer = 2;     // the answer row is the question box's middle row

static const char YesText[] = "Yepp!";
static const char NoText[] = "Nope!";

// The boxes are blue ASCII frames 78 columns wide. The title box is three rows, the question box
// three: with 18 wall lines between them the last line end of the question box lands on row 25,
// so a full wall never scrolls the caller's screen, and the answer row stays where the dialog's
// relative cursor moves expect it.
// Top and bottom of both boxes: "." and 76 dashes and ".", in blue.
static const char BoxRule[] =
    "\x1b[0;34m.----------------------------------------------------------------------------.";
// "| " reaches column 3; the name and the subtitle are 69 characters, to column 72; 6 more is
// column 78, where the frame's right edge stands.
static const char TitleRow[] =
    "| \x1b[1;33mBOPSLATE\x1b[0;36m - the graffiti wall: read what callers wrote, then add yours"
    "\x1b[6C\x1b[34m|";
static const char QuestionRow[] = "| \x1b[33mWanna Add A Line?\x1b[58C\x1b[34m|";
static const char AnonymousQuestion[] = "Wanna be Anonymous?                     ";

// ---- Ends ----------------------------------------------------------------------------------------

// The console's idle hook: runs on every pass of every wait for the caller. The exit chain
// releases the serial link, and DOOR.SYS keeps what the BBS wrote.
static void TimeCheck() {
    int16_t minutes = MinutesLeft();
    if (minutes < 1) {
        NoteEnd(TextView("time used up"));
        ExitProgram(0);
    }
    ShowCallStatus(minutes);
}

// To the sysop only, straight through the text console in whatever colour the ANSI screen left.
[[noreturn]] static void IniError() {
    ConsoleNewLine();
    ConsoleWriteText(TextView("ERROR IN BOPSLATE.INI!"));
    ConsoleNewLine();
    ConsoleNewLine();
    NoteEnd(TextView("error in BOPSLATE.INI"));
    ExitProgram(0);
}

// ---- The wall ------------------------------------------------------------------------------------

static void SendSpaces(uint8_t count) {
    for (uint8_t i = 0; i < count; ++i) SendString(TextView(" "));
}

// Another node may rotate or append meanwhile: the wall shows whole records only, and stops
// where the file was cut under it. Read only, the bottom rule closes the wall and the question
// box is left out.
static void ShowWall(bool readOnly) {
    ClearScreen();
    SendLine(TextView(BoxRule));
    SendLine(TextView(TitleRow));
    SendLine(TextView(BoxRule));

    WallCount = 0;
    uint16_t handle = WallOpen();
    uint16_t records = WallRecordCount(handle);
    WallRecord record;
    while (WallCount < records && WallCount < MaxWallLines) {  // the end is tested before each read
        if (!WallReadWhole(handle, record)) break;
        ShowWallRow(record, TextColor, NameColor);
        ++WallCount;
    }
    WallClose(handle);

    SendLine(TextView(BoxRule));
    if (readOnly) return;
    SendLine(TextView(QuestionRow));
    SendLine(TextView(BoxRule));
}

static bool IsYes(uint8_t key) { return key == 'Y' || key == 'y'; }

// Answers are typed into the question box itself; the cursor moves are relative, so the same
// bytes work on the caller's terminal and on the local ANSI screen.
static void AddLineDialog() {
    CursorUp(BoxRowsBelowAnswer);
    CursorRight(QuestionToAnswer);
    SetColor(NameColor);
    if (!IsYes(GetKey())) {
        SendString(TextView(NoText));
        NoteEnd(TextView("declined"));
        return;
    }
    SendString(TextView(YesText));
    CursorLeft(FirstAnswerToLine);
    SetColor(AnonymousColor);
    SendString(TextView(AnonymousQuestion));  // blanks the rest of the first question too
    CursorLeft(SecondAnswerToAnswer);
    SetColor(NameColor);
    bool anonymous = IsYes(GetKey());
    if (anonymous) {
        SendString(TextView(YesText));
        CallerName.Assign(TextView(AnonymousName));
    } else {
        SendString(TextView(NoText));
    }

    // The name as it will stand on the wall: cut to what ShownName holds, so that a long name
    // neither runs past column 80 nor sends the caller's typing to the wrong row.
    // Colour codes in the name take no column: the way back counts what the caller saw.
    ShortString<15> shown{};
    shown.Assign(CallerName);
    MakeShowable(shown);
    CursorLeft(SecondAnswerToLine);
    SendSpaces(LineToNameColumn);
    SendString(shown);
    CursorLeft(static_cast<uint8_t>(ShownLength(shown) + LineToNameColumn));
    SetColor(TextColor);
    InputLine(NewWallLine, NewWallLine.capacity, false);

    CallEndsWithLine(NewWallLine, anonymous);
    StoreWallLine(NewWallLine, CallerName, AuthorCopy);  // counts the file as it is now, not WallCount
}

void ProgramMain() {
    ConsoleStart();
    if (UsageAsked()) ShowUsage(ThisProgram);
    SerialInit();
    AnsiReset();
    ConsoleInit();
    CallLogStart();
    StartCall(NodeFromCommandLine());
    SetIdleHook(TimeCheck);
    SetWallWaitHook(TimeCheck);  // the time limit still counts while another node stores
    SetWallStoredHook(CallLogStored);  // the log's line goes in under the wall's lock
    // The name as the BBS wrote it may hold control bytes (ESC[2J, BEL): each becomes a space,
    // as the line editor keeps them out of a typed line, so that the name stored beside the
    // line, and shown to every later caller, can neither clear their screen nor beep, and no
    // cut to 15 characters leaves half an escape sequence. DOOR.SYS itself keeps what it holds.
    CallerName.Assign(DropLine(DropNameLine()));
    BlankControls(CallerName);
    AuthorCopy.Assign(CallerName);
    CallLogCaller(AuthorCopy);
    ShowCallStatus(MinutesLeft());
    TextColor = 7;
    NameColor = 2;
    if (FileExists(IniFileName, IniWhere) && !ReadIniColors(&TextColor, &NameColor)) IniError();
    if (!WallExists()) CreateWall();

    // Read only, the wall stays on the caller's screen as the call ends.
    bool readOnly = DoorFlagGiven('R');  // /R or -r: a BBS, or a public wall past a caller's limit
    ShowWall(readOnly);
    if (readOnly) {
        NoteEnd(TextView("read only"));
    } else {
        AddLineDialog();
        ClearScreen();
    }
    EndCall();
}
