// bios.cpp — the simulated PC's BIOS: data area, tick clock, text video, keyboard queue and
// Ctrl-Break, speaker, the multitasker probes, and the idle call that lets an idle door sleep.
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/host/pcmodel/pcmodel.h"
#include "platform/host/pcmodel/internal.h"

namespace {
constexpr uint16_t BdaComBases = 0x00;       // 40:00 four words: the COM ports' base addresses
constexpr uint16_t BdaPageBytes = 0x4C;      // 40:4C video page size in bytes
constexpr uint16_t BdaMidnightFlag = 0x70;   // 40:70 set when the tick count passes midnight
constexpr uint16_t BdaBreakFlag = 0x71;      // 40:71 bit 7: Ctrl-Break was pressed
constexpr uint16_t BdaRowsMinusOne = 0x84;   // 40:84 rows on screen less one (EGA and later)
constexpr uint8_t BreakSeen = 0x80;
constexpr uint8_t BlankAttribute = 0x07;     // light grey on black, as DOS's CLS leaves it
constexpr uint8_t TextRows = 25;
constexpr uint32_t ColorTextBytes = 0x8000;  // B800:0000-7FFF, all pages
constexpr int64_t NanosecondsPerDay = 86400LL * 1000000000LL;
constexpr int TickMilliseconds = 55;         // one 18.2 Hz tick, the longest an idle call sleeps
constexpr uint8_t SpeakerGateAndData = 0x03;

bool (*keySource)(uint16_t*, bool*) = nullptr;
int (*keyHandle)() = nullptr;
void (*screenHook)(bool) = nullptr;
bool realTimeWaits = false;

uint8_t* Bda() { return Machine().memory + Linear(BiosDataSegment, 0); }

uint32_t TickCount() {
    const uint8_t* t = Bda() + BdaTickCount;
    return uint32_t{t[0]} | uint32_t{t[1]} << 8 | uint32_t{t[2]} << 16 | uint32_t{t[3]} << 24;
}

void StoreTicks(uint32_t ticks) {
    uint8_t* t = Bda() + BdaTickCount;
    if (ticks < TickCount()) Bda()[BdaMidnightFlag] = 1;  // the BIOS notes the day's end for DOS
    for (int i = 0; i < 4; ++i) t[i] = static_cast<uint8_t>(ticks >> (8 * i));
}

void Rebase() {
    SimState& m = Machine();
    m.clockBaseTicks = TickCount();
    m.clockBaseNanoseconds = MonotonicNanoseconds();
}

uint8_t Columns() { return Bda()[BdaColumns] ? Bda()[BdaColumns] : 80; }

uint8_t* Cell(uint8_t column0, uint8_t row0) {
    return Machine().memory + Linear(ColorTextSegment, static_cast<uint16_t>((row0 * Columns() + column0) * 2));
}

void BlankText(uint8_t attribute) {
    uint8_t* text = Machine().memory + Linear(ColorTextSegment, 0);
    for (uint32_t i = 0; i < ColorTextBytes; i += 2) {
        text[i] = ' ';
        text[i + 1] = attribute;
    }
}

void PushKey(uint16_t key) {
    SimState& m = Machine();
    if (m.keyCount == KeyQueueWords) return;  // full: the BIOS beeps and drops the key
    m.keys[(m.keyHead + m.keyCount++) % KeyQueueWords] = key;
}

void PollLocalKeys() {
    if (!keySource) return;
    uint16_t key;
    bool breakKey;
    while (Machine().keyCount < KeyQueueWords) {
        key = 0;
        breakKey = false;
        if (!keySource(&key, &breakKey)) return;
        if (breakKey) SimPressBreak();
        else PushKey(key);
    }
}

// Sleeps until a line or the keyboard has something, or `milliseconds` have passed.
void WaitForHost(int milliseconds) {
    int handles[8];
    int n = LineWaitHandles(handles, 7);
    if (keyHandle) {
        int fd = keyHandle();
        if (fd >= 0) handles[n++] = fd;
    }
    struct pollfd fds[8];
    for (int i = 0; i < n; ++i) fds[i] = {handles[i], POLLIN, 0};
    if (n > 0) poll(fds, static_cast<nfds_t>(n), milliseconds);
    else usleep(static_cast<useconds_t>(milliseconds) * 1000);
}

int IdleSleepMilliseconds() {
    int ms = TickMilliseconds / static_cast<int>(Machine().clockSpeed ? Machine().clockSpeed : 1);
    return ms > 0 ? ms : 1;
}

// The PC scan code of each printable ASCII character on a US keyboard, from 20h to 7Eh.
const uint8_t PrintableScan[95] = {
    0x39, 0x02, 0x28, 0x04, 0x05, 0x06, 0x08, 0x28, 0x0A, 0x0B, 0x09, 0x0D, 0x33, 0x0C, 0x34, 0x35,  //  !"#$%&'()*+,-./
    0x0B, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x27, 0x27, 0x33, 0x0D, 0x34, 0x35,  // 0-9:;<=>?
    0x03, 0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32, 0x31, 0x18,  // @A-O
    0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C, 0x1A, 0x2B, 0x1B, 0x07, 0x0C,  // P-Z[\]^_
    0x29, 0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32, 0x31, 0x18,  // `a-o
    0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C, 0x1A, 0x2B, 0x1B, 0x29,        // p-z{|}~
};

uint16_t AsciiKey(uint8_t ch) {
    switch (ch) {
        case 0x08: return 0x0E08;  // Backspace
        case 0x09: return 0x0F09;  // Tab
        case 0x0A: return 0x1C0A;  // Ctrl-Enter: what a PC gives for LF
        case 0x0D: return 0x1C0D;  // Enter
        case 0x1B: return 0x011B;  // Esc
        case 0x7F: return 0x0E7F;  // Ctrl-Backspace
        case 0x00: return 0x0300;  // Ctrl-2
        default: break;
    }
    if (ch >= 0x20 && ch < 0x7F) return static_cast<uint16_t>(PrintableScan[ch - 0x20] << 8 | ch);
    if (ch < 0x20) return static_cast<uint16_t>(PrintableScan['@' + ch - 0x20] << 8 | ch);  // Ctrl-letter
    return ch;  // 80h-FFh come from Alt and the keypad, with scan code 0
}
}  // namespace

