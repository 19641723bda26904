// dropfile_fuzz.cpp — any bytes as DOOR.SYS: read without a crash, no more lines than the file
// has, no line handed out longer than DropLine's 40 characters, and written back byte for byte.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "doorkit/call.h"
#include "doorkit/dropfile.h"
#include "fuzz/textlines.h"
#include "platform/host/testbench/testbench.h"

namespace {
void InOwnFolder() {
    static bool done = false;
    if (done) return;
    char name[] = "/tmp/dropfuzz-XXXXXX";
    if (!mkdtemp(name) || chdir(name) != 0) abort();
    done = true;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    InOwnFolder();
    SimReset();
    FILE* f = fopen("DOOR.SYS", "wb");
    if (!f) abort();
    fwrite(data, 1, size, f);
    fclose(f);
    CallState.BbsPath.Clear();  // DropFilePath is then "NODE1\DOOR.SYS"; the folder maps below
    CallState.NodeNumber.Assign(TextView("1"));
    if (access("node1", F_OK) != 0 && symlink(".", "node1") != 0) abort();

    std::vector<std::string> lines = TextLines(data, size);
    if (!ReadDropFile()) abort();  // a readable file always reads
    for (unsigned n = 1; n <= 255; ++n) {
        ShortString<255> line = DropLine(static_cast<uint8_t>(n));
        if (line.Length() > DropLineHeld) abort();
        TextView view = line;
        std::string got(reinterpret_cast<const char*>(view.text), view.length);
        std::string want = n <= lines.size() ? lines[n - 1].substr(0, DropLineHeld) : "";
        if (got != want) abort();  // a line lost, split, merged or beyond the file's lines
    }
    // Written back with no line changed, the file is the same to the byte; with line 19
    // changed, only that line's text differs.
    if (!WriteDropFile()) abort();
    FILE* back = fopen("DOOR.SYS", "rb");
    if (!back) abort();
    std::string again;
    for (int ch; (ch = fgetc(back)) != EOF;) again += static_cast<char>(ch);
    fclose(back);
    if (again != std::string(reinterpret_cast<const char*>(data), size)) abort();
    SetDropLine(19, TextView("12"));
    if (!WriteDropFile()) abort();
    FreeDropFile();
    if (!ReadDropFile()) abort();
    std::vector<std::string> want = lines;
    if (want.size() >= 19) want[18] = "12";
    for (unsigned n = 1; n <= 255; ++n) {
        ShortString<255> line = DropLine(static_cast<uint8_t>(n));
        std::string got(reinterpret_cast<const char*>(line.text), line.Length());
        if (got != (n <= want.size() ? want[n - 1].substr(0, DropLineHeld) : "")) abort();
    }
    FreeDropFile();
    return 0;
}
