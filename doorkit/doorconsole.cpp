// doorconsole.cpp — the door's channel to caller and sysop: text out to both, keys in from both.
#include "doorkit/doorconsole.h"

#include "ansiscreen/ansiscreen.h"
#include "common/numbers.h"
#include "console/console.h"
#include "platform/ascii.h"
#include "platform/cp437.h"
#include "platform/platform.h"
#include "serial/serial.h"

// ---- Settings and state --------------------------------------------------------------------

bool LocalMode = true;
bool LocalBellOff = true;
bool CheckCarrier = true;
bool Utf8Line = false;
uint16_t InactivitySeconds = 300;
uint16_t WarningSeconds = 120;

// The defaults are ColorCode of 15, 7 and 8, the colours a drop file's "15 7 8" would load.
ShortString<10> ColorSequences[3] = {
    {9, {27, '[', '0', ';', '1', ';', '3', '7', 'm'}},
    {7, {27, '[', '0', ';', '3', '7', 'm'}},
    {9, {27, '[', '0', ';', '1', ';', '3', '0', 'm'}},
};
uint8_t ColorLeadChar = '~';
const char ColorDigits[9] = "04261537";  // PC colours are BGR, ANSI colours RGB

MultitaskerKind Multitasker = NoMultitasker;
TickTimer InactivityTimer = {0, 0};

static void NoSysopKey(uint8_t) {}
static void NoIdle() {}

static SysopKeyProc SysopKeyHook = NoSysopKey;
static IdleProc IdleHook = NoIdle;

void SetSysopKeyHook(SysopKeyProc hook) { SysopKeyHook = hook; }
void SetIdleHook(IdleProc hook) { IdleHook = hook; }

constexpr uint8_t FirstPrintable = 32;  // bytes below this (ESC included) never enter a line

// ---- The caller's character set -----------------------------------------------------------------
// The serial driver carries bytes and nothing else; the conversion for a UTF-8 caller sits
// between it and the console, in both directions. XON and XOFF never reach the decoder (the
// driver takes them out as they arrive): a sequence that the caller's XOFF splits is still one
// character. Output never holds them either: every byte of a UTF-8 sequence is 80h or more.

[[gnu::noinline]] static void SendUtf8(uint8_t ch) {  // off the path of every other byte
    uint8_t bytes[Utf8MostBytes];
    const uint8_t length = Utf8Encode(Cp437UpperGlyph(ch), bytes);
    for (uint8_t i = 0; i < length; ++i) SerialSend(bytes[i]);
}

// One byte of the door's output to the caller's line. Below DEL every byte is the same in
// both character sets: text, ESC sequences, CR, LF, BEL, BS.
[[gnu::always_inline]] static inline void LineSend(uint8_t ch) {
    if (ch >= Del && Utf8Line)
        SendUtf8(ch);
    else
        SerialSend(ch);
}

static Utf8Decoder LineDecoder;
static uint8_t LineKeyAfter = 0;  // a key the last byte gave after the "?" of a broken sequence

// A byte from the caller's line as the key it completes: 0 while a sequence is still open.
[[gnu::noinline]] static uint8_t KeyFromLine(uint8_t byte) {
    if (!Utf8Line) return byte;
    uint8_t made[2];
    const uint8_t count = LineDecoder.Feed(byte, made);
    if (count == 2) LineKeyAfter = made[1];
    return count != 0 ? made[0] : 0;
}

// ---- Output ------------------------------------------------------------------------------------

void SendChar(uint8_t ch) {
    if (!LocalMode) LineSend(ch);  // the caller's side first: it is the one that waits
    if (!(LocalBellOff && ch == Bel)) AnsiWrite(ch);
}

// The byte that SendChar keeps off the local screen: BEL while LocalBellOff is set, else none
// (no byte is 100h). The remote loops below test it themselves instead of calling SendChar
// for each byte: on a slow PC the calls alone cost a tenth of the line rate.
static uint16_t KeptOffLocalScreen() { return LocalBellOff ? Bel : 0x100; }

// SendString and SendLine send what SendChar of each byte would send. In a local call they
// hand the local screen whole pieces, which it draws in runs rather than byte by byte. In a
// remote call the UART paces the output: it holds one byte, so each byte goes to the local
// screen as soon as it is in the UART and the local screen's work overlaps its sending (a
// piece drawn after all its bytes went out would leave the line idle meanwhile, and a slow
// PC then falls behind the line rate).
static void SendPiece(const uint8_t* bytes, uint8_t count) {
    if (LocalMode) {
        // A single byte (the wall pads its lines with one SendString of " " per column) costs
        // less through the byte entry than through the block entry's run set-up.
        if (count == 1)
            AnsiWrite(*bytes);
        else
            AnsiWriteBlock(bytes, count);
        return;
    }
    const uint16_t keptOff = KeptOffLocalScreen();
    for (const uint8_t* const end = bytes + count; bytes != end; ++bytes) {
        LineSend(*bytes);
        if (*bytes != keptOff) AnsiWrite(*bytes);
    }
}

