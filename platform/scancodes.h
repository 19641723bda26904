// scancodes.h — the scan codes of a US PC keyboard for the ASCII characters, and the BIOS key words they make.
#pragma once

#include "platform/ascii.h"

// Plain constants: every layer may use them. The key that makes each character
// from 20h to 7Eh, shifted or not; a BIOS key word holds it in its high byte.
constexpr unsigned char FirstPrintable = 0x20;  // space
constexpr unsigned char LastPrintable = 0x7E;   // ~
constexpr unsigned char UsScanCodes[LastPrintable - FirstPrintable + 1] = {
    0x39, 0x02, 0x28, 0x04, 0x05, 0x06, 0x08, 0x28, 0x0A, 0x0B, 0x09, 0x0D, 0x33, 0x0C, 0x34, 0x35,  //  !"#$%&'()*+,-./
    0x0B, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x27, 0x27, 0x33, 0x0D, 0x34, 0x35,  // 0-9 :;<=>?
    0x03, 0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32, 0x31, 0x18,  // @ A-O
    0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C, 0x1A, 0x2B, 0x1B, 0x07, 0x0C,  // P-Z [\]^_
    0x29, 0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32, 0x31, 0x18,  // ` a-o
    0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C, 0x1A, 0x2B, 0x1B, 0x29,        // p-z {|}~
};

// The scan code of a printable character (FirstPrintable..LastPrintable).
constexpr unsigned char UsScanCode(unsigned char printable) { return UsScanCodes[printable - FirstPrintable]; }

// The BIOS key word (scan code high, ASCII low) that a US PC keyboard gives for a byte.
constexpr unsigned short UsKeyWord(unsigned char ch) {
    switch (ch) {
        case Bs: return 0x0E08;    // Backspace
        case 0x09: return 0x0F09;  // Tab
        case Lf: return 0x1C0A;    // Ctrl-Enter: what a PC gives for LF
        case Cr: return 0x1C0D;    // Enter
        case Esc: return 0x011B;   // Esc
        case Del: return 0x0E7F;   // Ctrl-Backspace
        case 0x00: return 0x0300;  // Ctrl-2: an extended key
        default: break;
    }
    if (ch >= FirstPrintable && ch <= LastPrintable) return static_cast<unsigned short>(UsScanCode(ch) << 8 | ch);
    if (ch < FirstPrintable) return static_cast<unsigned short>(UsScanCode(static_cast<unsigned char>('@' + ch)) << 8 | ch);  // Ctrl-letter
    return ch;  // 80h-FFh come from Alt and the keypad, with scan code 0
}
