// bbs_support.cpp — a BBS node on the simulated PC for the tests: the door's world, the wall
// file and DOOR.SYS.
#include "tests/support/bbs_support.h"

#include <iconv.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <stdexcept>
#include <vector>

#include "platform/host/testbench/testbench.h"

// Turns wall lines and drop files into the bytes the tests put on disk, reads the wall back, and
// sets up the simulated machine the door runs on. A WallLine passes through RecordBytes and
// WallFileBytes into BOPSLATE.DAT, and ReadWall cuts that file back into WallLines for comparison.
// WhenScreenShows parks one action in file-wide variables, and the key source it registers runs
// that action from inside the program's wait for a key. DoorTest repeats PrepareNode after the
// SimReset in NextCase, so the cases of a table start from the same settings.
std::ostream& operator<<(std::ostream& out, const WallLine& line) {
    return out << "{\"" << line.text << "\", \"" << line.shown << "\", \"" << line.author << "\"}";
}

// The same converter as the build machine's iconv program, for a test program that has no
// converter modules of its own (linked statically for another machine, run under qemu-user):
// the upper half, 80h to FFh, converted at once and cut into its 128 characters.
static std::string UpperHalfByTheIconvProgram(uint8_t byte) {
    // Kept for the whole process, so the external program runs once however many characters are
    // converted.
    static std::vector<std::string> glyphs;
    if (glyphs.empty()) {
        char path[] = "/tmp/cp437-XXXXXX";
        int fd = mkstemp(path);
        if (fd < 0) throw std::runtime_error("no temporary file for iconv");
        for (int b = 0x80; b <= 0xFF; ++b) {
            char c = static_cast<char>(b);
            if (write(fd, &c, 1) != 1) throw std::runtime_error("write");
        }
        close(fd);
        std::string command = std::string("iconv -f IBM437 -t UTF-8 ") + path;
        FILE* pipe = popen(command.c_str(), "r");
        std::string utf8;
        for (int c; pipe && (c = fgetc(pipe)) != EOF;) utf8 += static_cast<char>(c);
        if (pipe) pclose(pipe);
        unlink(path);
        for (size_t at = 0; at < utf8.size();) {
            uint8_t lead = static_cast<uint8_t>(utf8[at]);
            // The lead byte tells how long the character is: 8Fh becomes C3h 85h, and C3h is below
            // E0h, so two bytes are cut off as one entry.
            size_t length = lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;  // each is beyond ASCII
            glyphs.push_back(utf8.substr(at, length));
            at += length;
        }
        if (glyphs.size() != 128) throw std::runtime_error("iconv has no IBM437");
    }
    // Takes bytes from 80h up only: 8Fh reads entry 15, and a lower byte would index before the
    // table.
    return glyphs[byte - 0x80];
}

// Asks the C library first and falls back on the iconv program when the library cannot open
// IBM437. Both ways copy bytes below 80h unchanged and convert the upper half one character at a
// time.
std::string Cp437AsUtf8(const std::string& cp437) {
    iconv_t converter = iconv_open("UTF-8", "IBM437");
    if (converter == reinterpret_cast<iconv_t>(-1)) {
        std::string utf8;
        for (char c : cp437) utf8 += static_cast<uint8_t>(c) < 0x80 ? std::string(1, c) : UpperHalfByTheIconvProgram(static_cast<uint8_t>(c));
        return utf8;
    }
    std::string utf8;
    for (char c : cp437) {
        if (static_cast<uint8_t>(c) < 0x80) {
            utf8 += c;
            continue;
        }
        char in[1] = {c}, out[8];
        char *from = in, *to = out;
        size_t inLeft = 1, outLeft = sizeof out;
        if (iconv(converter, &from, &inLeft, &to, &outLeft) == static_cast<size_t>(-1)) throw std::runtime_error("iconv");
        // iconv has moved `to` past what it wrote, so the distance from `out` is the length of
        // this one character.
        utf8.append(out, static_cast<size_t>(to - out));
    }
    iconv_close(converter);
    return utf8;
}

// A short string as the wall stores it: a length byte, the text, then zeros up to the capacity.
// "ab" with capacity 15 gives 2, 'a', 'b' and 13 zeros, 16 bytes in all; a longer text is cut to
// the capacity.
static std::string Field(const std::string& text, size_t capacity) {
    std::string field(1 + capacity, '\0');
    size_t n = text.size() < capacity ? text.size() : capacity;
    field[0] = static_cast<char>(n);
    field.replace(1, n, text.substr(0, n));
    return field;
}

