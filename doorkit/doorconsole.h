// doorconsole.h — the door's channel to caller and sysop: text out to both, keys in from both.
#pragma once

#include <stdint.h>

#include "common/shortstring.h"

extern bool LocalMode;      // true: no serial link in use
extern bool LocalBellOff;   // true: BEL never reaches the local screen
extern bool CheckCarrier;   // true: a lost carrier ends the door in a remote call
// true: the caller's line carries UTF-8 (/U). The caller then gets each CP437 byte from 7Fh up
// as its UTF-8 form, and what they type in UTF-8 comes to GetKey as one CP437 key a character
// ("?" where CP437 has none); the local screen and the wall keep CP437.
extern bool Utf8Line;
extern uint16_t InactivitySeconds;  // 300
extern uint16_t WarningSeconds;     // 120, the last part of InactivitySeconds
extern ShortString<10> ColorSequences[3];  // sent for "~1", "~2", "~3"
extern uint8_t ColorLeadChar;              // '~'
extern const char ColorDigits[9];          // "04261537": ANSI digit of PC colour 0..7

enum MultitaskerKind : uint8_t { NoMultitasker = 0, Os2 = 1, Windows = 2, Desqview = 3 };
extern MultitaskerKind Multitasker;

struct TickTimer {
    int32_t StartTick;
    int32_t EndTick;
};
extern TickTimer InactivityTimer;

using SysopKeyProc = void (*)(uint8_t scanCode);
using IdleProc = void (*)();
void SetSysopKeyHook(SysopKeyProc hook);
void SetIdleHook(IdleProc hook);

// Output.
void SendChar(uint8_t ch);
void SendString(TextView text);
void SendLine(TextView text);
ShortString<10> ColorCode(uint8_t attribute);
void SetColor(uint8_t attribute);
uint8_t ShownLength(TextView text);  // the characters SendString shows: colour codes take no column
void CursorUp(uint8_t n);
void CursorRight(uint8_t n);
void CursorLeft(uint8_t n);
void ClearScreen();

// Input.
uint8_t GetKey();  // never 0; ends the program on inactivity or lost carrier
// Edits a short string in place: lengthAndRoom points at its length byte, capacity is its room.
void InputLineInto(uint8_t* lengthAndRoom, uint8_t capacity, uint8_t maxLength, bool clearFirst);
template <uint8_t N>
void InputLine(ShortString<N>& text, uint8_t maxLength, bool clearFirst) {
    InputLineInto(&text.length, N, maxLength, clearFirst);
}

// Setup.
void ConsoleInit();
void DetectMultitasker();
void ReleaseTimeSlice();

// Tick timer on the BIOS tick count.
int32_t SecondsToTicks(int32_t seconds);  // seconds * 1675 / 92
void TimerStartTicks(TickTimer& timer, int32_t ticks);
void TimerStart(TickTimer& timer, int32_t seconds);
bool TimerExpired(const TickTimer& timer);
uint32_t TimerTicksLeft(const TickTimer& timer);  // ticks until TimerExpired turns true (0: it is)
