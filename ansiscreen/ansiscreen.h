// ansiscreen.h — the door's own ANSI terminal on the sysop's text screen.
#pragma once

#include <stdint.h>

#include "common/shortstring.h"

// Settings: fixed values of the program (the door never changes them); the other values'
// behaviour is built too, and tests set them.
extern bool IgnoreModeChange;        // true: ESC[...h and ESC[...l do nothing
extern bool EraseDefaultFromCursor;  // false: J and K without a parameter erase whole screen/row
extern bool ReverseClearsBlink;      // false
extern bool HoldLastColumn;          // false

// Screen state.
extern uint16_t ScreenWidth;   // 80, or 40 after a mode change to 0 or 1
extern uint16_t ScreenHeight;  // 25
extern bool BoldOn, BlinkOn, ReverseOn;
extern uint8_t SavedX, SavedY;

// The parser's states, in the order they are reached; the last three collect parameters.
enum AnsiParseState : uint8_t { Normal, AfterEscape, AfterBracket, AfterSemicolon, InNumber };
extern AnsiParseState ParseState;

// The sequence in progress. Between sequences (ParseState Normal) the texts are empty, the
// flags clear and ParamIndex 1; ParamValue holds whatever the last final worked out.
constexpr uint8_t AnsiMaxParams = 5;
constexpr uint8_t AnsiMaxParamDigits = 5;
constexpr uint8_t AnsiPendingBytes = 10;
extern ShortString<AnsiPendingBytes> PendingText;  // the bytes after ESC, shown if abandoned
extern ShortString<AnsiMaxParamDigits> ParamText[AnsiMaxParams];
extern uint8_t ParamIndex;  // 1-based: the parameter being read
extern int16_t ParamValue[AnsiMaxParams];
extern bool ParamMissing[AnsiMaxParams];

void AnsiWrite(uint8_t ch);
// The same as AnsiWrite of each byte in turn, to the cell and to the parser's state, but with
// runs of text drawn by one console call and whole sequences parsed in one loop.
void AnsiWriteBlock(const uint8_t* bytes, uint16_t count);
void AnsiReset();
void AnsiBeep();  // 400 Hz for 150 ms, 300 Hz for 100 ms
