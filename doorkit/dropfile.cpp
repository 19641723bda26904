// dropfile.cpp — the drop file read into a list of lines, handed out by number, written back whole.
#include "doorkit/dropfile.h"

#include <stddef.h>

#include "console/files.h"
#include "console/textfile.h"
#include "doorkit/call.h"
#include "platform/ascii.h"
#include "platform/platform.h"

// A line takes its header plus exactly its own characters: a 52-line DOOR.SYS of short fields
// costs a little over 1 KiB of the one data segment instead of 52 x 256 bytes.
struct DropFileLine {
    DropFileLine* next;
    uint8_t length;
    bool changed;     // set by SetDropLine: the rewrite puts this text in place of the file's
    uint8_t text[1];  // in truth `length` bytes, allocated with the line
};

DropFileList DropFile = {nullptr, nullptr};

static const char NewDropFileName[] = "DOOR.TMP";  // the rewrite, until it is whole

static DropFileLine* NewLine(TextView text) {
    uint16_t bytes = offsetof(DropFileLine, text) + (text.length > 0 ? text.length : 1);
    DropFileLine* line = static_cast<DropFileLine*>(MemoryOrFail(bytes, "DropFile"));
    line->next = nullptr;
    line->length = text.length;
    line->changed = false;
    for (uint8_t i = 0; i < text.length; ++i) line->text[i] = text[i];
    return line;
}

ShortString<DropPathRoom> DropFileNamed = {};
DropFileKind DropKind = DoorSys;

static TextView NodeFileName() { return TextView(DropKind == Door32Sys ? "DOOR32.SYS" : "DOOR.SYS"); }

bool IsPathSeparator(uint8_t ch) { return ch == '\\' || ch == '/' || ch == ':'; }

uint8_t LeafStart(TextView path) {
    uint8_t start = path.length;
    while (start > 0 && !IsPathSeparator(path[start - 1])) --start;
    return start;
}

// A file in the drop file's folder: beside the file that /D names, or BbsPath + "NODE" +
// NodeNumber + "\" + name.
static ShortString<DropPathRoom> FolderFilePath(TextView name) {
    ShortString<DropPathRoom> path{};
    if (DropFileNamed.Length() > 0) {
        path.Assign(DropFileNamed);
        path.Cut(LeafStart(DropFileNamed));
    } else {
        path.Append(CallState.BbsPath);
        path.Append(TextView("NODE"));
        path.Append(CallState.NodeNumber);
        path.Append('\\');
    }
    path.Append(name);
    return path;
}

ShortString<DropPathRoom> DropFilePath() {
    if (DropFileNamed.Length() == 0) return FolderFilePath(NodeFileName());
    ShortString<DropPathRoom> path{};
    path.Assign(DropFileNamed);
    return path;
}

ShortString<DropPathRoom> DropFileShownPath() {
    if (DropFileNamed.Length() > 0) return DropFilePath();
    const ShortString<63>& written = BbsDirectoryAsWritten;
    bool slashes = false, backslashes = false;
    for (uint8_t i = 0; i < written.Length(); ++i) {
        slashes = slashes || written[i] == '/';
        backslashes = backslashes || written[i] == '\\';
    }
    uint8_t separator = slashes && !backslashes ? '/' : '\\';  // a Linux path stays a Linux path
    ShortString<DropPathRoom> path{};
    path.Append(written);
    uint8_t last = written.Length() > 0 ? written[written.Length() - 1] : ':';
    if (!IsPathSeparator(last)) path.Append(separator);
    path.Append(TextView("NODE"));
    path.Append(CallState.NodeNumber);
    path.Append(separator);
    path.Append(NodeFileName());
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

static bool NameFound(const char* path) {
    bool found = false;
    FoundEntry entry;
    return DosFindFile(path, AttributeHidden | AttributeSystem, &found, &entry) == 0 && found;
}

// DOS cannot rename onto a name that exists, so the rewrite deletes DOOR.SYS before DOOR.TMP
// takes its name: a reset or power loss between the two leaves only DOOR.TMP, written and
// closed before the delete. A DOOR.TMP of no bytes was cut off while it was written; it goes.
static void FinishEarlierRewrite(const char* path) {
    char newPath[DropPathRoom + 1];
    TextToCString(FolderFilePath(TextView(NewDropFileName)), newPath, sizeof newPath);
    if (!NameFound(newPath)) return;
    uint16_t handle;
    uint32_t size = 0;
    if (!NameFound(path) && DosOpen(newPath, OpenRead, &handle) == 0) {
        if (DosSeek(handle, 0, SeekFromEnd, &size) != 0) size = 0;
        DosClose(handle);
        if (size > 0 && DosRename(newPath, path) == 0) return;
    }
    DosDelete(newPath);
}

bool ReadDropFile() {
    char path[DropPathRoom + 1];
    TextToCString(DropFilePath(), path, sizeof path);
    if (DropKind == DoorSys) FinishEarlierRewrite(path);
    uint16_t handle;
    if (DosOpen(path, OpenRead, &handle) != 0) return false;

    TextFile file;
    TextStart(file, handle);
    ShortString<DropLineHeld> line{};
    for (uint16_t count = 0; count < DropLinesHeld && TextReadLine(file, line); ++count) AppendDropLine(line);
    bool ok = file.error == 0;
    if (DosClose(handle) != 0) ok = false;
    return ok;
}

// ---- The rewrite ------------------------------------------------------------------------------------

// Writes go through one block buffer: fewer DOS calls, and never a DosWrite of 0 bytes, which
// DOS takes as "cut the file here" (an empty line must not truncate what was written so far).
static uint8_t WriteBlock[TextBlockBytes];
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
    if (WriteFill == TextBlockBytes) FlushWriteBlock(handle);
    WriteBlock[WriteFill++] = ch;
}

