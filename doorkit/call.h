// call.h — starting and ending a call: node, BBS directory, drop file, port, time, colours.
#pragma once

#include <stdint.h>

#include "common/shortstring.h"

struct CallStateRecord {
    ShortString<63> BbsPath;
    ShortString<3> NodeNumber;
    uint8_t ComPort;
    int32_t BaudRate;
    int16_t MinutesAtStart;
    uint16_t StartHour;
    uint16_t StartMinute;
};
extern CallStateRecord CallState;
// vORTaLiX as the sysop wrote it (case and separators kept, cut to 63), for messages;
// BbsPath holds it in the same case, with the backslash added.
extern ShortString<63> BbsDirectoryAsWritten;

extern ShortString<63> NodeOption;  // the last node option as given, for the fatal error

constexpr uint16_t HighestNode = 999;  // NodeNumber holds three digits

int16_t NodeFromCommandLine();
// Whether a door option without a value (/X or -x, the letter in either case) was given.
bool DoorFlagGiven(char upperLetter);
// Reads the drop file that /D names, else DOOR.SYS in the node's directory, else DOOR32.SYS
// there. A node outside 1 to 999 ends with "Bad node number: " and the option.
void StartCall(int16_t node);
uint8_t DropNameLine();  // the drop-file line with the caller's name: 10 in DOOR.SYS
int16_t MinutesLeft();
void EndCall();
[[noreturn]] void FatalError(TextView message);
[[noreturn]] void FatalWithNumber(const char* text, int32_t number);  // the text, then the number
// Opens COMn at CallState.BaudRate for the caller, or ends with "Can't open com port: " and n.
void OpenCallerLine(uint8_t port);

int32_t NumberOrZero(TextView text);
int16_t MinutesFromText(TextView text);  // a minutes field: NumberOrZero, held to 16 bits
ShortString<255> UpperCase(TextView text);
ShortString<255> AddBackslash(TextView path);
void LoadColors();
// The same from a text in line 41's form ("15 7 8"): only its first 10 characters count.
void LoadColorLine(TextView line);
