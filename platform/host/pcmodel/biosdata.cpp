// biosdata.cpp — the BIOS data area at 0040:0000 and the tick count in it: the clock follows
// the host's clock (at a chosen speed), or moves by a set number of ticks per idle call.
#include <time.h>

#include <algorithm>

#include "platform/pcports.h"
#include "platform/host/pcmodel/internal.h"
#include "platform/host/pcmodel/pcmodel.h"

namespace {
constexpr uint16_t BdaComBases = 0x00;       // 40:00 four words: the COM ports' base addresses
constexpr uint16_t BdaMidnightFlag = 0x70;   // 40:70 set when the tick count passes midnight
// 1573040 ticks in 86400 s is 19663 ticks in 1080 s: a ratio small enough for 64-bit
// arithmetic with nanoseconds on every machine (32-bit ARM has no 128-bit integers).
constexpr uint64_t RatioTicks = 19663;
constexpr uint64_t RatioNanoseconds = 1080ULL * 1000000000ULL;
static_assert(RatioTicks * 80 == TicksPerDay, "the ratio is the BIOS clock's");

// Whole ticks in `ns` nanoseconds.
uint64_t TicksIn(uint64_t ns) {
    return ns / RatioNanoseconds * RatioTicks + ns % RatioNanoseconds * RatioTicks / RatioNanoseconds;
}

// The first nanosecond at which TicksIn reaches `ticks`.
uint64_t NanosecondsUntil(uint64_t ticks) {
    return ticks / RatioTicks * RatioNanoseconds + (ticks % RatioTicks * RatioNanoseconds + RatioTicks - 1) / RatioTicks;
}
constexpr int TickMilliseconds = 55;         // one 18.2 Hz tick, the longest an idle call sleeps

int64_t MonotonicNanoseconds() {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t{now.tv_sec} * 1000000000LL + now.tv_nsec;
}

// Days since 1970-01-01 of a date in the proleptic Gregorian calendar (H. Hinnant's
// days_from_civil): the year counted from March, so the leap day falls at its end.
int32_t DayNumber(int32_t year, uint32_t month, uint32_t day) {
    year -= month <= 2;
    int32_t era = (year >= 0 ? year : year - 399) / 400;
    uint32_t yearOfEra = static_cast<uint32_t>(year - era * 400);
    uint32_t dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    uint32_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + static_cast<int32_t>(dayOfEra) - 719468;
}

// The host's local time of day in ticks, and its date.
uint32_t HostTicksNow(int32_t* dayNumber) {
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    struct tm local;
    time_t seconds = now.tv_sec;
    localtime_r(&seconds, &local);
    *dayNumber = DayNumber(local.tm_year + 1900, static_cast<uint32_t>(local.tm_mon + 1), static_cast<uint32_t>(local.tm_mday));
    int64_t sinceMidnight = (int64_t{local.tm_hour} * 3600 + local.tm_min * 60 + local.tm_sec) * 1000000000LL + now.tv_nsec;
    return static_cast<uint32_t>(TicksIn(static_cast<uint64_t>(sinceMidnight)));
}

void StoreTicks(uint32_t ticks) {
    uint8_t* t = Bda() + BdaTickCount;
    if (ticks < TickCount()) Bda()[BdaMidnightFlag] = 1;  // the BIOS notes the day's end for DOS
    for (int i = 0; i < 4; ++i) t[i] = static_cast<uint8_t>(ticks >> (8 * i));
}

void Rebase() {
    SimState& m = Machine();
    m.clockBaseTicks = TickCount();
    m.clockBaseDay = m.dayNumber;
    m.clockBaseNanoseconds = MonotonicNanoseconds();
}
}  // namespace

uint8_t* Bda() { return Machine().memory + Linear(BiosDataSegment, 0); }

uint32_t TickCount() {
    const uint8_t* t = Bda() + BdaTickCount;
    return uint32_t{t[0]} | uint32_t{t[1]} << 8 | uint32_t{t[2]} << 16 | uint32_t{t[3]} << 24;
}

