// ansiscreen_bench.cpp — the local ANSI screen beside libvterm and a bare cell loop, on the same bytes.
//
// Consumers of each stream in the same run: AnsiWriteBlock (in pieces of 255 bytes, the most
// a SendString hands it), AnsiWrite byte by byte (the path the block entry replaces), libvterm
// with its screen layer (the terminal most programs build on, fed in one block, 8-bit mode so
// CP437 bytes are plain characters) and a loop that only stores character and attribute into
// text memory (the ceiling any interpreter can reach). The second anchor, @xterm/headless,
// runs under node on the same stream files (bench/xterm, bench/run).
//
// Streams: "art" and "plain" (1 MiB each, as before), "bbsart" (shaped like real .ANS files:
// SGR-dense, runs of about 3 bytes, cursor-forward skips, full screens with ESC[row;colH
// menus), and any file named with --stream FILE or --stream NAME=FILE (bench/run passes the
// door's own wall screen so). Options of our own, before Google Benchmark's:
//   --stream [NAME=]FILE   add a stream
//   --dump-streams DIR     write every stream to DIR/NAME.ans and exit
//   --describe             print each stream's shape (sequences per KiB, text runs) and exit
// The BM_Once_* cases process their stream exactly once, for callgrind's instruction counts
// (the receive handler's count comes from the serial stress test, which runs it a million times).
#include <benchmark/benchmark.h>

#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

extern "C" {
#include <vterm.h>
}

#include "ansiscreen/ansiscreen.h"
#include "console/console.h"
#include "doorkit/doorconsole.h"
#include "platform/host/testbench/testbench.h"

namespace {

constexpr size_t StreamBytes = 1 << 20;
constexpr uint32_t Seed = 0x1BADB002;
constexpr size_t PieceBytes = 255;  // a SendString's text is a short string

struct Random {  // xorshift32: the same bytes on every machine
    uint32_t state;
    uint32_t Below(uint32_t n) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state % n;
    }
};
// The first art stream: random SGR 0, 1, 5, 30-37, 40-47; CP437 shades 176-178 and blocks
// 219-223; CR LF; cursor moves; save and restore of the cursor.
std::string ArtStream() {
    static const uint8_t blocks[] = {176, 177, 178, 219, 220, 221, 222, 223};
    Random r{Seed};
    std::string s;
    s.reserve(StreamBytes + 64);
    while (s.size() < StreamBytes) {
        switch (r.Below(16)) {
            case 0: s += "\x1b[0m"; break;
            case 1: s += "\x1b[1;3" + std::to_string(r.Below(8)) + "m"; break;
            case 2: s += "\x1b[5;4" + std::to_string(r.Below(8)) + "m"; break;
            case 3: s += "\x1b[3" + std::to_string(r.Below(8)) + ";4" + std::to_string(r.Below(8)) + "m"; break;
            case 4: s += "\r\n"; break;
            case 5: s += "\x1b[" + std::to_string(1 + r.Below(5)) + "ABCD"[r.Below(4)]; break;
            case 6: s += "\x1b[" + std::to_string(1 + r.Below(25)) + ";" + std::to_string(1 + r.Below(80)) + "H"; break;
            case 7: s += r.Below(2) ? "\x1b[s" : "\x1b[u"; break;
            default:
                for (uint32_t n = 2 + r.Below(10); n > 0; --n) s += static_cast<char>(blocks[r.Below(sizeof blocks)]);
        }
    }
    s.resize(StreamBytes);
    return s;
}

// Prose in rows of at most 72 characters, CR LF.
std::string PlainStream() {
    Random r{Seed};
    std::string s;
    s.reserve(StreamBytes + 64);
    int column = 0;
    while (s.size() < StreamBytes) {
        int word = 1 + static_cast<int>(r.Below(9));
        if (column + word + 1 > 72) {
            s += "\r\n";
            column = 0;
        }
        for (int i = 0; i < word; ++i) s += static_cast<char>('a' + r.Below(26));
        s += ' ';
        column += word + 1;
    }
    s.resize(StreamBytes);
    return s;
}


