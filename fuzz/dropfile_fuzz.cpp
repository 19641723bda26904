// dropfile_fuzz.cpp — any bytes as DOOR.SYS: read without a crash, no more lines than the file
// has, and no line handed out longer than DropLine's 40 characters.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "doorkit/call.h"
#include "doorkit/dropfile.h"
#include "platform/ascii.h"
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

    // The file's lines as the format defines them: each ends at its CR, an LF right after the
    // CR belongs to the line end, a Ctrl-Z ends the file, text after the last CR is a line too.
    std::vector<std::string> lines;
    std::string text;
    bool open = false;
    for (size_t i = 0; i < size && data[i] != CtrlZ; ++i) {
        if (data[i] == '\r') {
            lines.push_back(text);
            text.clear();
            open = false;
        } else if (!(data[i] == '\n' && i > 0 && data[i - 1] == '\r')) {
            text += static_cast<char>(data[i]);
            open = true;
        }
    }
    if (open) lines.push_back(text);

    if (!ReadDropFile()) abort();  // a readable file always reads
    for (unsigned n = 1; n <= 255; ++n) {
        ShortString<255> line = DropLine(static_cast<uint8_t>(n));
        if (line.Length() > DropLineHeld) abort();
        TextView view = line;
        std::string got(reinterpret_cast<const char*>(view.text), view.length);
        std::string want = n <= lines.size() ? lines[n - 1].substr(0, DropLineHeld) : "";
        if (got != want) abort();  // a line lost, split, merged or beyond the file's lines
    }
    FreeDropFile();
    return 0;
}
