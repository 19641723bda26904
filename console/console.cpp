// console.cpp — the text console: cells into video memory (or through the BIOS), keys, tones.
//
// The cursor and the current attribute live here, not in the BIOS: a drawn character is one
// store into video memory (one FarWrite16), and the BIOS cursor is brought up to date only
// where someone could look at it: before a keyboard poll or read, before a wait, and on every
// program end through the exit chain.
#include "console/console.h"
#include "console/endnote.h"

#include "platform/ascii.h"
#include "platform/platform.h"

namespace {

constexpr uint8_t ScreenRows = 25;
constexpr uint8_t WideColumns = 80;    // modes 2, 3 and 7
constexpr uint8_t NarrowColumns = 40;  // modes 0 and 1
constexpr uint8_t MonoTextMode = 7;    // MDA text mode: its buffer sits at B000h, not B800h
constexpr uint16_t MonoTextSegment = 0xB000;
constexpr uint8_t ColorTextMode80 = 3;
constexpr uint8_t BlinkBit = 0x80;
constexpr uint16_t BeepHertz = 800;
constexpr uint16_t BeepMilliseconds = 200;
constexpr uint8_t BreakExitCode = 255;

constexpr uint8_t FirstGlyph = 0x20;  // every byte from here up is drawn; below it, CR, LF, BS and BEL act

// Start values as after DOS's CLS, so the console is usable even before ConsoleStart.
uint8_t cursorColumn = 1;  // 1-based, always inside the window
uint8_t cursorRow = 1;
uint16_t cursorCell = 0;   // CellOffset(cursorColumn, cursorRow), kept so drawing needs no multiply
uint8_t attribute = 0x07;
uint8_t startAttribute = 0x07;  // what SetVideoMode returns to
uint8_t columns = WideColumns;
uint16_t rowStride = WideColumns * 2;  // bytes per row of video memory
uint16_t videoSegment = ColorTextSegment;
bool directVideo = true;
bool cursorStale = false;  // the BIOS cursor does not show ours
bool hasPendingScan = false;  // an extended key's scan code waits for the next TakeKey
uint8_t pendingScan = 0;

void TakeMode(uint8_t mode) {
    columns = mode <= 1 ? NarrowColumns : WideColumns;
    rowStride = static_cast<uint16_t>(columns * 2);
    videoSegment = mode == MonoTextMode ? MonoTextSegment : ColorTextSegment;
}

uint16_t CellOffset(uint8_t column, uint8_t row) {
    return static_cast<uint16_t>((row - 1) * rowStride + (column - 1) * 2);
}

// Every cursor change but a drawn character's step to the right comes through here. One copy
// out of line: it runs at line ends and moves only, and the DOS program stays small.
[[gnu::noinline]] void PlaceCursor(uint8_t column, uint8_t row) {
    cursorColumn = column;
    cursorRow = row;
    cursorCell = CellOffset(column, row);
}

// A whole row of blank cells in the current attribute, as video memory holds them: character,
// then attribute. All of them, whatever part is used: a fixed trip count lets the compiler fill
// them in wide stores (a scroll's blank row is the whole row anyway).
void MakeBlankRow(uint16_t (&blanks)[WideColumns]) {
    const uint16_t blank = static_cast<uint16_t>(' ' | (attribute << 8));
    for (uint16_t& cell : blanks) cell = blank;
}

// `count` blank cells in the current attribute from (column, row) on, within that row.
void FillBlanks(uint8_t column, uint8_t row, uint8_t count) {
    if (directVideo) {
        uint16_t blanks[WideColumns];
        MakeBlankRow(blanks);
        FarCopyIn(videoSegment, CellOffset(column, row), blanks, static_cast<uint16_t>(count * 2));
    } else {
        for (uint8_t i = 0; i < count; ++i)
            VideoWriteCell(static_cast<uint8_t>(column - 1 + i), static_cast<uint8_t>(row - 1), ' ', attribute);
        cursorStale = true;  // the BIOS write moved its cursor to the cell
    }
}

void ScrollUp() {
    if (directVideo) {
        FarMove(videoSegment, 0, rowStride, static_cast<uint16_t>(rowStride * (ScreenRows - 1)));
        FillBlanks(1, ScreenRows, columns);
    } else {
        VideoScrollUp(static_cast<uint8_t>(columns - 1), ScreenRows - 1, attribute);
    }
}

void LineFeed() {
    if (cursorRow < ScreenRows)
        PlaceCursor(cursorColumn, static_cast<uint8_t>(cursorRow + 1));
    else
        ScrollUp();
}

// CR, LF, BS and BEL act instead of being drawn; every other control code is drawn as its
// CP437 glyph.
bool ActsAsControl(uint8_t ch) { return ch == Cr || ch == Lf || ch == Bs || ch == Bel; }

// Out of line, like the BIOS cell write below, so that PutChar's path for a drawn character
// saves no registers for them.
[[gnu::noinline]] void ActOnControl(uint8_t ch) {
    switch (ch) {
        case Cr: PlaceCursor(1, cursorRow); return;
        case Lf: LineFeed(); return;
        case Bs: if (cursorColumn > 1) PlaceCursor(static_cast<uint8_t>(cursorColumn - 1), cursorRow); return;
        default: Beep(); return;  // BEL
    }
}

[[gnu::noinline]] void WriteCellByBios(uint8_t ch) {
    VideoWriteCell(static_cast<uint8_t>(cursorColumn - 1), static_cast<uint8_t>(cursorRow - 1), ch, attribute);
}

// The write rule itself, without the Ctrl-Break check (the break's own "^C" goes through here).
void PutChar(uint8_t ch) {
    cursorStale = true;
    if (ch <= Cr && ActsAsControl(ch)) {
        ActOnControl(ch);
        return;
    }
    if (directVideo)
        FarWrite16(videoSegment, cursorCell, static_cast<uint16_t>(ch | (attribute << 8)));
    else
        WriteCellByBios(ch);
    cursorCell = static_cast<uint16_t>(cursorCell + 2);
    if (++cursorColumn > columns) {
        PlaceCursor(1, cursorRow);
        LineFeed();
    }
}

void SyncCursor() {
    if (!cursorStale) return;
    VideoSetCursor(static_cast<uint8_t>(cursorColumn - 1), static_cast<uint8_t>(cursorRow - 1));
    cursorStale = false;
}

// Ctrl-Break was noted by the platform's INT 1Bh handler; this is where the console acts on
// it. The keys typed before the break (and the BIOS's own 0000h break word) are thrown away
// so they cannot reach the DOS prompt.
[[noreturn]] void ActOnBreak() {
    NoteEnd(TextView("Ctrl-Break"));
    while (KeyboardHasKey()) KeyboardReadKey();
    hasPendingScan = false;
    ClearBreak();
    PutChar('^');
    PutChar('C');
    PutChar(Cr);
    PutChar(Lf);
    ExitProgram(BreakExitCode);
}

}  // namespace