// Shaped like real BBS art files: full 80x24 screens drawn row by row, a colour change before
// nearly every run of 1 to 5 CP437 shades and blocks (about 3 bytes), cursor-forward moves
// over the gaps, rows ended with CR LF, and after each picture a menu placed with ESC[row;colH.
std::string BbsArtStream() {
    static const uint8_t blocks[] = {176, 177, 178, 219, 219, 220, 223, 221, 222, 254};
    Random r{Seed ^ 0x0A45};
    std::string s;
    s.reserve(StreamBytes + 4096);
    auto colour = [&r]() -> std::string {
        const std::string f = std::to_string(30 + r.Below(8)), b = std::to_string(40 + r.Below(8));
        const uint32_t k = r.Below(20);  // short forms most: a colour alone, or bright and a colour
        if (k < 10) return "\x1b[" + f + "m";
        if (k < 14) return "\x1b[1;" + f + "m";
        if (k < 17) return "\x1b[" + b + "m";
        if (k < 19) return "\x1b[" + f + ";" + b + "m";
        return "\x1b[0;" + f + ";" + b + "m";
    };
    while (s.size() < StreamBytes) {
        s += "\x1b[0m\x1b[2J";
        for (int row = 1; row <= 23; ++row) {
            int column = 1;
            while (column < 80) {
                if (r.Below(8) == 0 && column < 72) {  // a gap in the picture
                    const int skip = 1 + static_cast<int>(r.Below(6));
                    s += "\x1b[" + std::to_string(skip) + "C";
                    column += skip;
                    continue;
                }
                if (r.Below(20) < 19) s += colour();
                int run = 1 + static_cast<int>(r.Below(5));
                if (column + run > 80) run = 80 - column;
                for (int i = 0; i < run; ++i) s += static_cast<char>(blocks[r.Below(sizeof blocks)]);
                column += run;
            }
            s += "\r\n";
        }
        static const char* const items[] = {"Message Areas", "File Areas", "Doors", "Bulletins", "Who's Online", "Goodbye"};
        for (int i = 0; i < 6; ++i) {
            s += "\x1b[" + std::to_string(8 + 2 * i) + ";" + std::to_string(20 + 30 * (i % 2)) + "H";
            s += "\x1b[1;37;44m[\x1b[33m" + std::string(1, static_cast<char>('A' + i)) + "\x1b[37m]\x1b[0;36m " + items[i];
        }
        s += "\x1b[24;1H\x1b[0;1;32mYour choice: \x1b[0m";
    }
    s.resize(StreamBytes);
    return s;
}

struct Stream {
    std::string name, bytes;
};
std::vector<Stream>& Streams() {
    static std::vector<Stream> streams = {{"art", ArtStream()}, {"plain", PlainStream()}, {"bbsart", BbsArtStream()}};
    return streams;
}
const std::string& Named(const char* name) {
    for (const Stream& s : Streams())
        if (s.name == name) return s.bytes;
    static const std::string none;
    return none;
}
const std::string& Art() { return Named("art"); }
const std::string& Plain() { return Named("plain"); }

void Bytes(benchmark::State& state, size_t n) {
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(n));
}

void StartScreen() {
    SimReset();
    ConsoleStart();
    AnsiReset();
}

void AnsiBlock(benchmark::State& state, const std::string& in) {
    StartScreen();
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(in.data());
    for (auto _ : state) {
        for (size_t at = 0; at < in.size(); at += PieceBytes)
            AnsiWriteBlock(bytes + at, static_cast<uint16_t>(in.size() - at < PieceBytes ? in.size() - at : PieceBytes));
        benchmark::ClobberMemory();
    }
    Bytes(state, in.size());
}

void AnsiScreen(benchmark::State& state, const std::string& in) {
    StartScreen();
    for (auto _ : state) {
        for (unsigned char ch : in) AnsiWrite(ch);
        benchmark::ClobberMemory();
    }
    Bytes(state, in.size());
}

void Vterm(benchmark::State& state, const std::string& in) {
    VTerm* vt = vterm_new(25, 80);
    vterm_set_utf8(vt, 0);
    VTermScreen* screen = vterm_obtain_screen(vt);
    vterm_screen_reset(screen, 1);
    for (auto _ : state) {
        vterm_input_write(vt, in.data(), in.size());
        benchmark::ClobberMemory();
    }
    vterm_free(vt);
    Bytes(state, in.size());
}

// The ceiling: every byte stored as a cell with an attribute, cursor advanced and wrapped.
void CellLoop(benchmark::State& state, const std::string& in) {
    SimReset();
    uint8_t* cells = SimMemory() + 0xB8000;
    for (auto _ : state) {
        uint16_t at = 0;
        for (unsigned char ch : in) {
            cells[at] = ch;
            cells[at + 1] = 0x07;
            at = static_cast<uint16_t>(at + 2 == 80 * 25 * 2 ? 0 : at + 2);
        }
        benchmark::ClobberMemory();
    }
    Bytes(state, in.size());
}

void RegisterStreams() {
    for (const Stream& s : Streams()) {
        const std::string* bytes = &s.bytes;
        benchmark::RegisterBenchmark(("BM_" + s.name + "_AnsiBlock").c_str(), [bytes](benchmark::State& st) { AnsiBlock(st, *bytes); })->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("BM_" + s.name + "_AnsiByte").c_str(), [bytes](benchmark::State& st) { AnsiScreen(st, *bytes); })->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("BM_" + s.name + "_Vterm").c_str(), [bytes](benchmark::State& st) { Vterm(st, *bytes); })->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("BM_" + s.name + "_CellLoop").c_str(), [bytes](benchmark::State& st) { CellLoop(st, *bytes); })->Unit(benchmark::kMillisecond);
    }
}

