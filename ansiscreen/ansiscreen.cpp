// ansiscreen.cpp — the ANSI interpreter that mirrors the caller's screen on the local console.
//
// AnsiWrite takes one byte: plain text goes straight to the console write; ESC "[" parameters
// final is collected byte by byte, and a sequence that breaks the rules is shown as the text it
// was (at most the first 10 bytes after its ESC). AnsiWriteBlock takes the pieces the door
// console sends and gives the same result faster: a run of text is one console call, and a
// whole sequence with a known final is parsed in one loop; every other byte (controls,
// sequences that are abandoned, unknown or cut by the end of the block) goes through AnsiWrite.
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

ShortString<AnsiPendingBytes> PendingText;
ShortString<AnsiMaxParamDigits> ParamText[AnsiMaxParams];
uint8_t ParamIndex = 1;
int16_t ParamValue[AnsiMaxParams];
bool ParamMissing[AnsiMaxParams];

namespace {

constexpr uint8_t FirstGlyph = 0x20;  // from here up a byte in Normal state is drawn, nothing else
constexpr uint8_t MaxParams = AnsiMaxParams;
constexpr uint8_t MaxParamDigits = AnsiMaxParamDigits;
constexpr uint8_t BoldBit = 0x08, BlinkBit = 0x80;
constexpr uint8_t ForegroundBits = 0x0F, BackgroundBits = 0xF0;
constexpr uint8_t NeutralAttribute = 0x07;  // SGR 0: light grey on black
constexpr uint16_t BeepHighHertz = 400, BeepHighMilliseconds = 150;
constexpr uint16_t BeepLowHertz = 300, BeepLowMilliseconds = 100;

// PC colour of ANSI colour n: red and blue trade places (bits 0 and 2 swap).
constexpr uint8_t PcColor[8] = {0, 4, 2, 6, 1, 5, 3, 7};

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

// The two finals whose first parameter has a default of its own.
void AdjustFirstParam(int16_t* values, uint8_t final, bool missing) {
    if (missing && (final == 'J' || final == 'K')) values[0] = EraseDefaultFromCursor ? 0 : 2;
    if (values[0] == 0 && final >= 'A' && final <= 'D') values[0] = 1;
}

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
    AdjustFirstParam(ParamValue, final, ParamMissing[0]);
}

// Graphic rendition by table: each value's effect on the attribute and on the three flags is
// one entry (keep these bits, then set those), so a value costs the same few operations
// whatever it is, with no branch to guess. The flags travel in one byte with bold and blink in
// the bits they set in the attribute (3 and 7) and reverse in bit 0.
constexpr uint8_t ReverseFlag = 0x01;
constexpr uint8_t RenditionValues = 48;  // 0..47 have an entry; every other value acts as none

struct Rendition {
    uint8_t keepBits, setBits;    // attribute := (attribute AND keepBits) OR setBits
    uint8_t keepFlags, setFlags;  // the same for the flags
};
struct RenditionTable {
    Rendition entry[RenditionValues + 1];  // the last: no action
};

constexpr RenditionTable MakeRenditions() {
    RenditionTable table{};
    for (uint8_t v = 0; v <= RenditionValues; ++v) {
        Rendition r{0xFF, 0x00, 0xFF, 0x00};
        if (v == 0) r = {0x00, NeutralAttribute, 0x00, 0x00};        // all off: light grey on black
        else if (v == 1 || v == 4) r.setFlags = BoldBit;             // bold; underline has no PC form
        else if (v == 5 || v == 6) r.setFlags = BlinkBit;            // slow and fast blink
        else if (v == 7) r.setFlags = ReverseFlag;
        else if (v == 8) r.keepBits = 0x00;                          // concealed: black on black
        else if (v == 27) r.keepFlags = static_cast<uint8_t>(~ReverseFlag);
        else if (v >= 30 && v <= 37) r = {BackgroundBits, PcColor[v - 30], 0xFF, 0x00};
        else if (v >= 40 && v <= 47) r = {ForegroundBits, static_cast<uint8_t>(PcColor[v - 40] << 4), 0xFF, 0x00};
        table.entry[v] = r;
    }
    return table;
}
constexpr RenditionTable Renditions = MakeRenditions();

// The halves of the attribute traded when `reversed` (0 or 1): a rotation by 0 or 4 bits.
uint8_t SwapHalvesIf(uint8_t attribute, uint8_t reversed) {
    const uint8_t shift = static_cast<uint8_t>(reversed * 4);
    return static_cast<uint8_t>((attribute << shift) | (attribute >> (8 - shift)));
}

