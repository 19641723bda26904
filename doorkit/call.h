// call.h — starting and ending a call: node, BBS directory, DOOR.SYS, port, time, colours.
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

extern ShortString<63> NodeOption;  // the last node option as given, for the fatal error

int16_t NodeFromCommandLine();
void StartCall(int16_t node);  // a node outside 1 to 999 ends with "Bad node number: " and the option
int16_t MinutesLeft();
void EndCall();
[[noreturn]] void FatalError(TextView message);

int32_t NumberOrZero(TextView text);
ShortString<255> UpperCase(TextView text);
ShortString<255> AddBackslash(TextView path);
void LoadColors();