// A BEL while LocalBellOff is set goes to the caller only: in a local call it ends a piece.
static const uint8_t* SendBell(const uint8_t* from, const uint8_t* bell) {
    SendPiece(from, static_cast<uint8_t>(bell - from));
    SendChar(Bel);
    return bell + 1;
}

static void SendPlain(const uint8_t* from, uint8_t count) {
    const uint8_t* const end = from + count;
    if (LocalBellOff && LocalMode)
        for (const uint8_t* p = from; p != end; ++p)
            if (*p == Bel) from = SendBell(from, p);
    SendPiece(from, static_cast<uint8_t>(end - from));
}

// One pass over the text: the bytes between colour codes (and, in a local call, BELs kept off
// the local screen) go as one piece, each code's sequence as another. In a remote call the
// bytes go as the pass reaches them, so the first is on the line before the last is looked at.
void SendString(TextView text) {
    const uint8_t* p = text.text;
    const uint8_t* const end = p + text.length;
    const uint8_t lead = ColorLeadChar;
    if (!LocalMode) {
        const uint16_t keptOff = KeptOffLocalScreen();
        for (; p != end; ++p) {
            const uint8_t ch = *p;
            if (ch == lead && p + 1 != end && p[1] >= '1' && p[1] <= '3') {
                const ShortString<10>& sequence = ColorSequences[*++p - '1'];  // the digit belongs to the code
                SendPlain(sequence.text, sequence.Length());
            } else {
                LineSend(ch);  // SendChar's two steps
                if (ch != keptOff) AnsiWrite(ch);
            }
        }
        return;
    }
    const uint8_t* from = p;
    const uint8_t bell = LocalBellOff ? Bel : lead;  // with the bell allowed, BEL is text like any other
    while (p != end) {
        const uint8_t ch = *p;
        if (ch != lead && ch != bell) {
            ++p;
        } else if (ch != lead) {
            from = p = SendBell(from, p);
        } else if (p + 1 != end && p[1] >= '1' && p[1] <= '3') {
            SendPiece(from, static_cast<uint8_t>(p - from));
            const ShortString<10>& sequence = ColorSequences[p[1] - '1'];
            SendPlain(sequence.text, sequence.Length());
            from = p += 2;  // the digit belongs to the code
        } else {
            ++p;  // a lead character without a code is text
        }
    }
    SendPiece(from, static_cast<uint8_t>(end - from));
}

void SendLine(TextView text) {
    static const uint8_t lineEnd[2] = {Cr, Lf};
    SendString(text);
    SendPiece(lineEnd, 2);
}

ShortString<10> ColorCode(uint8_t attribute) {
    // Only the foreground and blink bits count: a background colour is never sent, and the mask
    // keeps values from an unchecked INI or drop-file line inside ColorDigits.
    uint8_t value = attribute & 0x8F;
    ShortString<10> code{};
    code.Append(27);
    code.Append('[');
    if (value >= 128) {
        code.Append(TextView("5;"));  // blink without "0;": attributes set before stay
        value -= 128;
    } else {
        code.Append(TextView("0;"));
    }
    if (value > 7) {
        code.Append(TextView("1;"));
        value -= 8;
    }
    code.Append('3');
    code.Append(static_cast<uint8_t>(ColorDigits[value]));
    code.Append('m');
    return code;
}

void SetColor(uint8_t attribute) { SendString(ColorCode(attribute)); }

uint8_t ShownLength(TextView text) {
    uint8_t shown = text.length;
    for (uint8_t i = 0; i + 1 < text.length; ++i) {
        if (text[i] == ColorLeadChar && text[i + 1] >= '1' && text[i + 1] <= '3') {
            shown = static_cast<uint8_t>(shown - 2);
            ++i;  // the digit belongs to the code
        }
    }
    return shown;
}

static void SendCursorMove(uint8_t n, uint8_t command) {
    ShortString<8> sequence{};
    sequence.Append(27);
    sequence.Append('[');
    sequence.Append(NumberText(n));
    sequence.Append(command);
    SendString(sequence);
}

void CursorUp(uint8_t n) { SendCursorMove(n, 'A'); }
void CursorRight(uint8_t n) { SendCursorMove(n, 'C'); }
void CursorLeft(uint8_t n) { SendCursorMove(n, 'D'); }
// ANSI.SYS and the BBS terminals home the cursor on 2J; xterm, tmux and most Unix terminals
// clear and leave it where it was, so the wall would start below whatever the client showed.
void ClearScreen() { SendString(TextView("\x1b[2J\x1b[H")); }