// The values in order, as the rendition rule applies each one. The attribute and the flags
// are read once and set once: nothing draws between the values, so only the end is seen.
void SelectRenditions(const int16_t* values, uint8_t count) {
    uint8_t attribute = TextAttribute();
    uint8_t flags = static_cast<uint8_t>(BoldOn * BoldBit | BlinkOn * BlinkBit | ReverseOn * ReverseFlag);
    const uint8_t blinkDroppedByReverse = ReverseClearsBlink ? BlinkBit : 0;
    for (uint8_t i = 0; i < count; ++i) {
        const uint16_t v = static_cast<uint16_t>(values[i]);  // a negative value reads as large: no action
        const Rendition& r = Renditions.entry[v < RenditionValues ? v : RenditionValues];
        attribute = SwapHalvesIf(attribute, flags & ReverseFlag);
        attribute = static_cast<uint8_t>((attribute & r.keepBits) | r.setBits);
        flags = static_cast<uint8_t>((flags & r.keepFlags) | r.setFlags);
        const uint8_t reversed = flags & ReverseFlag;
        attribute = SwapHalvesIf(attribute, reversed);
        attribute &= static_cast<uint8_t>(~(reversed * blinkDroppedByReverse));
        attribute |= flags & (BoldBit | BlinkBit);
    }
    SetTextAttribute(attribute);
    BoldOn = (flags & BoldBit) != 0;
    BlinkOn = (flags & BlinkBit) != 0;
    ReverseOn = (flags & ReverseFlag) != 0;
}

// The cursor moves CUU, CUD, CUF, CUB and CUP ("A" to "D" and "H") as one sum each, from a
// table rather than the switch: new column = (column AND keep) + byP1 * P1 + byP2 * P2, and
// the row likewise, then clamped as MoveClamped does. A move in art is as likely to be any of
// the five, so an indirect jump per move was mostly guessed wrong; here there is none.
struct CursorMove {
    bool known;            // "E" to "G" have no entry: they go through the switch, which shows them as text
    uint16_t keep;         // 0xFFFF: relative to the cursor; 0: absolute
    int8_t columnByP1, columnByP2, rowByP1;
};
constexpr uint8_t CursorMoves = 'H' - 'A' + 1;
constexpr CursorMove CursorMoveBy[CursorMoves] = {
    {true, 0xFFFF, 0, 0, -1},   // A: CUU - up
    {true, 0xFFFF, 0, 0, 1},    // B: CUD - down
    {true, 0xFFFF, 1, 0, 0},    // C: CUF - forward
    {true, 0xFFFF, -1, 0, 0},   // D: CUB - back
    {false, 0, 0, 0, 0},        // E
    {false, 0, 0, 0, 0},        // F
    {false, 0, 0, 0, 0},        // G
    {true, 0, 0, 1, 1},         // H: CUP - row first
};

void MoveByTable(const CursorMove& m, int16_t p1, int16_t p2) {
    // In 16-bit words, which wrap as Add16 does.
    const uint16_t column = static_cast<uint16_t>((CursorColumn() & m.keep) + m.columnByP1 * p1 + m.columnByP2 * p2);
    const uint16_t row = static_cast<uint16_t>((CursorRow() & m.keep) + m.rowByP1 * p1);
    MoveClamped(static_cast<int16_t>(column), static_cast<int16_t>(row));
}

// A complete sequence whose parameters are worked out: `count` values, at least two of them
// readable (ParamValue, or the block entry's copy of it). False for a final outside the
// table, which the caller shows as text.
bool ActOnSequence(uint8_t final, const int16_t* values, uint8_t count) {
    // SGR ahead of the switch: colours are most sequences, and they need no cursor position.
    if (final == 'm') {  // SGR - graphic rendition
        SelectRenditions(values, count);
        return true;
    }
    const int16_t p1 = values[0], p2 = values[1];
    if (const uint8_t move = static_cast<uint8_t>(final - 'A'); move < CursorMoves && CursorMoveBy[move].known) {
        MoveByTable(CursorMoveBy[move], p1, p2);  // CUU, CUD, CUF, CUB, CUP
        return true;
    }
    const int16_t column = CursorColumn(), row = CursorRow();
    const int16_t width = static_cast<int16_t>(ScreenWidth), height = static_cast<int16_t>(ScreenHeight);
    switch (final) {
        case 'f': MoveClamped(p2, p1); break;                    // HVP - row first, as CUP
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
        default: return false;
    }
    return true;
}

