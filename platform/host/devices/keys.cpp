// keys.cpp — the sysop's keyboard: terminal key sequences to BIOS key words.
#include <poll.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include "platform/ascii.h"
#include "platform/host/devices/devices.h"
#include "platform/scancodes.h"

// A BIOS key word: scan code in the high byte, ASCII in the low byte (0 for extended keys).
static uint16_t KeyWord(uint8_t scan, uint8_t ascii) { return (uint16_t)(scan << 8 | ascii); }

// ---- Ordinary bytes -------------------------------------------------------------------------
// The key word a PC keyboard gives for one byte a terminal sends by itself; the Backspace key
// of most terminals sends DEL.
static uint16_t ByteKey(uint8_t b) { return b == Del ? KeyWord(0x0E, Bs) : UsKeyWord(b); }

static uint16_t LetterScan(uint8_t letter) { return UsScanCode((uint8_t)(letter | 0x20)); }

// ---- Extended keys --------------------------------------------------------------------------
// Scan codes of the PC's extended keys: plain (Shift gives the same for the grey keys), with
// Ctrl, with Alt; the BIOS looks at Alt first, then Ctrl, then Shift.
struct ExtendedKey {
    uint8_t plain, shift, ctrl, alt;
};
enum KeyName { KeyUp, KeyDown, KeyRight, KeyLeft, KeyHome, KeyEnd, KeyPageUp, KeyPageDown, KeyInsert, KeyDelete,
               KeyF1, KeyF2, KeyF3, KeyF4, KeyF5, KeyF6, KeyF7, KeyF8, KeyF9, KeyF10, KeyF11, KeyF12, KeyNone };
static const ExtendedKey Extended[KeyNone] = {
    {0x48, 0x48, 0x8D, 0x98}, {0x50, 0x50, 0x91, 0xA0}, {0x4D, 0x4D, 0x74, 0x9D}, {0x4B, 0x4B, 0x73, 0x9B},
    {0x47, 0x47, 0x77, 0x97}, {0x4F, 0x4F, 0x75, 0x9F}, {0x49, 0x49, 0x84, 0x99}, {0x51, 0x51, 0x76, 0xA1},
    {0x52, 0x52, 0x92, 0xA2}, {0x53, 0x53, 0x93, 0xA3},
    {0x3B, 0x54, 0x5E, 0x68}, {0x3C, 0x55, 0x5F, 0x69}, {0x3D, 0x56, 0x60, 0x6A}, {0x3E, 0x57, 0x61, 0x6B},
    {0x3F, 0x58, 0x62, 0x6C}, {0x40, 0x59, 0x63, 0x6D}, {0x41, 0x5A, 0x64, 0x6E}, {0x42, 0x5B, 0x65, 0x6F},
    {0x43, 0x5C, 0x66, 0x70}, {0x44, 0x5D, 0x67, 0x71}, {0x85, 0x87, 0x89, 0x8B}, {0x86, 0x88, 0x8A, 0x8C},
};

// xterm's modifier parameter is 1 + (1 shift, 2 alt, 4 ctrl).
static uint16_t ExtendedWord(KeyName name, unsigned modifier) {
    if (name == KeyNone) return 0;
    unsigned bits = modifier > 1 ? modifier - 1 : 0;
    const ExtendedKey& k = Extended[name];
    uint8_t scan = (bits & 2) ? k.alt : (bits & 4) ? k.ctrl : (bits & 1) ? k.shift : k.plain;
    return KeyWord(scan, 0);
}

// ESC [ n ~ : the VT220 editing and function keys.
static KeyName TildeKey(unsigned n) {
    switch (n) {
    case 1: case 7: return KeyHome;
    case 2: return KeyInsert;
    case 3: return KeyDelete;
    case 4: case 8: return KeyEnd;
    case 5: return KeyPageUp;
    case 6: return KeyPageDown;
    case 11: return KeyF1;
    case 12: return KeyF2;
    case 13: return KeyF3;
    case 14: return KeyF4;
    case 15: return KeyF5;
    case 17: return KeyF6;
    case 18: return KeyF7;
    case 19: return KeyF8;
    case 20: return KeyF9;
    case 21: return KeyF10;
    case 23: return KeyF11;
    case 24: return KeyF12;
    }
    return KeyNone;
}

