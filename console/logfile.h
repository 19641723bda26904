// logfile.h — one line at a time at the end of a log file, dated: the door's call log and PICKUP's node log.
//
// A log is the one file the file-failure rule does not stop for: a log that cannot be written
// costs the caller nothing, so every DOS call here is tested and a failure only ends the attempt.
#pragma once

#include <stdint.h>

#include "common/shortstring.h"

constexpr uint16_t LogLineRoom = 512;  // a date, a name of 40, an end of 255, CR LF, and room to spare

// A line of text built piece by piece; what does not fit is cut.
struct LogLine {
    uint8_t bytes[LogLineRoom];
    uint16_t length = 0;

    void Add(TextView text);
    void Add(const char* text) { Add(TextView(text)); }
    void Digits(uint16_t value, uint8_t width);  // zero-padded, as dates and times are written
    void Stamp();  // the PC's date and time: "2026-12-24 21:07 "
    // NUL-terminated, for the platform's texts; the last byte of the room is kept for the NUL.
    const char* CString();
    void EndLine();  // CR LF, cutting the text where both would not fit
};

// Appends the line with one write at the end of the file (made when missing), so that a line
// is never split; a write that stores only part of it (a full disk) is cut off again: the next
// line must not run on from a broken one. Returns the DOS error, RuntimeShortWrite for a short
// write, 0 when the line is written.
uint16_t LogAppend(const char* path, const LogLine& line);
