// ini_fuzz.cpp — any bytes as BOPSLATE.INI for a whole local run of the door.
//
// Whatever the file holds, the door either takes its two colours or says "ERROR IN
// BOPSLATE.INI!", and ends with exit code 0 either way; no crash, no other end. Each input runs
// the door in a child, so its module state starts fresh as in a real start.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "common/numbers.h"
#include "fuzz/textlines.h"
#include "platform/host/testbench/testbench.h"

void ProgramMain();

namespace {
void PutFile(const char* name, const std::string& bytes) {
    FILE* f = fopen(name, "wb");
    if (!f) abort();
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
}

void InOwnFolder() {
    static bool done = false;
    if (done) return;
    char name[] = "/tmp/inifuzz-XXXXXX";
    if (!mkdtemp(name) || chdir(name) != 0) abort();
    mkdir("node1", 0755);
    std::string doorSys;
    for (int i = 1; i <= 52; ++i) doorSys += (i == 1 ? std::string("COM0:") : i == 19 ? "60" : "x") + "\r\n";
    PutFile("node1/DOOR.SYS", doorSys);
    done = true;
}

// The first two lines as the door reads them, up to 255 characters; a missing one is empty.
bool BothLinesAreNumbers(const uint8_t* data, size_t size) {
    std::vector<std::string> all = TextLines(data, size);
    std::string lines[2];
    for (size_t n = 0; n < 2 && n < all.size(); ++n) lines[n] = all[n].substr(0, 255);
    for (const auto& line : lines) {
        int32_t value;
        uint8_t bad;
        if (!TextToNumber(TextView(reinterpret_cast<const uint8_t*>(line.data()), static_cast<uint8_t>(line.size())),
                          &value, &bad))
            return false;
    }
    return true;
}

bool ScreenShows(const std::string& text) {
    for (uint8_t row = 1; row <= 25; ++row)
        if (SimScreenRow(row).find(text) != std::string::npos) return true;
    return false;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 2048) return 0;
    InOwnFolder();
    PutFile("BOPSLATE.INI", std::string(reinterpret_cast<const char*>(data), size));
    unlink("BOPSLATE.DAT");
    SimReset();
    char cwd[4096];
    if (!getcwd(cwd, sizeof cwd)) abort();
    SimMapDrive('C', cwd);
    SimSetEnvironment("vORTaLiX", "c:\\");
    SimSetArguments({"/N1"});
    SimSetIdleTicks(1);
    SimTypeKeys("n");
    int code = SimRunForked([] { ProgramMain(); });
    if (code != 0) abort();  // a crash, a runtime error or any other end
    bool error = ScreenShows("ERROR IN BOPSLATE.INI!");
    if (error == BothLinesAreNumbers(data, size)) abort();  // the wrong decision on the file
    return 0;
}
