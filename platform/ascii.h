// ascii.h — the ASCII control codes the programs and the machines act on, named once.
#pragma once

// Plain constants, no include: every layer may use them.
constexpr unsigned char Bel = 0x07;    // a beep
constexpr unsigned char Bs = 0x08;     // backspace
constexpr unsigned char Lf = 0x0A;     // line feed
constexpr unsigned char Ff = 0x0C;     // form feed
constexpr unsigned char Cr = 0x0D;     // carriage return; text lines end in CR LF
constexpr unsigned char Xon = 0x11;    // DC1, Ctrl-Q: the far side may send again
constexpr unsigned char Xoff = 0x13;   // DC3, Ctrl-S: the far side asks for a pause
constexpr unsigned char CtrlZ = 0x1A;  // SUB: where an old DOS editor ends a text file
constexpr unsigned char Esc = 0x1B;    // starts an ANSI sequence
constexpr unsigned char Del = 0x7F;    // what most terminals send for Backspace
