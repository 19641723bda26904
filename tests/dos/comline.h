// comline.h — COM1 by polling, for the test-only DOS program that echoes an answered call (POLLECHO).
#pragma once

#include <stdint.h>

#include "platform/pcports.h"
#include "platform/platform.h"

constexpr uint32_t TicksPerSecond = 18;  // 18.2 really; a deadline a little long does no harm

inline uint8_t Com1(uint16_t reg) { return PortIn(static_cast<uint16_t>(Com1Base + reg)); }
inline void Com1Out(uint16_t reg, uint8_t value) { PortOut(static_cast<uint16_t>(Com1Base + reg), value); }

inline void Com1Send(uint8_t byte) {
    while (!(Com1(RegLsr) & LsrThrEmpty)) {
    }
    Com1Out(RegData, byte);
}

// True once `ticks` have passed since `start` (the count wraps to 0 at midnight).
inline bool TicksPassed(uint32_t start, uint32_t ticks) {
    uint32_t now = ReadTickCount();
    uint32_t gone = now >= start ? now - start : now + static_cast<uint32_t>(TicksPerDay) - start;
    return gone >= ticks;
}