void ExecuteSequence(uint8_t final) {
    ConvertParams(final);
    if (!ActOnSequence(final, ParamValue, ParamIndex)) ReplayPending();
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
        if (HoldLastColumn)
            WriteText(ch);
        else
            ConsoleWrite(ch);  // WriteText's first case, without its call and saved registers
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

namespace {

// Text from the cursor on, as WriteText of each byte would draw it. With HoldLastColumn the
// rightmost column has its own rule, so a run stops short of it and that byte goes alone.
uint16_t DrawRun(const uint8_t* text, uint16_t count) {
    if (HoldLastColumn) {
        const uint8_t room = static_cast<uint8_t>(WindowRight() - CursorColumn());
        if (room == 0) {
            WriteText(text[0]);
            return 1;
        }
        if (count > room) count = room;
    }
    return ConsoleWriteRun(text, count);  // at least the first byte, which is drawn
}

// From the ESC at `at`, a whole sequence with a known final before `end`, acted on as its
// bytes one by one would act: returns the bytes it took. It returns 0, having changed
// nothing, for anything else: a private marker, an empty or sixth parameter (abandoned), a
// final outside the table, or no final before the end of the block. Those go through
// AnsiWrite, which has the rule for every one of them. Known finals never show PendingText, so
// it is not kept here.
uint16_t TakeSequence(const uint8_t* at, const uint8_t* end) {
    const uint8_t* p = at + 1;
    if (end - p < 2 || *p != '[') return 0;  // no room for "[" and a final, or not a CSI
    ++p;
    // Wider than ParamValue's words: the copy below then reads each value as it was stored
    // (two 16-bit stores read back as one 32-bit load would wait for both to finish).
    int values[MaxParams];
    values[1] = 1;  // P2 when only P1 comes: missing
    uint8_t index = 0;  // 0-based: the parameter being read
    uint16_t value = 0;
    uint8_t digits = 0;
    bool firstMissing = false;
    while (p != end) {
        const uint8_t ch = *p++;
        const uint8_t digit = static_cast<uint8_t>(ch - '0');
        if (digit <= 9) {
            if (digits < MaxParamDigits) {  // a sixth digit is dropped
                value = static_cast<uint16_t>(value * 10 + digit);
                ++digits;
            }
            continue;
        }
        // The parameter ends here, at a separator or at the final.
        values[index] = digits ? static_cast<int16_t>(value) : 1;
        if (ch == ';') {
            // A separator right after one (not after the "["): an empty parameter; or a sixth.
            if ((digits == 0 && index != 0) || index == MaxParams - 1) return 0;
            if (index == 0) firstMissing = digits == 0;
            ++index;
            value = 0;
            digits = 0;
            continue;
        }
        if (ch == '=' || ch == '?') return 0;
        if (index == 0) firstMissing = digits == 0;
        // The final: the parameters as ConvertParams leaves them (at least two readable).
        const uint8_t count = static_cast<uint8_t>(index + 1);
        ParamValue[0] = static_cast<int16_t>(values[0]);  // the two every final may read
        ParamValue[1] = static_cast<int16_t>(values[1]);
        for (uint8_t i = 2; i < count; ++i) ParamValue[i] = static_cast<int16_t>(values[i]);
        if (ch == 'm') {  // SGR - graphic rendition: most sequences, straight to the table
            SelectRenditions(ParamValue, count);
        } else if (const uint8_t move = static_cast<uint8_t>(ch - 'A'); move < CursorMoves && CursorMoveBy[move].known) {
            // AdjustFirstParam's rule for the relative moves without its compares: a P1 of 0
            // moves by 1. (CUP keeps its 0, which the clamp makes row 1 all the same.)
            const CursorMove& m = CursorMoveBy[move];
            ParamValue[0] = static_cast<int16_t>(ParamValue[0] + ((ParamValue[0] == 0) & (m.keep != 0)));
            MoveByTable(m, ParamValue[0], ParamValue[1]);
        } else {
            AdjustFirstParam(ParamValue, ch, firstMissing);
            if (!ActOnSequence(ch, ParamValue, count)) return 0;  // the byte path works the same values out again
        }
        return static_cast<uint16_t>(p - at);
    }
    return 0;
}

}  // namespace

void AnsiWriteBlock(const uint8_t* bytes, uint16_t count) {
    const uint8_t* p = bytes;
    const uint8_t* const end = bytes + count;
    while (p != end) {
        const uint8_t ch = *p;
        if (ParseState == Normal) {
            if (ch >= FirstGlyph) {
                p += DrawRun(p, static_cast<uint16_t>(end - p));
                continue;
            }
            if (ch == Esc) {
                const uint16_t taken = TakeSequence(p, end);
                if (taken != 0) {
                    p += taken;
                    continue;
                }
            } else if ((ch == Lf || ch == Cr) && !HoldLastColumn) {
                // Line ends: CR and LF move the cursor; on the bottom row the console scrolls
                // once for all the lines, each row an LF brings in blank on black as
                // LineFeedOnBlack's is.
                const uint16_t taken = ConsoleWriteLines(p, static_cast<uint16_t>(end - p), TextAttribute() & ForegroundBits);
                if (taken != 0) {
                    p += taken;
                    continue;
                }
            }
        }
        AnsiWrite(ch);
        ++p;
    }
}

void AnsiBeep() {
    ToneOn(BeepHighHertz);
    WaitMilliseconds(BeepHighMilliseconds);
    ToneOn(BeepLowHertz);
    WaitMilliseconds(BeepLowMilliseconds);
    ToneOff();
}