// What a stream is made of, so that its shape can be checked against what it claims to be.
void Describe() {
    printf("%-10s %9s %9s %9s %9s %9s %s\n", "stream", "bytes", "seq/KiB", "SGR/KiB", "run bytes", "CR LF/KiB", "finals");
    for (const Stream& st : Streams()) {
        const std::string& s = st.bytes;
        size_t sequences = 0, sgr = 0, runs = 0, runBytes = 0, lines = 0;
        std::map<char, size_t> finals;
        bool inRun = false;
        for (size_t i = 0; i < s.size(); ++i) {
            const uint8_t ch = static_cast<uint8_t>(s[i]);
            if (ch == 27 && i + 1 < s.size() && s[i + 1] == '[') {
                size_t j = i + 2;
                while (j < s.size() && ((s[j] >= '0' && s[j] <= '9') || s[j] == ';')) ++j;
                if (j < s.size()) {
                    ++sequences;
                    ++finals[s[j]];
                    if (s[j] == 'm') ++sgr;
                }
                i = j;
                inRun = false;
            } else if (ch < 0x20) {
                if (ch == 10) ++lines;
                inRun = false;
            } else {
                if (!inRun) ++runs;
                inRun = true;
                ++runBytes;
            }
        }
        const double kib = s.size() / 1024.0;
        std::ostringstream shares;
        for (const auto& f : finals)
            if (100.0 * f.second / sequences >= 1) shares << f.first << " " << static_cast<int>(100.0 * f.second / sequences + 0.5) << "% ";
        printf("%-10s %9zu %9.1f %9.1f %9.1f %9.1f %s\n", st.name.c_str(), s.size(), sequences / kib, sgr / kib,
               runs ? static_cast<double>(runBytes) / runs : 0.0, lines / kib, shares.str().c_str());
    }
}

// ---- One pass each, for instruction counts ----------------------------------------------------

void BM_Once_AnsiWriteArt(benchmark::State& s) { AnsiScreen(s, Art()); }
void BM_Once_AnsiWritePlain(benchmark::State& s) { AnsiScreen(s, Plain()); }
void BM_Once_AnsiBlockArt(benchmark::State& s) { AnsiBlock(s, Art()); }
void BM_Once_AnsiBlockPlain(benchmark::State& s) { AnsiBlock(s, Plain()); }
BENCHMARK(BM_Once_AnsiWriteArt)->Iterations(1);
BENCHMARK(BM_Once_AnsiWritePlain)->Iterations(1);
BENCHMARK(BM_Once_AnsiBlockArt)->Iterations(1);
BENCHMARK(BM_Once_AnsiBlockPlain)->Iterations(1);

// SendString in local mode on the plain stream, one 255-byte piece at a time.
void BM_Once_SendStringLocal(benchmark::State& state) {
    SimReset();
    ConsoleStart();
    AnsiReset();
    ConsoleInit();
    LocalMode = true;
    const std::string& in = Plain();
    for (auto _ : state) {
        for (size_t at = 0; at + 255 <= in.size(); at += 255)
            SendString(TextView(reinterpret_cast<const uint8_t*>(in.data() + at), 255));
    }
    Bytes(state, in.size() / 255 * 255);
}
BENCHMARK(BM_Once_SendStringLocal)->Iterations(1);

}  // namespace

// Our own options first (see the top of the file); Google Benchmark gets the rest.
int main(int argc, char** argv) {
    std::vector<char*> rest = {argv[0]};
    std::string dumpTo;
    bool describe = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if ((arg == "--stream" || arg == "--dump-streams") && i + 1 >= argc) {
            fprintf(stderr, "%s needs an argument\n", arg.c_str());
            return 2;
        }
        if (arg == "--stream") {
            std::string given = argv[++i], name, file = given;
            const size_t eq = given.find('=');
            if (eq != std::string::npos) {
                name = given.substr(0, eq);
                file = given.substr(eq + 1);
            } else {
                const size_t slash = file.find_last_of('/');
                name = file.substr(slash == std::string::npos ? 0 : slash + 1);
                name = name.substr(0, name.find('.'));
            }
            std::ifstream in(file, std::ios::binary);
            std::stringstream bytes;
            bytes << in.rdbuf();
            if (!in || bytes.str().empty()) {
                fprintf(stderr, "--stream: cannot read %s (or it is empty)\n", file.c_str());
                return 2;
            }
            Streams().push_back({name, bytes.str()});
        } else if (arg == "--dump-streams") {
            dumpTo = argv[++i];
        } else if (arg == "--describe") {
            describe = true;
        } else {
            rest.push_back(argv[i]);
        }
    }
    if (describe) {
        Describe();
        return 0;
    }
    if (!dumpTo.empty()) {
        for (const Stream& s : Streams()) {
            std::ofstream out(dumpTo + "/" + s.name + ".ans", std::ios::binary);
            out << s.bytes;
            if (!out) {
                fprintf(stderr, "--dump-streams: cannot write into %s\n", dumpTo.c_str());
                return 2;
            }
        }
        return 0;
    }
    RegisterStreams();
    int count = static_cast<int>(rest.size());
    benchmark::Initialize(&count, rest.data());
    if (benchmark::ReportUnrecognizedArguments(count, rest.data())) return 2;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
