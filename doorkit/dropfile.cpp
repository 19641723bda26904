// dropfile.cpp — DOOR.SYS read into a list of lines, handed out by number, written back whole.
#include "doorkit/dropfile.h"

#include <stddef.h>

#include "console/files.h"
#include "doorkit/call.h"
#include "platform/ascii.h"
#include "platform/platform.h"

// A line takes its header plus exactly its own characters: a 52-line DOOR.SYS of short fields
// costs a little over 1 KiB of the one data segment instead of 52 x 256 bytes.
struct DropFileLine {
    DropFileLine* next;
    uint8_t length;
    uint8_t text[1];  // in truth `length` bytes, allocated with the line
};

DropFileList DropFile = {nullptr, nullptr};

constexpr uint16_t FileBlockBytes = 128;  // one DOS call per block, not per byte

static DropFileLine* NewLine(TextView text) {
    uint16_t bytes = offsetof(DropFileLine, text) + (text.length > 0 ? text.length : 1);
    DropFileLine* line = static_cast<DropFileLine*>(MemoryOrFail(bytes, "DropFile"));
    line->next = nullptr;
    line->length = text.length;
    for (uint8_t i = 0; i < text.length; ++i) line->text[i] = text[i];
    return line;
}

ShortString<79> DropFilePath() {
    ShortString<79> path{};
    path.Append(CallState.BbsPath);
    path.Append(TextView("NODE"));
    path.Append(CallState.NodeNumber);
    path.Append(TextView("\\DOOR.SYS"));
    return path;
}

void AppendDropLine(TextView text) {
    DropFileLine* line = NewLine(text);
    if (DropFile.last == nullptr)
        DropFile.first = line;
    else
        DropFile.last->next = line;
    DropFile.last = line;
}

bool ReadDropFile() {
    char path[80];
    TextToCString(DropFilePath(), path, sizeof path);
    uint16_t handle;
    if (DosOpen(path, OpenRead, &handle) != 0) return false;

    uint8_t block[FileBlockBytes];
    ShortString<255> line{};
    bool lineStarted = false;  // characters seen since the last line end
    bool afterCr = false;      // an LF now still belongs to the line end
    bool ok = true;
    bool ended = false;
    while (!ended) {
        uint16_t got = 0;
        if (DosRead(handle, block, FileBlockBytes, &got) != 0) {
            ok = false;
            break;
        }
        if (got == 0) break;
        for (uint16_t i = 0; i < got; ++i) {
            uint8_t ch = block[i];
            if (ch == CtrlZ) {
                ended = true;
                break;
            }
            if (ch == Lf && afterCr) {
                afterCr = false;
                continue;
            }
            afterCr = false;
            if (ch == Cr) {
                AppendDropLine(line);
                line.Clear();
                lineStarted = false;
                afterCr = true;
            } else {
                line.Append(ch);  // beyond 255 characters the rest of the line is dropped
                lineStarted = true;
            }
        }
    }
    if (ok && lineStarted) AppendDropLine(line);  // a last line without its CR LF
    if (DosClose(handle) != 0) ok = false;
    return ok;
}

// Writes go through one block buffer: fewer DOS calls, and never a DosWrite of 0 bytes, which
// DOS takes as "cut the file here" (an empty line must not truncate what was written so far).
static uint8_t WriteBlock[FileBlockBytes];
static uint16_t WriteFill;
static bool WriteOk;

static void FlushWriteBlock(uint16_t handle) {
    if (WriteOk && WriteFill > 0) {
        uint16_t put = 0;
        if (DosWrite(handle, WriteBlock, WriteFill, &put) != 0 || put != WriteFill) WriteOk = false;
    }
    WriteFill = 0;
}

static void WriteByte(uint16_t handle, uint8_t ch) {
    if (WriteFill == FileBlockBytes) FlushWriteBlock(handle);
    WriteBlock[WriteFill++] = ch;
}

bool WriteDropFile() {
    char path[80];
    TextToCString(DropFilePath(), path, sizeof path);
    uint16_t handle;
    if (DosCreate(path, &handle) != 0) return false;
    WriteFill = 0;
    WriteOk = true;
    for (DropFileLine* line = DropFile.first; line != nullptr && WriteOk; line = line->next) {
        for (uint8_t i = 0; i < line->length; ++i) WriteByte(handle, line->text[i]);
        WriteByte(handle, Cr);
        WriteByte(handle, Lf);
    }
    FlushWriteBlock(handle);
    if (DosClose(handle) != 0) WriteOk = false;
    return WriteOk;
}

ShortString<255> DropLine(uint8_t n) {
    ShortString<255> copy{};
    uint16_t number = 1;  // wider than n, so a list of more than 255 lines never wraps onto line 1
    for (DropFileLine* line = DropFile.first; line != nullptr; line = line->next, ++number) {
        if (number == n) {
            uint8_t held = line->length < DropLineHeld ? line->length : DropLineHeld;
            copy.Assign(TextView(line->text, held));
            break;
        }
    }
    return copy;
}

void SetDropLine(uint8_t n, TextView text) {
    DropFileLine* previous = nullptr;
    uint16_t number = 1;  // wider than n, so a list of more than 255 lines never wraps onto line 1
    for (DropFileLine* line = DropFile.first; line != nullptr; previous = line, line = line->next, ++number) {
        if (number != n) continue;
        if (text.length <= line->length) {  // fits in the line's own block
            for (uint8_t i = 0; i < text.length; ++i) line->text[i] = text[i];
            line->length = text.length;
            return;
        }
        DropFileLine* longer = NewLine(text);
        longer->next = line->next;
        if (previous == nullptr)
            DropFile.first = longer;
        else
            previous->next = longer;
        if (DropFile.last == line) DropFile.last = longer;
        FreeMemory(line);
        return;
    }
}

void FreeDropFile() {
    DropFileLine* line = DropFile.first;
    while (line != nullptr) {
        DropFileLine* next = line->next;  // taken before the line is gone
        FreeMemory(line);
        line = next;
    }
    DropFile.first = nullptr;
    DropFile.last = nullptr;
}