void ConsoleStart() {
    uint8_t mode = VideoGetMode() & 0x7F;  // bit 7 is the BIOS's "screen not cleared" flag
    if (mode > ColorTextMode80 && mode != MonoTextMode) {
        VideoSetMode(ColorTextMode80);
        mode = ColorTextMode80;
    }
    TakeMode(mode);
    uint8_t column0 = FarRead8(BiosDataSegment, BdaCursorPage0);
    uint8_t row0 = FarRead8(BiosDataSegment, BdaCursorPage0 + 1);
    // A 43- or 50-line screen can leave the cursor below our 25 rows: keep it in the window.
    PlaceCursor(column0 < columns ? static_cast<uint8_t>(column0 + 1) : columns,
                row0 < ScreenRows ? static_cast<uint8_t>(row0 + 1) : ScreenRows);
    startAttribute = FarRead8(videoSegment, static_cast<uint16_t>(cursorCell + 1)) &
                     static_cast<uint8_t>(~BlinkBit);
    attribute = startAttribute;
    directVideo = true;
    hasPendingScan = false;
    cursorStale = true;
    AtExit(SyncCursor);
}

uint8_t CursorColumn() { return cursorColumn; }
uint8_t CursorRow() { return cursorRow; }
uint8_t WindowRight() { return columns; }
uint8_t WindowBottom() { return ScreenRows; }

