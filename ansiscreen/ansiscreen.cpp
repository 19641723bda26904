// ansiscreen.cpp — the ANSI interpreter that mirrors the caller's screen on the local console.
//
// Bytes arrive one at a time from the door console. Plain text goes straight to the console
// write; ESC "[" parameters final is collected byte by byte, and a sequence that breaks the
// rules is shown as the text it was (at most the first 10 bytes after its ESC).
#include "ansiscreen/ansiscreen.h"

#include "console/console.h"
#include "platform/ascii.h"

bool IgnoreModeChange = true;
bool EraseDefaultFromCursor = false;
bool ReverseClearsBlink = false;
bool HoldLastColumn = false;

uint16_t ScreenWidth = 80;
uint16_t ScreenHeight = 25;
bool BoldOn = false, BlinkOn = false, ReverseOn = false;
uint8_t SavedX = 1, SavedY = 1;

AnsiParseState ParseState = Normal;

namespace {

constexpr uint8_t MaxParams = 5;
constexpr uint8_t MaxParamDigits = 5;
constexpr uint8_t BoldBit = 0x08, BlinkBit = 0x80;
constexpr uint8_t ForegroundBits = 0x0F, BackgroundBits = 0xF0;
constexpr uint8_t NeutralAttribute = 0x07;  // SGR 0: light grey on black
constexpr uint16_t BeepHighHertz = 400, BeepHighMilliseconds = 150;
constexpr uint16_t BeepLowHertz = 300, BeepLowMilliseconds = 100;

// PC colour of ANSI colour n: red and blue trade places (bits 0 and 2 swap).
constexpr uint8_t PcColor[8] = {0, 4, 2, 6, 1, 5, 3, 7};

ShortString<10> PendingText;             // the bytes after ESC of the sequence in progress
ShortString<MaxParamDigits> ParamText[MaxParams];
uint8_t ParamIndex = 1;                  // 1-based: the parameter being read
int16_t ParamValue[MaxParams];
bool ParamMissing[MaxParams];

// Cursor arithmetic wraps as 16-bit signed words do, so ESC[40000B (P1 = -25536) goes up.
int16_t Add16(int a, int b) { return static_cast<int16_t>(static_cast<uint16_t>(a + b)); }

void MoveClamped(int16_t x, int16_t y) {
    if (x < 1) x = 1;
    if (y < 1) y = 1;
    // Only the low byte reaches the console, which drops positions outside the window.
    MoveCursor(static_cast<uint8_t>(x), static_cast<uint8_t>(y));
}

void WritePending(bool replay) {
    for (uint8_t i = 0; i < PendingText.Length(); ++i) {
        uint8_t ch = PendingText[i];
        if (replay && ch == Ff)
            ClearWindow();
        else if (replay && ch == Bel)
            AnsiBeep();
        else
            ConsoleWrite(ch);
    }
    PendingText.Clear();
}

void FlushPending() { WritePending(false); }
void ReplayPending() { WritePending(true); }

void EraseColumns(int16_t from, int16_t to) {
    MoveCursor(static_cast<uint8_t>(from), CursorRow());
    if (to == static_cast<int16_t>(ScreenWidth)) {
        ClearToRowEnd();
    } else if (from <= to) {
        for (int16_t n = static_cast<int16_t>(to - from + 1); n > 0; --n) ConsoleWrite(' ');
    }
}

void EraseRegion(int16_t x1, int16_t y1, int16_t x2, int16_t y2) {
    uint8_t column = CursorColumn(), row = CursorRow();
    const int16_t width = static_cast<int16_t>(ScreenWidth);
    MoveCursor(static_cast<uint8_t>(x1), static_cast<uint8_t>(y1));
    if (y1 == y2) {
        EraseColumns(x1, x2);
    } else {
        EraseColumns(x1, width);
        for (int16_t r = static_cast<int16_t>(y1 + 1); r < y2; ++r) {
            MoveCursor(1, static_cast<uint8_t>(r));
            EraseColumns(1, width);
        }
        MoveCursor(1, static_cast<uint8_t>(y2));
        EraseColumns(1, x2);
    }
    MoveCursor(column, row);
}

// The parameters ExecuteSequence can read: the ParamIndex given, and at least two, because
// "H" and "f" read P2 even when only P1 came. The others are never read, so never worked out.
uint8_t ReadableParams() { return ParamIndex < 2 ? 2 : ParamIndex; }

void ConvertParams(uint8_t final) {
    const uint8_t readable = ReadableParams();
    for (uint8_t i = 0; i < readable; ++i) {
        const ShortString<MaxParamDigits>& digits = ParamText[i];
        if (digits.Length() == 0) {
            ParamValue[i] = 1;
            ParamMissing[i] = true;
            continue;
        }
        // Working modulo 65536 throughout leaves the same low 16 bits as reducing 0..99999 at
        // the end, and keeps the DOS build's arithmetic in single 16-bit words.
        uint16_t value = 0;
        for (uint8_t d = 0; d < digits.Length(); ++d) value = static_cast<uint16_t>(value * 10 + (digits[d] - '0'));
        ParamValue[i] = static_cast<int16_t>(value);
    }
    if (ParamMissing[0] && (final == 'J' || final == 'K')) ParamValue[0] = EraseDefaultFromCursor ? 0 : 2;
    if (ParamValue[0] == 0 && final >= 'A' && final <= 'D') ParamValue[0] = 1;
}

uint8_t SwapHalves(uint8_t attribute) { return static_cast<uint8_t>((attribute << 4) | (attribute >> 4)); }

// One SGR value applied to `attribute`. The caller reads the console's attribute once and sets
// it once per sequence: nothing draws between the values, so only the final value is seen.
uint8_t SelectRendition(uint8_t attribute, int16_t v) {
    if (ReverseOn) attribute = SwapHalves(attribute);
    // Compares, not a switch: a jump table's one indirect jump is guessed wrong whenever the
    // value differs from the last one, and the colours, most of what art sends, come first.
    const uint16_t foreground = static_cast<uint16_t>(v - 30), background = static_cast<uint16_t>(v - 40);
    if (foreground < 8) {
        attribute = static_cast<uint8_t>((attribute & BackgroundBits) | PcColor[foreground]);
    } else if (background < 8) {
        attribute = static_cast<uint8_t>((attribute & ForegroundBits) | (PcColor[background] << 4));
    } else if (v == 0) {
        attribute = NeutralAttribute;
        BoldOn = BlinkOn = ReverseOn = false;
    } else if (v == 1 || v == 4) {  // bold; underline has no PC colour form
        BoldOn = true;
    } else if (v == 5 || v == 6) {  // slow and fast blink
        BlinkOn = true;
    } else if (v == 7) {
        ReverseOn = true;
    } else if (v == 8) {            // concealed: black on black
        attribute = 0x00;
    } else if (v == 27) {
        ReverseOn = false;
    }
    if (ReverseOn) {
        attribute = SwapHalves(attribute);
        if (ReverseClearsBlink) attribute &= static_cast<uint8_t>(~BlinkBit);
    }
    // Bit arithmetic, not branches: in art the two flags change at random, so a branch on
    // each would often be guessed wrong.
    attribute |= static_cast<uint8_t>(BoldOn * BoldBit | BlinkOn * BlinkBit);
    return attribute;
}

void ExecuteSequence(uint8_t final) {
    ConvertParams(final);
    // SGR ahead of the switch: colours are most sequences, and they need no cursor position.
    if (final == 'm') {  // SGR - graphic rendition
        uint8_t attribute = TextAttribute();
        for (uint8_t i = 0; i < ParamIndex; ++i) attribute = SelectRendition(attribute, ParamValue[i]);
        SetTextAttribute(attribute);
        return;
    }
    const int16_t p1 = ParamValue[0], p2 = ParamValue[1];
    const int16_t column = CursorColumn(), row = CursorRow();
    const int16_t width = static_cast<int16_t>(ScreenWidth), height = static_cast<int16_t>(ScreenHeight);
    switch (final) {
        case 'A': MoveClamped(column, Add16(row, -p1)); break;  // CUU - cursor up
        case 'B': MoveClamped(column, Add16(row, p1)); break;   // CUD - cursor down
        case 'C': MoveClamped(Add16(column, p1), row); break;   // CUF - cursor forward
        case 'D': MoveClamped(Add16(column, -p1), row); break;  // CUB - cursor back
        case 'H': case 'f': MoveClamped(p2, p1); break;         // CUP, HVP - row first
        case 'J':                                                // ED - erase in display
            if (p1 == 0) EraseRegion(column, row, width, height);
            else if (p1 == 1) EraseRegion(1, 1, column, row);
            else if (p1 == 2) ClearWindow();
            break;
        case 'K':                                                // EL - erase in line
            if (p1 == 0) ClearToRowEnd();
            else if (p1 == 1) EraseRegion(1, row, column, row);
            else if (p1 == 2) EraseRegion(1, row, width, row);
            break;
        case 'h': case 'l':                                      // SM, RM - text mode
            if (!IgnoreModeChange && p1 >= 0 && p1 <= 3) {
                SetVideoMode(static_cast<uint8_t>(p1));
                ScreenWidth = p1 <= 1 ? 40 : 80;
            }
            break;
        case 's': SavedX = static_cast<uint8_t>(column); SavedY = static_cast<uint8_t>(row); break;  // SCP
        case 'u': MoveCursor(SavedX, SavedY); break;             // RCP, unclamped
        default: ReplayPending(); break;
    }
}

// A row that the line feed scrolls in is blank on black, without blink. Out of line, so that
// the plain-text path of AnsiWrite saves no register for the remembered attribute.
[[gnu::noinline]] void LineFeedOnBlack() {
    uint8_t attribute = TextAttribute();
    SetTextAttribute(attribute & ForegroundBits);
    ConsoleWrite(Lf);
    SetTextAttribute(attribute);
}

// A plain byte in Normal state.
void WriteText(uint8_t ch) {
    if (!HoldLastColumn || ch == Cr || CursorColumn() != WindowRight()) {
        ConsoleWrite(ch);
        return;
    }
    ConsoleWrite(ch);
    // Put the cursor back on the cell just written, but only when the write wrapped: a BS in
    // the last column stays on its row and must not be sent up one.
    if (CursorColumn() == 1) MoveClamped(WindowRight(), Add16(CursorRow(), -1));
}

// The two ends of a sequence. Out of line, so that collecting a digit or a separator (most
// of a sequence's bytes) saves no registers for the work done once per sequence.
[[gnu::noinline]] void FinishSequence(uint8_t final) {
    ExecuteSequence(final);
    AnsiReset();
}

[[gnu::noinline]] void AbandonSequence() {
    FlushPending();
    AnsiReset();
}

// A byte after ESC: AfterEscape, AfterBracket, AfterSemicolon or InNumber. Kept out of line
// so that the plain-text path of AnsiWrite saves no registers for it.
[[gnu::noinline]] void CollectSequence(uint8_t ch) {
    PendingText.Append(ch);  // a byte that finds it full is dropped but still interpreted
    if (ParseState == AfterEscape) {
        if (ch == '[')
            ParseState = AfterBracket;
        else
            AbandonSequence();  // the ESC itself is lost
        return;
    }
    if (ch >= '0' && ch <= '9') {
        ParamText[ParamIndex - 1].Append(ch);  // a sixth digit is dropped
        ParseState = InNumber;
    } else if (ch == '=' || ch == '?') {
        // private-mode markers: kept in PendingText, otherwise ignored
    } else if (ch == ';') {
        if (ParseState == AfterSemicolon || ++ParamIndex > MaxParams)
            AbandonSequence();  // an empty parameter or a sixth one
        else
            ParseState = AfterSemicolon;
    } else {
        FinishSequence(ch);
    }
}

}  // namespace