std::string RecordBytes(const WallLine& line) {
    // The fields take 60, 16 and 41 bytes, together the 117 of WallRecordSize. ReadWall relies on
    // the same capacities and on the offsets 0, 60 and 76 that follow from them.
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

// Byte 8Fh is the code-page-437 "A" with a ring; the zeros in "K0000LER" are digits.
const std::vector<WallLine> SeedWall = {
    {"Welcome to this wall!", "QUORViN", "QUORViN"},
    {"Looks kinda cool!", "Plimber", "Plimber"},
    {"Yep, sure does! K0000LER THAN P\x8F" "VEN!? ;)", "gL4ZuR!", "gL4ZuR!"},
    {"A-doggi-dog!", "Wempel!", "Wempel!"},
};

void PutWall(const std::vector<WallLine>& lines) { WriteHostFile("BOPSLATE.DAT", WallFileBytes(lines)); }

std::string ReadWallBytes() { return ReadHostFile("BOPSLATE.DAT"); }

void AppendToWall(const WallLine& line) {
    std::ofstream out("BOPSLATE.DAT", std::ios::binary | std::ios::app);
    out << RecordBytes(line);
}

namespace {
std::string awaitedText;
std::function<void()> pendingAct;
uint16_t keyAfterAct = 0;

bool ScreenHas(const std::string& text) {
    for (uint8_t row = 1; row <= 25; ++row)
        if (SimScreenRow(row).find(text) != std::string::npos) return true;
    return false;
}

// The simulator's key source. It reports no key until the awaited text stands on one of the 25
// rows, then runs the action once and hands over the chosen key.
bool ActWhenShown(uint16_t* key, bool* breakKey) {
    *breakKey = false;
    if (!pendingAct || !ScreenHas(awaitedText)) return false;
    auto act = pendingAct;
    // Cleared before the action runs, so a key poll made from within the action cannot start it a
    // second time; the local copy keeps the function alive meanwhile.
    pendingAct = nullptr;
    act();
    *key = keyAfterAct;
    return keyAfterAct != 0;
}

int NoKeyHandle() {
    static int never = -1;  // a pipe nobody writes: the BIOS's wait for a key sleeps on it
    if (never < 0) {
        int ends[2];
        // The write end stays open for the life of the process, because closing it would make the
        // read end report a hang-up and wake the wait.
        if (pipe(ends) == 0) never = ends[0];
    }
    return never;
}
}  // namespace

// There is room for one pending action only: a second call replaces the text, action and key of
// the first.
void WhenScreenShows(const std::string& text, const std::function<void()>& act, uint16_t key) {
    awaitedText = text;
    pendingAct = act;
    keyAfterAct = key;
    SimSetKeySource(ActWhenShown, NoKeyHandle);
}

static std::string FieldText(const std::string& record, size_t offset, size_t capacity) {
    // The length byte is read as unsigned, so a damaged 255 is cut to the capacity instead of
    // turning negative; in the text field it gives 59 characters.
    size_t n = static_cast<uint8_t>(record[offset]);
    if (n > capacity) n = capacity;
    return record.substr(offset + 1, n);
}

std::vector<WallLine> ReadWall() {
    std::string bytes = ReadWallBytes();
    std::vector<WallLine> lines;
    // Stops before a torn record: 451 bytes hold three records of 117, and the 100 bytes left over
    // are ignored.
    for (size_t at = 0; at + WallRecordSize <= bytes.size(); at += WallRecordSize) {
        std::string record = bytes.substr(at, WallRecordSize);
        lines.push_back({FieldText(record, 0, 59), FieldText(record, 60, 15), FieldText(record, 76, 40)});
    }
    return lines;
}

std::vector<std::string> DoorSysLines(const std::string& port, const std::string& rate, const std::string& name,
                                      const std::string& minutes, const std::string& colors) {
    std::vector<std::string> lines;
    for (int i = 1; i <= 52; ++i) lines.push_back("field " + std::to_string(i));
    lines[0] = port;
    lines[4] = rate;
    lines[9] = name;
    lines[18] = minutes;
    lines[40] = colors;
    return lines;
}

std::string DropFileText(const std::vector<std::string>& lines, const std::string& end) {
    std::string text;
    for (const auto& line : lines) text += line + end;
    return text;
}

std::string WithDropLine(const std::string& text, int line, const std::string& value) {
    size_t at = 0;
    for (int n = 1; n < line; ++n) at = text.find("\r\n", at) + 2;
    return text.substr(0, at) + value + text.substr(text.find("\r\n", at));
}

void DoorTest::SetUp() {
    SimTest::SetUp();
    PrepareNode();
}

// The machine is reset first, then the files of the last case go, and PrepareNode comes last
// because the reset calls for its settings again. Results of the removals are ignored, as a case
// need not have left each of these files.
void DoorTest::NextCase() {
    SimReset();
    unlink("BOPSLATE.DAT");
    unlink("BOPSLATE.INI");
    unlink("BOPSLATE.NEW");   // a store's new wall that a kill left
    rmdir("BOPSLATE.LCK");    // the lock directory and its guard
    rmdir("BOPSLATE.LKT");
    PrepareNode();
}

void DoorTest::PrepareNode() {
    SimMapDrive('C', TempFolder());
    SimSetEnvironment("vORTaLiX", "c:\\bbs");
    SimSetArguments({"/N1"});
    SimSetTimeOfDay(12, 0);
    SimSetIdleTicks(1);
    MakeHostDirs("bbs/node1");
}

void DoorTest::PutDoorSys(const std::string& port, const std::string& name, const std::string& minutes,
                          const std::string& colors) {
    PutDoorSysLines(DoorSysLines(port, "38400", name, minutes, colors));
}

void DoorTest::PutDoorSysLines(const std::vector<std::string>& lines, int node) {
    std::string dir = "bbs/node" + std::to_string(node);
    MakeHostDirs(dir);
    WriteHostFile(dir + "/door.sys", DropFileText(lines));
}

std::string DoorTest::DoorSysNow(int node) { return ReadHostFile("bbs/node" + std::to_string(node) + "/door.sys"); }

void DoorTest::Caller(std::vector<SimCallerStep> steps) {
    // Carrier is raised before the script is handed over, so the caller is already on the line
    // when its steps begin.
    SimSetCarrier(1, true);
    SimScriptCaller(1, std::move(steps));
}