void MoveCursor(uint8_t column, uint8_t row) {
    if (column < 1 || column > columns || row < 1 || row > ScreenRows) return;
    PlaceCursor(column, row);
    cursorStale = true;
}

uint8_t TextAttribute() { return attribute; }
void SetTextAttribute(uint8_t value) { attribute = value; }
void SetForeground(uint8_t color) { attribute = static_cast<uint8_t>((attribute & 0x70) | (color & 0x8F)); }
void SetBackground(uint8_t color) { attribute = static_cast<uint8_t>((attribute & 0x8F) | ((color & 7) << 4)); }

void ConsoleWrite(uint8_t ch) {
    if (BreakPending()) ActOnBreak();
    PutChar(ch);
}

namespace {

// Up to this many cells a store each costs less than one copy of the run (on both machines:
// the copy is a call with its own checks; BBS art changes colour every 3 bytes or so).
constexpr uint8_t ShortRunCells = 4;

// Sixteen bytes side by side (GCC's vector extension: on the PC's 386 code path, which never
// gets a near pointer to video memory, this is never reached).
typedef uint8_t Bytes16 __attribute__((vector_size(16)));
typedef uint64_t Words2 __attribute__((vector_size(16)));
constexpr uint64_t EveryByte = 0x0101010101010101;

// Leading bytes of `text` from 20h up, at most `limit`, stored as cells from `video` on; how
// many. Eight at a time while eight fit: the control code that ends a run (BBS art runs are a
// few bytes) is found in the word by arithmetic, not by a test per byte, the eight cells are
// the bytes interleaved with the attribute (character, then attribute, as video memory holds
// them), and the cells past a run's end are written back as they were. So a run costs one
// branch that cannot be foreseen, not a test per byte whose last outcome is always missed.
uint8_t StoreGlyphs(uint8_t* video, const uint8_t* text, uint8_t limit) {
    const Bytes16 attributes = Bytes16{} + attribute;
    const Bytes16 cellBytes = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    uint8_t n = 0;
    for (; n + 8 <= limit; n = static_cast<uint8_t>(n + 8)) {
        uint64_t word;
        __builtin_memcpy(&word, text + n, 8);
        // The top bit of each byte below 20h: a borrow can mark a byte above the first such
        // byte too, never one below it, so the lowest mark is exact.
        const uint64_t controls = (word - FirstGlyph * EveryByte) & ~word & (0x80 * EveryByte);
        // The vector made from the word in a register: through memory, eight bytes stored and
        // sixteen loaded would stall the load until the store is done.
        const Bytes16 bytes = reinterpret_cast<Bytes16>(Words2{word, 0});
        const Bytes16 cells = __builtin_shufflevector(bytes, attributes, 0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23);
        if (controls == 0) {
            __builtin_memcpy(video + n * 2, &cells, 16);
            continue;
        }
        const uint8_t glyphs = static_cast<uint8_t>(__builtin_ctzll(controls) / 8);  // 0 to 7
        const Bytes16 mine = reinterpret_cast<Bytes16>(cellBytes < static_cast<uint8_t>(glyphs * 2));
        Bytes16 old;
        __builtin_memcpy(&old, video + n * 2, 16);
        old = (cells & mine) | (old & ~mine);
        __builtin_memcpy(video + n * 2, &old, 16);
        return static_cast<uint8_t>(n + glyphs);
    }
    const uint16_t high = static_cast<uint16_t>(attribute << 8);
    for (; n < limit && text[n] >= FirstGlyph; ++n) {
        const uint16_t cell = static_cast<uint16_t>(text[n] | high);
        __builtin_memcpy(video + n * 2, &cell, 2);  // little-endian, as the PC stores a word
    }
    return n;
}

}  // namespace