void AnsiReset() {
    PendingText.Clear();
    // All five, although fewer may have been used: with a fixed count the loop becomes ten
    // straight stores, cheaper than working out how many to clear.
    for (uint8_t i = 0; i < MaxParams; ++i) {
        ParamText[i].Clear();
        ParamMissing[i] = false;
    }
    ParamIndex = 1;
    ParseState = Normal;
}

// Out of line, as the door console calls it for every byte: link-time optimisation would
// otherwise fold it into the benchmark's loop, which then measures a path the door never runs.
[[gnu::noinline]] void AnsiWrite(uint8_t ch) {
    if (ParseState != Normal) {
        CollectSequence(ch);
        return;
    }
    // PendingText is empty in Normal and is emptied again after every byte here, so the byte
    // is not stored at all: plain text costs a few compares and the console write.
    if (ch > Esc) {  // no byte above ESC is special here: one compare for nearly every byte
        WriteText(ch);
        return;
    }
    switch (ch) {
        case Esc: ParseState = AfterEscape; return;
        case Lf: LineFeedOnBlack(); return;
        case Ff: ClearWindow(); return;
        case Bel: AnsiBeep(); return;
        default: WriteText(ch); return;
    }
}

void AnsiBeep() {
    ToneOn(BeepHighHertz);
    WaitMilliseconds(BeepHighMilliseconds);
    ToneOn(BeepLowHertz);
    WaitMilliseconds(BeepLowMilliseconds);
    ToneOff();
}
