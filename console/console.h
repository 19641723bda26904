// console.h — the PC text screen, local keyboard and speaker as the three programs use them.
//
// Columns and rows count from 1 at the top left; the window is the whole screen. The console
// keeps the cursor and the current attribute itself and hands the cursor to the BIOS lazily
// (at every keyboard poll, every wait and at program end), so writing a character costs one
// video-memory store, not a BIOS call.
#pragma once

#include <stdint.h>

#include "common/shortstring.h"

// Once, before anything else: leaves a graphics mode for mode 3, takes the cursor from the BIOS
// and the attribute from the cell under it (bit 7 cleared), and hooks the cursor sync onto
// the exit chain.
void ConsoleStart();

uint8_t CursorColumn();
uint8_t CursorRow();
uint8_t WindowRight();   // 80, or 40 in modes 0 and 1
uint8_t WindowBottom();  // 25
void MoveCursor(uint8_t column, uint8_t row);  // outside the window: the cursor stays

uint8_t TextAttribute();
void SetTextAttribute(uint8_t attribute);
void SetForeground(uint8_t color);  // attribute := (attribute AND 70h) OR (color AND 8Fh)
void SetBackground(uint8_t color);  // attribute := (attribute AND 8Fh) OR ((color AND 7) * 16)

// Writes one byte at the cursor in the current attribute. CR: column 1. LF: one row down,
// scrolling on the last row with a blank row in the current attribute. BS: one column left
// unless in column 1, erasing nothing. BEL: the console beep. Anything else is drawn; after the
// rightmost column the cursor goes to column 1 of the next row (scrolling on the last row).
void ConsoleWrite(uint8_t ch);
// A run of drawn bytes in one call: the leading bytes of `text` from 20h up (no control code
// among them), at most `count` and never past the rightmost column, each stored exactly as
// ConsoleWrite would (the wrap after the rightmost column included). Returns how many it drew;
// the byte that stopped it, if any, is left to the caller.
uint16_t ConsoleWriteRun(const uint8_t* text, uint16_t count);
// Line ends in one call: the leading CRs and LFs of `text` (its first one of them) and, once
// an LF reaches the bottom row, the text and CRs between further LFs (bytes from 20h up), as
// ConsoleWrite of each would leave the screen with every LF written in `feedAttribute`: a row
// an LF scrolls in is blank in it (a wrap's row, as ever, in the current attribute), which stays
// as it was. The window moves up once by the number of rows scrolled, not once per row.
// Returns how many bytes it took: 0 (having done nothing) for an LF on the bottom row when the
// cells go through the BIOS; it stops before any other byte and after a few rows, leaving the
// rest to the caller.
uint16_t ConsoleWriteLines(const uint8_t* text, uint16_t count, uint8_t feedAttribute);
void ConsoleWriteText(TextView text);
void ConsoleNewLine();  // CR LF

void ClearToRowEnd();  // the cursor stays
void ClearWindow();    // the cursor goes to (1, 1)
void SetVideoMode(uint8_t mode);  // 0 to 3; the attribute returns to the one found at start

// The direct-video switch: on at start (cells go straight into B800h); off, cells and scrolls
// go through the BIOS video services, with the same result on the screen.
void SetDirectVideo(bool on);
bool DirectVideo();

bool KeyWaiting();
// One key without echo; an extended key gives 0, and the next TakeKey gives its scan code.
uint8_t TakeKey();

void ToneOn(uint16_t hertz);
void ToneOff();
void WaitMilliseconds(uint16_t milliseconds);
void Beep();  // what BEL sounds like on the console
