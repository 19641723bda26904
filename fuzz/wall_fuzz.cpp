// wall_fuzz.cpp — any bytes as BOPSLATE.DAT: counted, read and cut down without a crash, and
// no field read past its own room.
//
// The first input byte picks a line to remove; the rest is the file. Every whole record is read
// back through the wall module, each field's text must stay inside the field, and after the
// removal the file must be the old whole records without the chosen one.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "door/wall.h"
#include "platform/host/testbench/testbench.h"
#include "tools/remove.h"

namespace {
void InOwnFolder() {
    static bool done = false;
    if (done) return;
    char name[] = "/tmp/wallfuzz-XXXXXX";
    if (!mkdtemp(name) || chdir(name) != 0) abort();
    done = true;
}

std::string FileNow() {
    std::string all;
    FILE* f = fopen("BOPSLATE.DAT", "rb");
    if (!f) abort();
    char block[4096];
    size_t n;
    while ((n = fread(block, 1, sizeof block, f)) > 0) all.append(block, n);
    fclose(f);
    return all;
}

template <uint8_t N>
void CheckField(const ShortString<N>& field) {
    TextView view = field;
    const uint8_t* room = reinterpret_cast<const uint8_t*>(&field) + 1;
    if (view.length > N) abort();
    if (view.length > 0 && (view.text < room || view.text + view.length > room + N)) abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 40 * WallRecordBytes) return 0;
    InOwnFolder();
    SimReset();
    const std::string file(reinterpret_cast<const char*>(data + 1), size - 1);
    FILE* f = fopen("BOPSLATE.DAT", "wb");
    if (!f) abort();
    fwrite(file.data(), 1, file.size(), f);
    fclose(f);

    const uint16_t records = static_cast<uint16_t>(file.size() / WallRecordBytes);
    const uint16_t line = static_cast<uint16_t>(1 + data[0] % (records ? records : 1));
    int code = SimRun([&] {
        if (!WallExists()) abort();
        uint16_t handle = WallOpen();
        if (WallRecordCount(handle) != records) abort();
        WallRecord record;
        for (uint16_t i = 0; i < records; ++i) {
            WallReadRecord(handle, record);
            CheckField(record.LineText);
            CheckField(record.ShownName);
            CheckField(record.AuthorName);
            (void)IsAnonymous(record);
        }
        if (records > 0) RemoveWallRecord(handle, line);
        WallClose(handle);
    });
    if (code != 0) abort();  // a file that exists and can be written never fails here
    if (records > 0) {
        std::string whole = file.substr(0, records * WallRecordBytes);
        whole.erase((line - 1) * WallRecordBytes, WallRecordBytes);
        if (FileNow() != whole) abort();
    }
    return 0;
}