// The final letter of ESC [ ... or ESC O ...: cursor keys, Home/End and xterm's F1-F4.
static KeyName LetterKey(uint8_t final) {
    switch (final) {
    case 'A': return KeyUp;
    case 'B': return KeyDown;
    case 'C': return KeyRight;
    case 'D': return KeyLeft;
    case 'H': return KeyHome;
    case 'F': return KeyEnd;
    case 'P': return KeyF1;
    case 'Q': return KeyF2;
    case 'R': return KeyF3;
    case 'S': return KeyF4;
    }
    return KeyNone;
}

// Alt with a letter or digit: ASCII 0 and the key's scan code; Alt-1..Alt-0 have their own.
static uint16_t AltKey(uint8_t b) {
    if (b >= '1' && b <= '9') return KeyWord((uint8_t)(0x78 + b - '1'), 0);
    if (b == '0') return KeyWord(0x81, 0);
    return KeyWord((uint8_t)LetterScan(b), 0);
}

static bool IsLetter(uint8_t b) { return (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z'); }

// The longest control sequence worth collecting; anything longer is no key and is dropped.
static const size_t SequenceMaxBytes = 16;

// ESC [ params final. Returns the bytes used, 0 if unfinished.
static size_t DecodeCsi(const uint8_t* bytes, size_t length, uint16_t* key) {
    if (length >= 3 && bytes[2] == '[') {  // the Linux console's F1-F5: ESC [ [ A..E
        if (length < 4) return 0;
        *key = (bytes[3] >= 'A' && bytes[3] <= 'E') ? ExtendedWord((KeyName)(KeyF1 + bytes[3] - 'A'), 1) : 0;
        return 4;
    }
    unsigned params[2] = {0, 0};
    unsigned count = 0;
    for (size_t i = 2; i < length; i++) {
        uint8_t b = bytes[i];
        if (i >= SequenceMaxBytes) return i;  // runaway: drop what came
        if (b >= '0' && b <= '9') {
            if (count == 0) count = 1;
            if (count <= 2 && params[count - 1] < 1000) params[count - 1] = params[count - 1] * 10 + (b - '0');
        } else if (b == ';') {
            count = count == 0 ? 2 : count + 1;
        } else if (b >= 0x20 && b <= 0x3F) {
            // other parameter and intermediate bytes mean nothing for keys
        } else {
            unsigned modifier = params[1];
            if (b == '~') *key = ExtendedWord(TildeKey(params[0]), modifier);
            else if (b == 'Z') *key = KeyWord(0x0F, 0);  // Shift-Tab: back-tab
            else *key = ExtendedWord(LetterKey(b), modifier);
            return i + 1;
        }
    }
    return 0;
}

// ESC O x: cursor keys in application mode, F1-F4, and the keypad in application mode.
static uint16_t DecodeSs3(uint8_t b) {
    if (b == 'M') return ByteKey(Cr);                             // keypad Enter
    if (b >= 'j' && b <= 'y') {                                   // keypad * + , - . / 0-9
        static const char Keypad[] = "*+,-./0123456789";
        return ByteKey((uint8_t)Keypad[b - 'j']);
    }
    return ExtendedWord(LetterKey(b), 1);
}

// UTF-8 typed on the terminal: the CP437 character with that glyph, entered as with Alt and
// the keypad digits (scan code 0); a character the PC has not got is no key.
static size_t DecodeUtf8(const uint8_t* bytes, size_t length, bool complete, uint16_t* key) {
    size_t need = bytes[0] >= 0xF0 ? 4 : bytes[0] >= 0xE0 ? 3 : 2;
    size_t have = 1;
    while (have < need && have < length && (bytes[have] & 0xC0) == 0x80) have++;
    if (have < need) {
        if (have == length && !complete) return 0;
        *key = KeyWord(0, bytes[0]);  // not UTF-8 after all: the raw byte
        return 1;
    }
    Utf8Decoder decoder;  // the callers' decoder: what it makes of the sequence, as one character
    uint8_t made[2];
    size_t count = 0;
    for (size_t i = 0; i < need; i++) count = decoder.Feed(bytes[i], made);
    *key = count == 1 && made[0] >= 0x80 ? KeyWord(0, made[0]) : 0;
    return need;
}

size_t DecodeTerminalKey(const uint8_t* bytes, size_t length, bool complete, uint16_t* key, bool* breakKey) {
    *key = 0;
    *breakKey = false;
    if (length == 0) return 0;
    uint8_t b = bytes[0];
    if (b == 0x03) {  // Ctrl-C stands for the PC's Ctrl-Break
        *breakKey = true;
        return 1;
    }
    if (b >= 0xC0 && b < 0xF8) return DecodeUtf8(bytes, length, complete, key);
    if (b != 0x1B) {
        *key = ByteKey(b);
        return 1;
    }
    // ESC alone is the Esc key, but it also begins every sequence: wait for the rest unless
    // nothing more came in time.
    if (length < 2) {
        if (!complete) return 0;
        *key = ByteKey(0x1B);
        return 1;
    }
    uint8_t next = bytes[1];
    if (next == '[' || next == 'O') {
        size_t used = 0;
        if (next == '[') used = DecodeCsi(bytes, length, key);
        else if (length >= 3) {
            *key = DecodeSs3(bytes[2]);
            used = 3;
        }
        if (used > 0) return used;
        if (!complete) return 0;
        // ESC [ or ESC O and nothing after: Alt-O, or Esc followed by '['
        if (next == 'O' && length == 2) {
            *key = AltKey('O');
            return 2;
        }
        *key = ByteKey(0x1B);
        return 1;
    }
    if (IsLetter(next) || (next >= '0' && next <= '9')) {  // the terminal's Meta prefix: Alt
        *key = AltKey(next);
        return 2;
    }
    *key = ByteKey(0x1B);
    return 1;
}

// ---- Reading the keyboard ---------------------------------------------------------------------
// Where the keys come from: the terminal in raw mode, or standard input when it is a pipe or
// a file (its bytes are the keys), or nowhere.
enum KeySource { SourceUnknown, SourceNone, SourceTerminal, SourceText };
static KeySource Source = SourceUnknown;
static uint8_t Pending[64];
static size_t PendingLength = 0;
static bool InputEnded = false;
static bool LastWasCr = false;  // text input: CR LF is one Enter
static long LastArrivalMs = 0;

// How long an ESC waits for the rest of a sequence; terminals send a whole sequence in one
// write, so only a slow remote link needs more than a few milliseconds.
static const long EscapeWaitMs = 40;

static long NowMs() { return static_cast<long>(MonotonicNs() / 1000000); }

// Decided once it is firm; a terminal that is not yet in raw mode may still be taken.
static void ChooseSource() {
    if (StdioIsLine()) Source = SourceNone;
    else if (!isatty(0)) Source = SourceText;
    else if (TerminalRawHeld(0)) Source = SourceTerminal;
}

// Reads what is there without blocking; standard input is shared with the shell, so it is
// polled rather than switched to non-blocking mode.
static void ReadPending() {
    if (InputEnded || PendingLength == sizeof Pending) return;
    struct pollfd p = {0, POLLIN, 0};
    if (poll(&p, 1, 0) <= 0) return;
    uint8_t buffer[sizeof Pending];
    ssize_t got = read(0, buffer, sizeof Pending - PendingLength);
    if (got <= 0) {
        InputEnded = true;  // end of the piped text, or the terminal hung up
        return;
    }
    LastArrivalMs = NowMs();
    for (ssize_t i = 0; i < got; i++) {
        uint8_t b = buffer[i];
        if (Source == SourceText) {  // a text file's lines end in LF (or CR LF): Enter
            bool lf = b == Lf;
            if (lf && LastWasCr) {
                LastWasCr = false;
                continue;
            }
            LastWasCr = b == Cr;
            if (lf) b = Cr;
        }
        Pending[PendingLength++] = b;
    }
}

bool TerminalPollKey(uint16_t* key, bool* breakKey) {
    if (Source == SourceUnknown) ChooseSource();
    if (Source == SourceNone || Source == SourceUnknown) return false;
    ReadPending();
    while (PendingLength > 0) {
        bool complete = InputEnded || NowMs() - LastArrivalMs >= EscapeWaitMs;
        size_t used = DecodeTerminalKey(Pending, PendingLength, complete, key, breakKey);
        if (used == 0) return false;  // the rest of a sequence is still to come
        memmove(Pending, Pending + used, PendingLength - used);
        PendingLength -= used;
        if (*key != 0 || *breakKey) return true;
    }
    return false;
}

// Held bytes that may begin a longer sequence are decided on EscapeWaitMs after the last came.
int TerminalKeyPatience() {
    if (PendingLength == 0 || InputEnded) return -1;
    long left = LastArrivalMs + EscapeWaitMs - NowMs();
    return left > 1 ? static_cast<int>(left) : 1;
}

int TerminalKeyHandle() {
    if (Source == SourceUnknown) ChooseSource();
    return (Source == SourceNone || Source == SourceUnknown || InputEnded) ? -1 : 0;
}