int64_t MonotonicNanoseconds() {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t{now.tv_sec} * 1000000000LL + now.tv_nsec;
}

uint32_t HostTicksNow() {
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    struct tm local;
    time_t seconds = now.tv_sec;
    localtime_r(&seconds, &local);
    int64_t sinceMidnight = (int64_t{local.tm_hour} * 3600 + local.tm_min * 60 + local.tm_sec) * 1000000000LL + now.tv_nsec;
    return static_cast<uint32_t>((unsigned __int128)sinceMidnight * TicksPerDay / NanosecondsPerDay);
}

void UpdateClock() {
    SimState& m = Machine();
    if (m.idleTicks != 0) return;
    int64_t elapsed = MonotonicNanoseconds() - m.clockBaseNanoseconds;
    if (elapsed < 0) elapsed = 0;
    unsigned __int128 passed = (unsigned __int128)elapsed * m.clockSpeed * TicksPerDay / NanosecondsPerDay;
    StoreTicks(static_cast<uint32_t>((m.clockBaseTicks + passed) % TicksPerDay));
}

void CallScreenHook(bool idle) {
    if (screenHook) screenHook(idle);
}

void ResetBios() {
    SimState& m = Machine();
    uint8_t* bda = Bda();
    static const uint16_t comBases[4] = {0x3F8, 0x2F8, 0x3E8, 0x2E8};
    for (int i = 0; i < 4; ++i) {
        bda[BdaComBases + 2 * i] = static_cast<uint8_t>(comBases[i]);
        bda[BdaComBases + 2 * i + 1] = static_cast<uint8_t>(comBases[i] >> 8);
    }
    bda[BdaVideoMode] = 3;
    bda[BdaColumns] = 80;
    bda[BdaPageBytes + 1] = 0x10;  // 4096 bytes a page
    bda[BdaRowsMinusOne] = TextRows - 1;
    BlankText(BlankAttribute);
    m.clockSpeed = 1;
    StoreTicks(HostTicksNow());
    bda[BdaMidnightFlag] = 0;
    Rebase();
    m.dosMajor = 5;
    m.desqviewAnswer = 0xFF;
    m.windowsAnswer = 0x160A;  // unchanged: no Windows
    keySource = nullptr;
    keyHandle = nullptr;
    screenHook = nullptr;
    realTimeWaits = false;
}

// ---- Clock ------------------------------------------------------------------------------------------
uint32_t ReadTickCount() {
    InterruptPoint();
    UpdateClock();
    return TickCount();
}

void DosTime(uint8_t* hour, uint8_t* minute) {
    UpdateClock();
    uint32_t seconds = static_cast<uint32_t>(uint64_t{TickCount()} * 86400 / TicksPerDay);
    *hour = static_cast<uint8_t>(seconds / 3600);
    *minute = static_cast<uint8_t>(seconds / 60 % 60);
}

void SimSetTicks(uint32_t ticks) {
    Machine();
    StoreTicks(ticks % TicksPerDay);
    Bda()[BdaMidnightFlag] = 0;
    Rebase();
}

