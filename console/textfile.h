// textfile.h — DOS text files read line by line: CR LF ends, LF ends in a file written on Linux, Ctrl-Z.
//
// A line ends at its CR, and an LF right after the CR belongs to that line end; an LF anywhere
// else is text. A file that holds no CR at all (before its Ctrl-Z) was written by a Linux tool:
// there each LF ends a line. A Ctrl-Z ends the text; the text before it on its line is still a
// line. A last line without a line end is a line too. Errors come back as DOS error numbers,
// so that each caller applies its own rule.
#pragma once

#include <stdint.h>

#include "common/shortstring.h"

constexpr uint16_t TextBlockBytes = 128;  // one DOS read per block, not per byte

struct TextFile {
    uint16_t handle;
    uint16_t error;     // the DOS error that ended the reading; 0 while none came
    bool lineFeedEnds;  // the text holds no CR: every LF ends a line
    bool ended;         // end of file, Ctrl-Z or an error: no byte is left
    bool afterCr;       // the last line ended at a CR: an LF now is part of that line end
    uint16_t fill, next;
    uint8_t block[TextBlockBytes];
};

// Whether the text of an open file (up to a Ctrl-Z) has no CR anywhere; the search stops at the
// first CR. Leaves the position at the start of the file. Returns 0 or the DOS error.
uint16_t TextFindLineEnds(uint16_t handle, bool* lineFeedEnds);

// Makes `file` read the open file from its start; a failed search leaves file.error set and
// nothing to read.
void TextStart(TextFile& file, uint16_t handle);

// The next line without its line end, at most `capacity` characters of it (the rest of a longer
// line is skipped). False when no line is left: the end of the text, or an error (file.error).
bool TextReadLineInto(TextFile& file, uint8_t* text, uint8_t capacity, uint8_t* length);
template <uint8_t N>
bool TextReadLine(TextFile& file, ShortString<N>& line) {
    return TextReadLineInto(file, line.text, N, &line.length);
}
