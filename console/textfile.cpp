// textfile.cpp — DOS text files read line by line: CR LF ends, LF ends in a file written on Linux, Ctrl-Z.
#include "console/textfile.h"

#include "platform/ascii.h"
#include "platform/platform.h"


uint16_t TextFindLineEnds(uint16_t handle, bool* lineFeedEnds) {
    uint8_t block[TextBlockBytes];
    uint32_t position = 0;
    *lineFeedEnds = true;
    for (bool searching = true; searching;) {
        uint16_t got = 0;
        if (uint16_t error = DosRead(handle, block, TextBlockBytes, &got)) return error;
        if (got == 0) break;
        for (uint16_t i = 0; i < got && searching; ++i) {
            if (block[i] == Cr) *lineFeedEnds = false;
            if (block[i] == Cr || block[i] == CtrlZ) searching = false;
        }
    }
    return DosSeek(handle, 0, SeekFromStart, &position);
}

void TextStart(TextFile& file, uint16_t handle) {
    file.handle = handle;
    file.fill = file.next = 0;
    file.afterCr = false;
    file.error = TextFindLineEnds(handle, &file.lineFeedEnds);
    file.ended = file.error != 0;
}

// The next byte of the text, or false once it is over.
static bool NextByte(TextFile& file, uint8_t* ch) {
    if (file.ended) return false;
    if (file.next == file.fill) {
        file.next = 0;
        file.fill = 0;
        file.error = DosRead(file.handle, file.block, TextBlockBytes, &file.fill);
        if (file.error != 0 || file.fill == 0) {
            file.fill = 0;
            file.ended = true;
            return false;
        }
    }
    *ch = file.block[file.next];
    if (*ch == CtrlZ) {
        file.ended = true;
        return false;
    }
    ++file.next;
    return true;
}

bool TextReadLineInto(TextFile& file, uint8_t* text, uint8_t capacity, uint8_t* length) {
    *length = 0;
    bool started = false;  // a character of this line was seen (an empty line is still a line)
    uint8_t ch = 0;
    while (NextByte(file, &ch)) {
        bool wasAfterCr = file.afterCr;
        file.afterCr = false;
        if (ch == Lf && wasAfterCr) continue;  // the rest of the previous line's CR LF
        if (ch == Cr) {
            file.afterCr = true;
            return true;
        }
        if (ch == Lf && file.lineFeedEnds) return true;
        started = true;
        if (*length < capacity) text[(*length)++] = ch;
    }
    return started && file.error == 0;  // a line cut off by an error is no line
}
