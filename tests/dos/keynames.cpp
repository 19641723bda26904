// keynames.cpp — reads the key notation of the test-only keyboard programs from the command line.
#include "tests/dos/keynames.h"

#include "platform/platform.h"
#include "platform/scancodes.h"

namespace {

struct NamedKey {
    const char* name;
    uint16_t key;
};
// Keys that type no character have a low byte of 0. No name here is four hex digits, so none hides
// a {xxxx} word.
const NamedKey Names[] = {
    {"Enter", 0x1C0D}, {"Esc", 0x011B},  {"Tab", 0x0F09},   {"Bs", 0x0E08},    {"Space", 0x3920},
    {"F1", 0x3B00},    {"F2", 0x3C00},   {"F3", 0x3D00},    {"F4", 0x3E00},    {"F5", 0x3F00},
    {"F6", 0x4000},    {"F7", 0x4100},   {"F8", 0x4200},    {"F9", 0x4300},    {"F10", 0x4400},
    {"Up", 0x4800},    {"Down", 0x5000}, {"Left", 0x4B00},  {"Right", 0x4D00}, {"Home", 0x4700},
    {"End", 0x4F00},   {"PgUp", 0x4900}, {"PgDn", 0x5100},  {"Ins", 0x5200},   {"Del", 0x5300},
};

uint8_t Lower(uint8_t c) { return c >= 'A' && c <= 'Z' ? static_cast<uint8_t>(c + 32) : c; }

// `a` points into the argument and has no NUL at `length`; `b` ends in one. The final test keeps
// "F1" from matching "F10", and the NUL test in the loop stops "F10" from reading past the end of
// "F1".
bool SameName(const char* a, const char* b, uint8_t length) {
    for (uint8_t i = 0; i < length; ++i)
        if (b[i] == 0 || Lower(static_cast<uint8_t>(a[i])) != Lower(static_cast<uint8_t>(b[i]))) return false;
    return b[length] == 0;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    c = static_cast<char>(Lower(static_cast<uint8_t>(c)));
    return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

// Tries the table first, then exactly four hex digits in either case, so {1c0d} gives the same
// word as {Enter}. `*key` is written only on success.
bool KeyFromName(const char* name, uint8_t length, uint16_t* key) {
    for (const NamedKey& n : Names)
        if (SameName(name, n.name, length)) return (*key = n.key), true;
    if (length != 4) return false;
    uint16_t word = 0;
    for (uint8_t i = 0; i < 4; ++i) {
        int d = HexDigit(name[i]);
        if (d < 0) return false;
        word = static_cast<uint16_t>(word << 4 | d);
    }
    *key = word;
    return true;
}
}  // namespace

bool ForEachArgumentKey(bool (*store)(uint16_t key)) {
    for (uint8_t index = 1; index <= ArgumentCount(); ++index) {
        char text[128];
        uint8_t length = Argument(index, text, sizeof text);
        // No step in the loop header: each branch moves `i` past what it used.
        for (uint8_t i = 0; i < length;) {
            uint16_t key;
            uint8_t c = static_cast<uint8_t>(text[i]);
            if (c == '{') {
                uint8_t end = static_cast<uint8_t>(i + 1);
                while (end < length && text[end] != '}') ++end;
                // Fails on a missing closing brace, and on {}, since an empty name matches
                // nothing.
                if (end == length || !KeyFromName(text + i + 1, static_cast<uint8_t>(end - i - 1), &key)) return false;
                i = static_cast<uint8_t>(end + 1);
            } else {
                key = c >= FirstPrintable && c <= LastPrintable ? static_cast<uint16_t>(UsScanCode(c) << 8 | c) : c;
                ++i;
            }
            // Still true when the store refuses a key: false is kept for unknown names, so callers
            // note a full buffer or queue in their own flag.
            if (!store(key)) return true;
        }
    }
    return true;
}