// The Ctrl-Break check, the cursor bookkeeping and the store into video memory (one copy
// of the whole run) once per run; per byte, only the test for a control code and the cell.
uint16_t ConsoleWriteRun(const uint8_t* text, uint16_t count) {
    if (BreakPending()) ActOnBreak();
    const uint8_t room = static_cast<uint8_t>(columns - cursorColumn + 1);
    const uint8_t limit = count < room ? static_cast<uint8_t>(count) : room;
    uint8_t n = 0;
    if (!directVideo) {
        for (; n < limit && text[n] >= FirstGlyph; ++n)
            VideoWriteCell(static_cast<uint8_t>(cursorColumn - 1 + n), static_cast<uint8_t>(cursorRow - 1), text[n], attribute);
    } else if (uint8_t* video = FarNearPointer(videoSegment, cursorCell, static_cast<uint16_t>(limit * 2))) {
        // Scanned and stored in one loop, straight into video memory. Each cell is one 16-bit
        // store: byte stores there could alias the attribute and make it a load per cell.
        n = StoreGlyphs(video, text, limit);
        FarStoresMade(n);
    } else {
        uint16_t cells[WideColumns];  // character, then attribute, as video memory holds them
        const uint16_t high = static_cast<uint16_t>(attribute << 8);
        for (; n < limit && text[n] >= FirstGlyph; ++n) cells[n] = static_cast<uint16_t>(text[n] | high);
        if (n <= ShortRunCells) {  // a space between two calls, a few blocks between colours
            for (uint8_t i = 0; i < n; ++i) FarWrite16(videoSegment, static_cast<uint16_t>(cursorCell + i * 2), cells[i]);
        } else {
            FarCopyIn(videoSegment, cursorCell, cells, static_cast<uint16_t>(n * 2));
        }
    }
    cursorStale = true;
    cursorCell = static_cast<uint16_t>(cursorCell + n * 2);
    cursorColumn = static_cast<uint8_t>(cursorColumn + n);
    if (cursorColumn > columns) {  // the run filled the row: wrap as PutChar does
        PlaceCursor(1, cursorRow);
        LineFeed();
    }
    return n;
}

namespace {

// The rows one ConsoleWriteLines call brings in at most: they are built on the stack (160 bytes
// each) and copied below the moved window in one go.
constexpr uint8_t MostRowsAtOnce = 6;

// ConsoleWriteLines from an LF on the bottom row on, in direct video. The rows that the line
// feeds and wraps bring in are built in a near buffer, each a blank row in its scroll's
// attribute with the text drawn on it; then the window moves up once by that many rows and the
// new rows are copied in below it. A scroll one row at a time moved 24 rows of video memory per
// line.
uint16_t ScrollInLines(const uint8_t* text, uint16_t count, uint8_t feedAttribute) {
    cursorStale = true;
    uint16_t rows[MostRowsAtOnce * WideColumns];  // character, then attribute, as video memory holds them
    const uint16_t high = static_cast<uint16_t>(attribute << 8);
    const uint16_t feedBlank = static_cast<uint16_t>(' ' | (feedAttribute << 8));
    uint8_t scrolled = 0;
    uint8_t column = cursorColumn;
    uint16_t* row = rows;
    uint16_t n = 0;
    while (n < count) {
        const uint8_t ch = text[n];
        if (ch >= FirstGlyph) {
            // Every byte from here up is drawn; the one in the rightmost column wraps the cursor
            // to a new row, which a scroll brings in blank in the current attribute.
            if (column == columns) {
                if (scrolled == MostRowsAtOnce) break;
                row[column - 1] = static_cast<uint16_t>(ch | high);
                row = rows + scrolled++ * columns;
                for (uint8_t i = 0; i < columns; ++i) row[i] = static_cast<uint16_t>(' ' | high);
                column = 1;
            } else {
                row[column - 1] = static_cast<uint16_t>(ch | high);
                ++column;
            }
        } else if (ch == Cr) {
            column = 1;
        } else if (ch == Lf) {
            if (scrolled == MostRowsAtOnce) break;
            row = rows + scrolled++ * columns;
            for (uint8_t i = 0; i < columns; ++i) row[i] = feedBlank;
        } else {
            break;
        }
        ++n;
    }
    // Only rows a scroll brought in are drawn on: the first byte is an LF, which brings one in
    // before any text.
    const uint16_t kept = static_cast<uint16_t>(rowStride * (ScreenRows - scrolled));
    FarMove(videoSegment, 0, static_cast<uint16_t>(rowStride * scrolled), kept);
    FarCopyIn(videoSegment, kept, rows, static_cast<uint16_t>(rowStride * scrolled));
    PlaceCursor(column, ScreenRows);
    return n;
}

}  // namespace

