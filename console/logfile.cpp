// logfile.cpp — one line at a time at the end of a log file, dated.
#include "console/logfile.h"

#include "console/files.h"
#include "platform/platform.h"

void LogLine::Add(TextView text) {
    for (uint8_t i = 0; i < text.length && length < LogLineRoom; ++i) bytes[length++] = text[i];
}

// Fills the buffer from the right, so 7 at width 2 gives "07" and 123 gives "23". Width must stay
// at 5 or less, as the sixth byte is the closing NUL.
void LogLine::Digits(uint16_t value, uint8_t width) {
    char text[6] = {};
    for (uint8_t i = width; i > 0; --i, value = static_cast<uint16_t>(value / 10))
        text[i - 1] = static_cast<char>('0' + value % 10);
    Add(text);
}

void LogLine::Stamp() {
    uint16_t year = 0;
    uint8_t month = 0, day = 0, hour = 0, minute = 0;
    DosDate(&year, &month, &day);
    DosTime(&hour, &minute);
    Digits(year, 4);
    Add("-");
    Digits(month, 2);
    Add("-");
    Digits(day, 2);
    Add(" ");
    Digits(hour, 2);
    Add(":");
    Digits(minute, 2);
    Add(" ");
}

const char* LogLine::CString() {
    // A full line gives up its last character here: length 512 becomes 511.
    if (length == LogLineRoom) --length;
    bytes[length] = 0;
    return reinterpret_cast<const char*>(bytes);
}

void LogLine::EndLine() {
    // Add drops what does not fit without a word, so the line end needs its two bytes freed first.
    if (length > LogLineRoom - 2) length = LogLineRoom - 2;
    Add("\r\n");
}

uint16_t LogAppend(const char* path, const LogLine& line) {
    uint16_t handle = 0;
    uint16_t error = DosOpen(path, OpenWrite | ShareDenyNone, &handle);
    // Only a missing file is created; creating after another error could empty an existing log.
    if (error == DosErrorFileNotFound) error = DosCreate(path, &handle);
    if (error) return error;
    uint32_t end = 0, at = 0;
    uint16_t put = 0;
    // The old end is kept as the place to cut back to.
    error = DosSeek(handle, 0, SeekFromEnd, &end);
    if (!error) error = DosWrite(handle, line.bytes, line.length, &put);
    if (!error && put != line.length) {
        error = RuntimeShortWrite;
        if (DosSeek(handle, static_cast<int32_t>(end), SeekFromStart, &at) == 0)
            DosWrite(handle, line.bytes, 0, &put);  // DOS cuts a file where a write of no bytes stands
    }
    // Closed after a failure too; the earlier error outranks the one from closing.
    uint16_t closed = DosClose(handle);
    return error ? error : closed;
}