void SimSetTimeOfDay(uint8_t hour, uint8_t minute) {
    uint64_t seconds = uint64_t{hour} * 3600 + uint64_t{minute} * 60;
    // Rounded up, so that DosTime gives back exactly this hour and minute.
    SimSetTicks(static_cast<uint32_t>((seconds * TicksPerDay + 86399) / 86400));
}

void SimAdvanceTicks(uint32_t ticks) {
    UpdateClock();
    StoreTicks(static_cast<uint32_t>((uint64_t{TickCount()} + ticks) % TicksPerDay));
    Rebase();
}

void SimSetIdleTicks(uint32_t ticksPerIdle) {
    UpdateClock();  // the host clock's time so far counts, then the clock follows the new rule
    Machine().idleTicks = ticksPerIdle;
    Rebase();
}

void SimSetClockSpeed(uint32_t times) {
    UpdateClock();
    Machine().clockSpeed = times ? times : 1;
    Rebase();
}

// ---- Video ------------------------------------------------------------------------------------------
uint8_t VideoGetMode() { return Bda()[BdaVideoMode]; }

void VideoSetMode(uint8_t mode) {
    bool keepScreen = (mode & 0x80) != 0;  // EGA and later: bit 7 asks not to clear
    mode &= 0x7F;
    uint8_t columns;
    switch (mode) {
        case 0: case 1: case 4: case 5: case 0x0D: case 0x13: columns = 40; break;
        default: columns = 80; break;
    }
    uint8_t* bda = Bda();
    bda[BdaVideoMode] = mode;
    bda[BdaColumns] = columns;
    bda[BdaColumns + 1] = 0;
    bda[BdaPageBytes] = 0;
    bda[BdaPageBytes + 1] = columns == 40 ? 0x08 : 0x10;
    bda[BdaCursorPage0] = bda[BdaCursorPage0 + 1] = 0;
    if (!keepScreen) BlankText(mode <= 3 || mode == 7 ? BlankAttribute : 0);
    NoteActivity();
}

void VideoSetCursor(uint8_t column0, uint8_t row0) {
    Bda()[BdaCursorPage0] = column0;
    Bda()[BdaCursorPage0 + 1] = row0;
}

void VideoWriteCell(uint8_t column0, uint8_t row0, uint8_t ch, uint8_t attribute) {
    VideoSetCursor(column0, row0);  // the BIOS writes at its cursor, so the cursor goes there first
    if (column0 >= Columns() || row0 >= TextRows) return;
    uint8_t* cell = Cell(column0, row0);
    cell[0] = ch;
    cell[1] = attribute;
    NoteActivity();
}

void VideoScrollUp(uint8_t right0, uint8_t bottom0, uint8_t attribute) {
    if (right0 >= Columns()) right0 = static_cast<uint8_t>(Columns() - 1);  // the BIOS clips the window
    if (bottom0 >= TextRows) bottom0 = TextRows - 1;
    uint32_t width = (uint32_t{right0} + 1) * 2;
    for (uint8_t row = 0; row < bottom0; ++row) memmove(Cell(0, row), Cell(0, static_cast<uint8_t>(row + 1)), width);
    for (uint8_t column = 0; column <= right0; ++column) {
        uint8_t* cell = Cell(column, bottom0);
        cell[0] = ' ';
        cell[1] = attribute;
    }
    NoteActivity();
}

uint8_t SimCellChar(uint8_t column, uint8_t row) { return Cell(static_cast<uint8_t>(column - 1), static_cast<uint8_t>(row - 1))[0]; }
uint8_t SimCellAttr(uint8_t column, uint8_t row) { return Cell(static_cast<uint8_t>(column - 1), static_cast<uint8_t>(row - 1))[1]; }

std::string SimScreenRow(uint8_t row) {
    std::string text;
    for (uint8_t column = 1; column <= Columns(); ++column) text += static_cast<char>(SimCellChar(column, row));
    return text;
}

uint8_t SimCursorColumn() { return static_cast<uint8_t>(Bda()[BdaCursorPage0] + 1); }
uint8_t SimCursorRow() { return static_cast<uint8_t>(Bda()[BdaCursorPage0 + 1] + 1); }

std::string SimScreenDump() {
    std::string dump(reinterpret_cast<const char*>(Machine().memory + Linear(ColorTextSegment, 0)), 80 * 25 * 2);
    uint8_t column = SimCursorColumn(), row = SimCursorRow();
    dump += static_cast<char>(column);
    dump += static_cast<char>(row);
    dump += static_cast<char>(SimCellAttr(column, row));
    return dump;
}

// ---- Keyboard and Ctrl-Break ------------------------------------------------------------------------
bool KeyboardHasKey() {
    InterruptPoint();
    PollLocalKeys();
    CallScreenHook(false);
    return Machine().keyCount > 0;
}