// ---- Input ---------------------------------------------------------------------------------------

static void ReleaseSliceWatching(const TickTimer& timer);

uint8_t GetKey() {
    uint8_t key = LineKeyAfter;  // the caller's byte that gave it came before any key now waiting
    LineKeyAfter = 0;
    if (key != 0) return key;
    bool warned = false;
    TimerStart(InactivityTimer, static_cast<uint16_t>(InactivitySeconds - WarningSeconds));
    // The first pass halts a tick at most: the idle hook and the carrier have not been looked
    // at yet, and what they find may not wait for the inactivity timer.
    for (bool looked = false;; looked = true) {
        if (TimerExpired(InactivityTimer)) {
            if (warned) {
                SendString(TextView("\a"));
                ExitProgram(0);  // the exit chain releases the serial link; DOOR.SYS stays as the BBS wrote it
            }
            SendString(TextView("\a\a\a"));
            TimerStart(InactivityTimer, WarningSeconds);
            warned = true;
        }
        if (looked) ReleaseSliceWatching(InactivityTimer);
        else ReleaseTimeSlice();
        IdleHook();
        if (KeyWaiting()) {
            key = TakeKey();
            if (key == 0) SysopKeyHook(TakeKey());  // extended key: its scan code follows
        } else if (!LocalMode) {
            // What the caller sent before hanging up is still theirs: "y", "n", a line and
            // Enter in one burst, then the hang-up, store the line. The call ends once no byte
            // is left, also none that came in while the carrier was being tested.
            if (SerialAvailable()) {
                key = KeyFromLine(SerialRead());  // a 0 byte from the caller stays 0: dropped
            } else if (CheckCarrier && !CarrierPresent() && !SerialAvailable()) {
                SendString(TextView("\a"));
                ExitProgram(0);
            }
        }
        if (key != 0) return key;
    }
}

// Cursor and function keys reach the door as the caller's terminal sends them: ESC and a few
// more bytes. Taken whole, they put nothing into the line: CSI (ESC [, then parameter bytes
// 30h-3Fh and intermediate bytes 20h-2Fh, then a final byte 40h-7Eh), the Linux console's F1-F5
// (ESC [ [ and a letter) and SS3 (ESC O and one byte). Returns a key that belongs to no such
// sequence, to be taken as typed (0: none), so that a lone ESC still does nothing.
constexpr uint8_t SequenceBytes = 16;  // far more than any key sends; a longer run is no key's
constexpr uint8_t CsiIntroducer = '[';
constexpr uint8_t Ss3Introducer = 'O';

static bool IsFinalByte(uint8_t key) { return key >= 0x40 && key <= 0x7E; }

static uint8_t SkipKeySequence() {
    uint8_t key = GetKey();
    if (key == Ss3Introducer) {
        key = GetKey();
        return IsFinalByte(key) ? 0 : key;
    }
    if (key != CsiIntroducer) return key;
    key = GetKey();
    if (key == CsiIntroducer) {  // the Linux console's F1-F5
        key = GetKey();
        return IsFinalByte(key) ? 0 : key;
    }
    for (uint8_t n = 0; n < SequenceBytes; ++n, key = GetKey()) {
        if (IsFinalByte(key)) return 0;
        if (key < 0x20 || key > 0x3F) return key;  // neither parameter nor intermediate: a key of its own
    }
    return key;
}

void InputLineInto(uint8_t* lengthAndRoom, uint8_t capacity, uint8_t maxLength, bool clearFirst) {
    uint8_t* text = lengthAndRoom + 1;
    if (maxLength > capacity) maxLength = capacity;  // never write past the room
    if (clearFirst)
        for (uint16_t i = 0; i <= capacity; ++i) lengthAndRoom[i] = 0;
    if (lengthAndRoom[0] > maxLength) lengthAndRoom[0] = maxLength;
    if (lengthAndRoom[0] > 0) SendString(TextView(text, lengthAndRoom[0]));

    uint8_t next = 0;  // a key that came after ESC and belongs to no sequence
    for (;;) {
        uint8_t key = next != 0 ? next : GetKey();
        next = 0;
        if (key == Cr) return;
        if (key == Bs || key == Del) {  // DEL is what most terminals send for Backspace
            if (lengthAndRoom[0] > 0) {
                --lengthAndRoom[0];
                SendString(TextView("\b \b"));
            }
        } else if (key == Esc) {
            next = SkipKeySequence();
        } else if (key < FirstPrintable) {
            // The other control bytes are not stored: the line is replayed to every later caller,
            // and a stored FF, LF, TAB or BEL would act on their terminal.
        } else if (lengthAndRoom[0] < maxLength) {
            text[lengthAndRoom[0]++] = key;
            SendChar(key);
        }
    }
}

