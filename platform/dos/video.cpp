// video.cpp — BIOS video (INT 10h) for the DOS build.
#include "platform/dos/dosplatform.h"
#include "platform/platform.h"

// Packs each request into a register image for Int10; only the mode query reads an answer back,
// from AL.
uint8_t VideoGetMode() {
    Registers r{0x0F00, 0, 0, 0};
    Int10(r);
    return static_cast<uint8_t>(r.ax);
}

void VideoSetMode(uint8_t mode) {
    Registers r{mode, 0, 0, 0};
    Int10(r);
}

void VideoSetCursor(uint8_t column0, uint8_t row0) {
    Registers r{0x0200, 0, 0, static_cast<uint16_t>(row0 << 8 | column0)};  // BH = page 0
    Int10(r);
}

void VideoWriteCell(uint8_t column0, uint8_t row0, uint8_t ch, uint8_t attribute) {
    // Service 09h writes at the cursor without advancing it, so the cursor is left on this cell.
    VideoSetCursor(column0, row0);
    Registers r{static_cast<uint16_t>(0x0900 | ch), attribute, 1, 0};  // page 0, one copy
    Int10(r);
}

void VideoScrollUp(uint8_t right0, uint8_t bottom0, uint8_t attribute) {
    // Scrolls one line from corner 0,0 (CX); right 79, bottom 24 give DX = 184Fh. BH colours the
    // blanked row.
    Registers r{0x0601, static_cast<uint16_t>(attribute << 8), 0, static_cast<uint16_t>(bottom0 << 8 | right0)};
    Int10(r);
}
