// typist.cpp — the bench's typist: ASCII text typed on a US PC keyboard into the BIOS queue.
#include <string>

#include "platform/ascii.h"
#include "platform/host/testbench/testbench.h"
#include "platform/scancodes.h"

namespace {
uint16_t AsciiKey(uint8_t ch) {
    switch (ch) {
        case Bs: return 0x0E08;   // Backspace
        case 0x09: return 0x0F09;  // Tab
        case Lf: return 0x1C0A;   // Ctrl-Enter: what a PC gives for LF
        case Cr: return 0x1C0D;   // Enter
        case Esc: return 0x011B;   // Esc
        case 0x7F: return 0x0E7F;  // Ctrl-Backspace
        case 0x00: return 0x0300;  // Ctrl-2
        default: break;
    }
    if (ch >= 0x20 && ch < 0x7F) return static_cast<uint16_t>(UsScanCode(ch) << 8 | ch);
    if (ch < 0x20) return static_cast<uint16_t>(UsScanCode(static_cast<uint8_t>('@' + ch)) << 8 | ch);  // Ctrl-letter
    return ch;  // 80h-FFh come from Alt and the keypad, with scan code 0
}
}  // namespace

void SimTypeKeys(const std::string& ascii) {
    for (unsigned char ch : ascii) SimPressKey(AsciiKey(ch));
}