// ---- Setup -----------------------------------------------------------------------------------------

constexpr uint8_t Os2DosMajorVersion = 20;  // OS/2 2.x reports DOS 20.x, OS/2 1.x 10.x
constexpr uint8_t DesqviewAbsent = 0xFF;    // a plain DOS rejects the set-date call with AL=FFh

void DetectMultitasker() {
    Multitasker = NoMultitasker;
    if (DosMajorVersion() >= Os2DosMajorVersion)
        Multitasker = Os2;
    else if (DesqviewProbe() != DesqviewAbsent)
        Multitasker = Desqview;
    else if (WindowsProbe() == 0)
        Multitasker = Windows;
}

// One pass of a wait for something only an interrupt brings, or the end of `watched` (null:
// the clock is looked at every tick). The idle hook looks at the minutes of the time of day,
// whose change ends the halt as well.
static void ReleaseSlice(bool mayHalt, const TickTimer* watched) {
    switch (Multitasker) {
        case Os2:
        case Windows: ReleaseSliceInt2F(); break;
        case Desqview: ReleaseSliceDesqview(); break;
        default:
            DosIdle();
            if (!mayHalt) break;
            if (watched) WaitForInterruptWithin(TimerTicksLeft(*watched));
            else WaitForInterrupt();
            break;
    }
}

// Held by the caller's XOFF: output waits for XON like any other wait for the caller. It gives
// up the time slice and runs the idle hook (so the time limit still ends the call), and after
// InactivitySeconds of it the call ends as an inactive one does, without the beeps, which
// could not get out. Only XON (or any other byte) from the caller lets output go on.
static TickTimer XoffTimer = {0, 0};

static void WhileHeldByXoff(bool waitBegins) {
    if (waitBegins)
        TimerStart(XoffTimer, InactivitySeconds);
    else if (TimerExpired(XoffTimer))
        ExitProgram(0);  // the exit chain releases the serial link; DOOR.SYS stays as the BBS wrote it
    ReleaseSlice(true, &XoffTimer);  // XON comes by interrupt: a key or a byte waiting in the ring changes nothing
    IdleHook();
}

void ConsoleInit() {
    DetectMultitasker();
    // A DOS box draws through the BIOS far more reliably than into a virtualised B800h.
    if (Multitasker != NoMultitasker) SetDirectVideo(false);
    SysopKeyHook = NoSysopKey;
    IdleHook = NoIdle;
    LineDecoder = Utf8Decoder{};
    LineKeyAfter = 0;
    SetXoffWaitHook(WhileHeldByXoff);
}

// Halt until the next interrupt, so a waiting door burns no CPU, but only when nothing waits
// already: a key typed ahead, or a byte already in the ring, would otherwise wait for the next
// timer tick, 55 ms a key.
void ReleaseTimeSlice() { ReleaseSlice(!KeyWaiting() && (LocalMode || !SerialAvailable()), nullptr); }

// The same for the wait for a key, which also acts on a lost carrier: with the carrier gone
// before the halt, nothing else may come to end it until the timer falls due.
static void ReleaseSliceWatching(const TickTimer& timer) {
    bool callGoesOn = LocalMode || (!SerialAvailable() && (!CheckCarrier || CarrierPresent()));
    ReleaseSlice(!KeyWaiting() && callGoesOn, &timer);
}

// ---- Tick timer ------------------------------------------------------------------------------------

constexpr int32_t TicksPer92Seconds = 1675;  // 18.2065 ticks a second, the BIOS timer at 1193180 / 65536 Hz

int32_t SecondsToTicks(int32_t seconds) { return seconds * TicksPer92Seconds / 92; }

void TimerStartTicks(TickTimer& timer, int32_t ticks) {
    if (ticks > TicksPerDay) ticks = TicksPerDay;
    timer.StartTick = static_cast<int32_t>(ReadTickCount());
    timer.EndTick = timer.StartTick + ticks;
}

void TimerStart(TickTimer& timer, int32_t seconds) { TimerStartTicks(timer, SecondsToTicks(seconds)); }

// Ticks until TimerExpired turns true: 0 once it is.
uint32_t TimerTicksLeft(const TickTimer& timer) {
    int32_t now = static_cast<int32_t>(ReadTickCount());
    if (now < timer.StartTick) now += TicksPerDay;  // the count wrapped at midnight since the start
    int32_t left = timer.EndTick + 1 - now;
    return left > 0 ? static_cast<uint32_t>(left) : 0;
}

bool TimerExpired(const TickTimer& timer) {
    int32_t now = static_cast<int32_t>(ReadTickCount());
    if (now > timer.EndTick) return true;
    if (now >= timer.StartTick) return false;
    return now + TicksPerDay > timer.EndTick;  // the count wrapped at midnight since the start
}
