// doorkit_support.cpp — the door-kit fixture and small file helpers for its tests.
#include "tests/support/doorkit_support.h"

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "ansiscreen/ansiscreen.h"
#include "console/console.h"
#include "doorkit/call.h"
#include "doorkit/doorconsole.h"
#include "doorkit/dropfile.h"
#include "serial/serial.h"

static const ShortString<10> DefaultSequences[3] = {
    {9, {27, '[', '0', ';', '1', ';', '3', '7', 'm'}},
    {7, {27, '[', '0', ';', '3', '7', 'm'}},
    {9, {27, '[', '0', ';', '1', ';', '3', '0', 'm'}},
};

static void NoIdle() {}
static void NoSysopKey(uint8_t) {}

void DoorkitTest::SetUp() {
    SimTest::SetUp();
    char cwd[4096];
    tempDir_ = getcwd(cwd, sizeof cwd) ? cwd : ".";
    RestartDoor();
}

void DoorkitTest::RestartDoor() {
    SerialClose();
    FreeDropFile();
    SimReset();
    LocalMode = true;
    LocalBellOff = true;
    CheckCarrier = true;
    InactivitySeconds = 300;
    WarningSeconds = 120;
    for (int i = 0; i < 3; ++i) ColorSequences[i] = DefaultSequences[i];
    ColorLeadChar = '~';
    CallState = CallStateRecord{};
    CallState.NodeNumber.Assign(TextView("1"));

    SimSetIdleTicks(1);
    ConsoleStart();
    SetDirectVideo(true);
    SerialInit();
    AnsiReset();
    ConsoleInit();
    SetIdleHook(NoIdle);
    SetSysopKeyHook(NoSysopKey);
}

void DoorkitTest::TearDown() {
    SerialClose();
    FreeDropFile();
    SetIdleHook(NoIdle);
    SetSysopKeyHook(NoSysopKey);
    SimTest::TearDown();
}

void DoorkitTest::OpenRemote(uint8_t port) {
    SimSetCarrier(port, true);
    ASSERT_TRUE(SerialOpen(port, 38400));
    LocalMode = false;
}

void WriteHostFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

std::string ReadHostFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

void MakeHostDirs(const std::string& path) {
    std::string partial;
    std::stringstream parts(path);
    std::string part;
    if (!path.empty() && path[0] == '/') partial = "/";
    while (std::getline(parts, part, '/')) {
        if (part.empty()) continue;
        partial += part + "/";
        mkdir(partial.c_str(), 0755);
    }
}

std::string DropFileText(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& line : lines) text += line + "\r\n";
    return text;
}

std::string ScreenRowTrimmed(uint8_t row) {
    std::string text = SimScreenRow(row);
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}
