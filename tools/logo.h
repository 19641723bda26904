// logo.h — the logo screen both sysop tools open with: a 12 x 80 text-mode image.
#pragma once

#include <stdint.h>

constexpr uint8_t LogoRows = 12;
constexpr uint8_t LogoColumns = 80;
extern const uint8_t LogoScreen[LogoRows * LogoColumns * 2];  // character, attribute per cell

void ShowLogo(uint8_t column, uint8_t row);  // straight into B800h; cursor and colour unchanged