// The Ctrl-Break check is made once, at the start, as for a run: the first byte, an LF written
// in feedAttribute or a CR, is the write that meets it.
uint16_t ConsoleWriteLines(const uint8_t* text, uint16_t count, uint8_t feedAttribute) {
    if (count == 0 || (text[0] != Lf && text[0] != Cr)) return 0;
    if (BreakPending()) {
        if (text[0] == Lf) attribute = feedAttribute;
        ActOnBreak();
    }
    // A CR anywhere, and an LF above the bottom row, only move the cursor (a line end in art
    // is CR LF: one call, not two).
    uint16_t moves = 0;
    uint8_t column = cursorColumn, line = cursorRow;
    for (; moves < count; ++moves) {
        if (text[moves] == Cr)
            column = 1;
        else if (text[moves] == Lf && line != ScreenRows)
            ++line;
        else
            break;
    }
    if (moves != 0) {
        PlaceCursor(column, line);
        cursorStale = true;
    }
    if (moves == count || text[moves] != Lf || !directVideo) return moves;
    return static_cast<uint16_t>(moves + ScrollInLines(text + moves, static_cast<uint16_t>(count - moves), feedAttribute));
}

void ConsoleWriteText(TextView text) {
    for (uint8_t i = 0; i < text.length; ++i) ConsoleWrite(text[i]);
}

void ConsoleNewLine() {
    ConsoleWrite(Cr);
    ConsoleWrite(Lf);
}

void ClearToRowEnd() { FillBlanks(cursorColumn, cursorRow, static_cast<uint8_t>(columns - cursorColumn + 1)); }

void ClearWindow() {
    if (directVideo) {
        // One blank row, copied to every row: on a slow PC filling it anew for each row made
        // the clear the longest stretch of a screen, with the line idle meanwhile.
        uint16_t blanks[WideColumns];
        MakeBlankRow(blanks);
        for (uint8_t row = 1; row <= ScreenRows; ++row) FarCopyIn(videoSegment, CellOffset(1, row), blanks, rowStride);
    } else {
        for (uint8_t row = 1; row <= ScreenRows; ++row) VideoScrollUp(static_cast<uint8_t>(columns - 1), ScreenRows - 1, attribute);
    }
    PlaceCursor(1, 1);
    cursorStale = true;
}

void SetVideoMode(uint8_t mode) {
    if (mode > ColorTextMode80) return;
    VideoSetMode(mode);  // the BIOS clears the screen and homes its cursor
    TakeMode(mode);
    attribute = startAttribute;
    PlaceCursor(1, 1);
    cursorStale = false;
}

void SetDirectVideo(bool on) { directVideo = on; }
bool DirectVideo() { return directVideo; }

bool KeyWaiting() {
    SyncCursor();
    return hasPendingScan || KeyboardHasKey();
}

uint8_t TakeKey() {
    SyncCursor();
    if (BreakPending()) ActOnBreak();
    if (hasPendingScan) {
        hasPendingScan = false;
        return pendingScan;
    }
    uint16_t key = KeyboardReadKey();
    if (BreakPending()) ActOnBreak();  // the break may have come while the BIOS waited
    uint8_t ascii = static_cast<uint8_t>(key & 0xFF);
    uint8_t scan = static_cast<uint8_t>(key >> 8);
    // Extended keys come as ASCII 0, or E0h for the enhanced keyboard's grey keys; E0h with
    // scan code 0 is character 224 typed on the keypad with Alt.
    if (ascii == 0 || (ascii == 0xE0 && scan != 0)) {
        pendingScan = scan;
        hasPendingScan = true;
        return 0;
    }
    return ascii;
}

void ToneOn(uint16_t hertz) { SpeakerOn(hertz); }
void ToneOff() { SpeakerOff(); }

void WaitMilliseconds(uint16_t milliseconds) {
    SyncCursor();
    BiosWait(milliseconds);
}

void Beep() {
    ToneOn(BeepHertz);
    WaitMilliseconds(BeepMilliseconds);
    ToneOff();
}
