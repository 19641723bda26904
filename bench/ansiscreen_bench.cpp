// ansiscreen_bench.cpp — the local ANSI screen beside libvterm and a bare cell loop, on the same bytes.
//
// Three consumers of one 1 MiB stream in the same run: AnsiWrite (byte by byte, as the door
// console feeds it), libvterm with its screen layer (the terminal most programs build on, fed
// in one block, 8-bit mode so CP437 bytes are plain characters) and a loop that only stores
// character and attribute into text memory (the ceiling any interpreter can reach). The
// BM_Once_* cases process their stream exactly once, for callgrind's instruction counts (the
// receive handler's count comes from the serial stress test, which runs it a million times).
#include <benchmark/benchmark.h>

#include <stdint.h>

#include <string>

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

struct Random {  // xorshift32: the same bytes on every machine
    uint32_t state;
    uint32_t Below(uint32_t n) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state % n;
    }
};

// BBS art: random SGR 0, 1, 5, 30-37, 40-47; CP437 shades 176-178 and blocks 219-223; CR LF;
// cursor moves; save and restore of the cursor.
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

const std::string& Art() {
    static const std::string s = ArtStream();
    return s;
}
const std::string& Plain() {
    static const std::string s = PlainStream();
    return s;
}

void Bytes(benchmark::State& state, size_t n) {
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(n));
}

void AnsiScreen(benchmark::State& state, const std::string& in) {
    SimReset();
    ConsoleStart();
    AnsiReset();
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

void BM_Art_AnsiScreen(benchmark::State& s) { AnsiScreen(s, Art()); }
void BM_Art_Vterm(benchmark::State& s) { Vterm(s, Art()); }
void BM_Art_CellLoop(benchmark::State& s) { CellLoop(s, Art()); }
void BM_Plain_AnsiScreen(benchmark::State& s) { AnsiScreen(s, Plain()); }
void BM_Plain_Vterm(benchmark::State& s) { Vterm(s, Plain()); }
void BM_Plain_CellLoop(benchmark::State& s) { CellLoop(s, Plain()); }
BENCHMARK(BM_Art_AnsiScreen)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Art_Vterm)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Art_CellLoop)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Plain_AnsiScreen)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Plain_Vterm)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Plain_CellLoop)->Unit(benchmark::kMillisecond);

// ---- One pass each, for instruction counts ----------------------------------------------------

void BM_Once_AnsiWriteArt(benchmark::State& s) { AnsiScreen(s, Art()); }
void BM_Once_AnsiWritePlain(benchmark::State& s) { AnsiScreen(s, Plain()); }
BENCHMARK(BM_Once_AnsiWriteArt)->Iterations(1);
BENCHMARK(BM_Once_AnsiWritePlain)->Iterations(1);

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
