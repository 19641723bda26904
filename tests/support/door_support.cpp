// door_support.cpp — test bench of the door and the sysop tools: a BBS node, wall files, screens.
#include "tests/support/door_support.h"

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "platform/host/testbench/testbench.h"
#include "tools/logo.h"

std::ostream& operator<<(std::ostream& out, const WallLine& line) {
    return out << "{\"" << line.text << "\", \"" << line.shown << "\", \"" << line.author << "\"}";
}

static std::string Field(const std::string& text, size_t capacity) {
    std::string field(1 + capacity, '\0');
    size_t n = text.size() < capacity ? text.size() : capacity;
    field[0] = static_cast<char>(n);
    field.replace(1, n, text.substr(0, n));
    return field;
}

std::string RecordBytes(const WallLine& line) {
    return Field(line.text, 59) + Field(line.shown, 15) + Field(line.author, 40);
}

std::string WallFileBytes(const std::vector<WallLine>& lines) {
    std::string bytes;
    for (const auto& line : lines) bytes += RecordBytes(line);
    return bytes;
}

std::vector<WallLine> NumberedWall(int n) {
    std::vector<WallLine> lines;
    for (int i = 1; i <= n; ++i) {
        std::string who = "caller " + std::to_string(i);
        lines.push_back({"line " + std::to_string(i), who, who});
    }
    return lines;
}

std::string FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

void PutFileBytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

void MakeReadOnly(const std::string& path) { chmod(path.c_str(), 0444); }

void PutWall(const std::vector<WallLine>& lines) { PutFileBytes("BOPSLATE.DAT", WallFileBytes(lines)); }

std::string ReadWallBytes() { return FileBytes("BOPSLATE.DAT"); }

static std::string FieldText(const std::string& record, size_t offset, size_t capacity) {
    size_t n = static_cast<uint8_t>(record[offset]);
    if (n > capacity) n = capacity;
    return record.substr(offset + 1, n);
}

std::vector<WallLine> ReadWall() {
    std::string bytes = ReadWallBytes();
    std::vector<WallLine> lines;
    for (size_t at = 0; at + 117 <= bytes.size(); at += 117) {
        std::string record = bytes.substr(at, 117);
        lines.push_back({FieldText(record, 0, 59), FieldText(record, 60, 15), FieldText(record, 76, 40)});
    }
    return lines;
}

ScreenPicture::ScreenPicture(uint8_t blankAttribute) {
    for (auto& row : chars) row.assign(80, ' ');
    for (auto& row : attrs) row.assign(80, static_cast<char>(blankAttribute));
}

ScreenPicture& ScreenPicture::Put(int column, int row, const std::string& text, uint8_t attribute) {
    for (size_t i = 0; i < text.size() && column - 1 + i < 80; ++i) {
        chars[row - 1][column - 1 + i] = text[i];
        attrs[row - 1][column - 1 + i] = static_cast<char>(attribute);
    }
    return *this;
}

ScreenPicture ScreenPicture::FromMachine() {
    ScreenPicture screen;
    for (int row = 1; row <= 25; ++row)
        for (int column = 1; column <= 80; ++column) {
            screen.chars[row - 1][column - 1] = static_cast<char>(SimCellChar(column, row));
            screen.attrs[row - 1][column - 1] = static_cast<char>(SimCellAttr(column, row));
        }
    return screen;
}

static std::string AttrText(const std::string& attrs) {
    static const char hex[] = "0123456789ABCDEF";
    std::string text;
    for (char a : attrs) {
        text += hex[(static_cast<uint8_t>(a) >> 4) & 15];
        text += hex[static_cast<uint8_t>(a) & 15];
    }
    return text;
}

::testing::AssertionResult ScreensEqual(const ScreenPicture& expected, const ScreenPicture& actual) {
    std::ostringstream diff;
    bool same = true;
    for (int r = 0; r < 25; ++r) {
        if (expected.chars[r] == actual.chars[r] && expected.attrs[r] == actual.attrs[r]) continue;
        same = false;
        diff << "row " << (r + 1) << ":\n  expected [" << expected.chars[r] << "]\n  actual   [" << actual.chars[r]
             << "]\n";
        if (expected.attrs[r] != actual.attrs[r])
            diff << "  expected attrs " << AttrText(expected.attrs[r]) << "\n  actual   attrs "
                 << AttrText(actual.attrs[r]) << "\n";
    }
    if (same) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << diff.str();
}

void DoorTest::SetUp() {
    SimTest::SetUp();
    Prepare();
}

void DoorTest::NextCase() {
    SimReset();
    unlink("BOPSLATE.DAT");
    unlink("BOPSLATE.INI");
    Prepare();
}

void DoorTest::Prepare() {
    char cwd[4096];
    SimMapDrive('C', getcwd(cwd, sizeof cwd) ? cwd : ".");
    SimSetEnvironment("vORTaLiX", "c:\\bbs");
    SimSetArguments({"/N1"});
    SimSetTimeOfDay(12, 0);
    SimSetIdleTicks(1);
    mkdir("bbs", 0755);
    mkdir("bbs/node1", 0755);
}

void DoorTest::PutDoorSys(const std::string& port, const std::string& name, const std::string& minutes,
                          const std::string& colors) {
    std::vector<std::string> lines;
    for (int i = 1; i <= 52; ++i) lines.push_back("field " + std::to_string(i));
    lines[0] = port;
    lines[4] = "38400";
    lines[9] = name;
    lines[18] = minutes;
    lines[40] = colors;
    std::string text;
    for (const auto& line : lines) text += line + "\r\n";
    PutFileBytes("bbs/node1/door.sys", text);
}

std::string DoorTest::DoorSysNow() { return FileBytes("bbs/node1/door.sys"); }

void DoorTest::Caller(std::vector<SimCallerStep> steps) {
    SimSetCarrier(1, true);
    SimScriptCaller(1, std::move(steps));
}

ScreenPicture ToolPicture(const std::string& title) {
    ScreenPicture p;
    for (int row = 0; row < LogoRows; ++row)
        for (int column = 0; column < LogoColumns; ++column) {
            p.chars[row][column] = static_cast<char>(LogoScreen[(row * LogoColumns + column) * 2]);
            p.attrs[row][column] = static_cast<char>(LogoScreen[(row * LogoColumns + column) * 2 + 1]);
        }
    return p.Put(30, 2, title, 0x0F);
}