// The old file's bytes into the new one, line by line under the reading rules, each changed
// line's text in place of the file's; its line end stays as the file had it (CR LF, CR, or LF).
static void CopyDropFile(uint16_t from, uint16_t to) {
    bool lineFeedEnds = false;
    if (TextFindLineEnds(from, &lineFeedEnds) != 0) {
        WriteOk = false;
        return;
    }
    uint8_t block[TextBlockBytes];
    DropFileLine* line = DropFile.first;  // the list's line for the file's line now being copied
    bool lineStarted = false, afterCr = false, inText = true;
    while (WriteOk) {
        uint16_t got = 0;
        if (DosRead(from, block, TextBlockBytes, &got) != 0) WriteOk = false;
        if (!WriteOk || got == 0) break;
        for (uint16_t i = 0; i < got; ++i) {
            uint8_t ch = block[i];
            bool wasAfterCr = afterCr;
            afterCr = false;
            if (!inText || (ch == Lf && wasAfterCr)) {  // past the Ctrl-Z, or the LF of a CR LF
                WriteByte(to, ch);
                continue;
            }
            if (ch == CtrlZ) {
                inText = false;
                WriteByte(to, ch);
                continue;
            }
            bool changed = line != nullptr && line->changed;
            if (!lineStarted) {
                lineStarted = true;
                if (changed)
                    for (uint8_t k = 0; k < line->length; ++k) WriteByte(to, line->text[k]);
            }
            if (ch == Cr || (ch == Lf && lineFeedEnds)) {
                WriteByte(to, ch);
                afterCr = ch == Cr;
                lineStarted = false;
                if (line != nullptr) line = line->next;
            } else if (!changed) {
                WriteByte(to, ch);
            }
        }
    }
    FlushWriteBlock(to);
}

static bool RewriteDropFile() {
    char path[DropPathRoom + 1], newPath[DropPathRoom + 1];
    TextToCString(DropFilePath(), path, sizeof path);
    TextToCString(FolderFilePath(TextView(NewDropFileName)), newPath, sizeof newPath);
    uint16_t from, to;
    if (DosOpen(path, OpenRead, &from) != 0) return false;
    DosDelete(newPath);  // a leftover, or whatever was planted under the name: a link is removed, not followed
    if (DosCreateNew(newPath, &to) != 0) {
        DosClose(from);
        return false;
    }
    WriteFill = 0;
    WriteOk = true;
    CopyDropFile(from, to);
    if (DosClose(to) != 0) WriteOk = false;  // the close writes out what DOS still buffers
    if (DosClose(from) != 0) WriteOk = false;
    // The new file takes the name the old one has in its directory: the same on DOS, and a
    // Linux BBS's "door.sys" stays "door.sys" on the host.
    bool found = false;
    FoundEntry entry;
    if (WriteOk && (DosFindFile(path, AttributeHidden | AttributeSystem, &found, &entry) != 0 || !found)) WriteOk = false;
    if (WriteOk && DosRenameReplaces()) {
        if (DosReplace(newPath, path) == 0) return true;
        WriteOk = false;
    }
    // DOS renames only onto a free name. Once the old file is deleted the new one is the only
    // whole copy, so it stays even if the rename fails (the next call's read finishes the job).
    if (!WriteOk || DosDelete(path) != 0) {
        DosDelete(newPath);
        return false;
    }
    TextToCString(FolderFilePath(TextView(entry.name)), path, sizeof path);
    return DosRename(newPath, path) == 0;
}

// A BBS's SIGTERM or SIGHUP at the caller's hang-up waits until the rewrite is done: no
// DOOR.TMP is left behind for the next call to clear up.
bool WriteDropFile() {
    HoldEnds();
    bool written = RewriteDropFile();
    ReleaseEnds();
    return written;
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
            line->changed = true;
            return;
        }
        DropFileLine* longer = NewLine(text);
        longer->changed = true;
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
