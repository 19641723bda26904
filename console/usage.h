// usage.h — the command line's options, and each program's usage screen: /? on its command line shows it and ends with code 0.
#pragma once

#include "platform/platform.h"

// Lines that the programs' usage texts share (see ProgramDescription in platform.h): the exit codes
// that every program can end with.
extern const char UsageExitCodesHeading[];  // "Exit codes:" and code 0
extern const char UsageRuntimeExitCodes[];  // 100, 101, 203, 255 and the DOS error numbers

// An option is a slash or a dash, then its letter in either case, then (after an optional
// colon) its value: "/N2", "-n:2".
bool IsOption(const char* argument, uint8_t length, char upperLetter);
uint8_t OptionValueStart(const char* argument, uint8_t length);  // after "/x" or "/x:"

// True when an argument is "/?" (or "-?"): a BBS never passes it, so it always means the sysop.
bool UsageAsked();
// The name, the version and what the program does, then its usage lines, on the text console
// at the cursor; then the program ends with exit code 0.
[[noreturn]] void ShowUsage(const ProgramDescription& program);