uint16_t KeyboardReadKey() {
    SimState& m = Machine();
    for (;;) {
        InterruptPoint();
        PollLocalKeys();
        if (m.keyCount > 0) break;
        // The BIOS waits for a key without end. With nobody able to type one, that is a hang.
        if (!keySource || !keyHandle || keyHandle() < 0) {
            fprintf(stderr, "simulated PC: the program waits for a key, and no keyboard can give one\n");
            abort();
        }
        CallScreenHook(true);
        WaitForHost(IdleSleepMilliseconds());
        if (m.idleTicks) SimAdvanceTicks(m.idleTicks);
    }
    uint16_t key = m.keys[m.keyHead];
    m.keyHead = (m.keyHead + 1) % KeyQueueWords;
    --m.keyCount;
    return key;
}

void ClearBreak() { Machine().breakFlag = false; }

void SimTypeKeys(const std::string& ascii) {
    for (unsigned char ch : ascii) PushKey(AsciiKey(ch));
}

void SimPressKey(uint16_t scanAndAscii) { PushKey(scanAndAscii); }

void SimPressBreak() {
    PushKey(0x0000);  // the BIOS's break word
    Bda()[BdaBreakFlag] |= BreakSeen;
    Machine().breakFlag = true;  // INT 1Bh: our handler's whole work
}

size_t SimKeysWaiting() { return Machine().keyCount; }

// ---- Speaker and waits ------------------------------------------------------------------------------
void SpeakerOn(uint16_t hertz) {
    if (hertz == 0) {
        SpeakerOff();
        return;
    }
    SimState& m = Machine();
    m.port61 |= SpeakerGateAndData;
    if (m.toneCount < ToneLogEntries) m.tones[m.toneCount++] = {hertz, m.elapsedMilliseconds};
}

void SpeakerOff() {
    SimState& m = Machine();
    m.port61 &= static_cast<uint8_t>(~SpeakerGateAndData);
    if (m.toneCount < ToneLogEntries) m.tones[m.toneCount++] = {0, m.elapsedMilliseconds};
}

void BiosWait(uint16_t milliseconds) {
    Machine().interruptsEnabled = true;  // the DOS wait runs with interrupts on, as the BIOS leaves them
    Machine().elapsedMilliseconds += milliseconds;
    InterruptPoint();
    if (realTimeWaits) {
        CallScreenHook(true);
        usleep(static_cast<useconds_t>(milliseconds) * 1000);
        InterruptPoint();
    }
}

std::vector<SimTone> SimSpeakerLog() {
    const SimState& m = Machine();
    std::vector<SimTone> log;
    for (uint32_t i = 0; i < m.toneCount; ++i) log.push_back({m.tones[i].hertz, m.tones[i].atMilliseconds});
    return log;
}

uint32_t SimElapsedMilliseconds() { return Machine().elapsedMilliseconds; }

// ---- Probes, time slices and the idle call ------------------------------------------------------
uint8_t DosMajorVersion() { return Machine().dosMajor; }
uint8_t DesqviewProbe() { return Machine().desqviewAnswer; }
uint16_t WindowsProbe() { return Machine().windowsAnswer; }

void ReleaseSliceInt2F() {
    ++Machine().slicesInt2f;
    InterruptPoint();
}

void ReleaseSliceDesqview() {
    ++Machine().slicesDesqview;
    InterruptPoint();
}

void DosIdle() {
    ++Machine().slicesIdle;
    InterruptPoint();
}

void WaitForInterrupt() {
    SimState& m = Machine();
    m.interruptsEnabled = true;  // the STI before the HLT
    ++m.halts;
    InterruptPoint();
    if (m.idleTicks != 0) {
        SimAdvanceTicks(m.idleTicks);  // the tick that the HLT waited for
    } else {
        CallScreenHook(true);
        if (!LinesHaveInputReady()) WaitForHost(IdleSleepMilliseconds());
    }
    InterruptPoint();
}

void SimSetDosVersion(uint8_t major) { Machine().dosMajor = major; }
void SimSetDesqviewAnswer(uint8_t al) { Machine().desqviewAnswer = al; }
void SimSetWindowsAnswer(uint16_t ax) { Machine().windowsAnswer = ax; }

SimSliceCounts SimSlices() {
    const SimState& m = Machine();
    return SimSliceCounts{m.slicesInt2f, m.slicesDesqview, m.slicesIdle, m.halts};
}

// ---- Host hooks ---------------------------------------------------------------------------------------
void SimSetKeySource(bool (*poll)(uint16_t* key, bool* breakKey), int (*handle)()) {
    Machine();
    keySource = poll;
    keyHandle = handle;
}

void SimSetScreenHook(void (*refresh)(bool idle)) {
    Machine();
    screenHook = refresh;
}

void SimSetRealTimeWaits(bool on) {
    Machine();
    realTimeWaits = on;
}