void UpdateClock() {
    SimState& m = Machine();
    if (m.idleTicks != 0) return;
    int64_t elapsed = MonotonicNanoseconds() - m.clockBaseNanoseconds;
    if (elapsed < 0) elapsed = 0;
    uint64_t total = m.clockBaseTicks + TicksIn(static_cast<uint64_t>(elapsed) * m.clockSpeed);
    m.dayNumber = m.clockBaseDay + static_cast<int32_t>(total / TicksPerDay);
    StoreTicks(static_cast<uint32_t>(total % TicksPerDay));
}

// The host clock's milliseconds until 40:6C has moved `ticks` ticks on, or reaches the first
// tick of the next minute of the time of day (DosTime's answer changes only there), whichever
// comes first: rounded up, so a wait this long finds the clock there.
int ClockWaitMilliseconds(uint32_t ticks) {
    UpdateClock();
    SimState& m = Machine();
    uint32_t now = TickCount();
    uint64_t minute = uint64_t{now} * 86400 / TicksPerDay / 60;
    uint64_t nextMinuteTick = ((minute + 1) * 60 * TicksPerDay + 86399) / 86400;  // TicksPerDay at midnight
    uint64_t wanted = std::min<uint64_t>(ticks, nextMinuteTick - now);
    // Ticks from the clock's base to the one wanted, across the midnights passed since.
    int64_t target = int64_t{m.dayNumber - m.clockBaseDay} * TicksPerDay + now + static_cast<int64_t>(wanted) -
                     m.clockBaseTicks;
    if (target <= 0) return 0;
    int64_t atNs = static_cast<int64_t>((NanosecondsUntil(static_cast<uint64_t>(target)) + m.clockSpeed - 1) / m.clockSpeed);
    int64_t leftNs = atNs - (MonotonicNanoseconds() - m.clockBaseNanoseconds);
    if (leftNs <= 0) return 0;
    return static_cast<int>((leftNs + 999999) / 1000000);
}

int IdleSleepMilliseconds() {
    int ms = TickMilliseconds / static_cast<int>(Machine().clockSpeed ? Machine().clockSpeed : 1);
    return ms > 0 ? ms : 1;
}

void BiosDataReset() {
    SimState& m = Machine();
    uint8_t* bda = Bda();
    for (int i = 0; i < 4; ++i) {
        bda[BdaComBases + 2 * i] = static_cast<uint8_t>(ComBases[i]);
        bda[BdaComBases + 2 * i + 1] = static_cast<uint8_t>(ComBases[i] >> 8);
    }
    m.clockSpeed = 1;
    StoreTicks(HostTicksNow(&m.dayNumber));
    bda[BdaMidnightFlag] = 0;
    Rebase();
}

// ---- Settings ------------------------------------------------------------------------------------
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
    uint64_t total = uint64_t{TickCount()} + ticks;
    Machine().dayNumber += static_cast<int32_t>(total / TicksPerDay);
    StoreTicks(static_cast<uint32_t>(total % TicksPerDay));
    Rebase();
}

void SimSetDate(uint16_t year, uint8_t month, uint8_t day) {
    UpdateClock();
    Machine().dayNumber = DayNumber(year, month, day);
    Rebase();
}

// The inverse of DayNumber (H. Hinnant's civil_from_days).
void DateOfDay(int32_t dayNumber, uint16_t* year, uint8_t* month, uint8_t* day) {
    int32_t z = dayNumber + 719468;
    int32_t era = (z >= 0 ? z : z - 146096) / 146097;
    uint32_t dayOfEra = static_cast<uint32_t>(z - era * 146097);
    uint32_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    uint32_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    uint32_t monthFromMarch = (5 * dayOfYear + 2) / 153;
    *day = static_cast<uint8_t>(dayOfYear - (153 * monthFromMarch + 2) / 5 + 1);
    *month = static_cast<uint8_t>(monthFromMarch < 10 ? monthFromMarch + 3 : monthFromMarch - 9);
    *year = static_cast<uint16_t>(static_cast<int32_t>(yearOfEra) + era * 400 + (*month <= 2));
}

void SimSetIdleTicks(uint32_t ticksPerIdle) {
    UpdateClock();  // the host clock's time so far counts, then the clock follows the new rule
    Machine().idleTicks = ticksPerIdle;
    Rebase();
}

uint32_t SimTicksNow() {
    UpdateClock();
    return TickCount();
}

void SimSetClockSpeed(uint32_t times) {
    UpdateClock();
    Machine().clockSpeed = times ? times : 1;
    Rebase();
}
