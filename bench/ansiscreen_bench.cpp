// ansiscreen_bench.cpp — how fast the local ANSI screen takes BBS output and plain text.
//
// Each pass feeds 1 MiB through AnsiWrite, byte by byte, as the door console does. The input
// is made once from a fixed seed, so every run measures the same bytes.
#include <benchmark/benchmark.h>

#include <stdint.h>

#include <string>

#include "ansiscreen/ansiscreen.h"
#include "console/console.h"
#include "platform/host/sim.h"

namespace {

constexpr size_t InputBytes = 1 << 20;
constexpr uint32_t Seed = 0x2545F491;

struct Random {  // xorshift32: small, fixed, the same on every machine
    uint32_t state;
    uint32_t Next() {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    }
    uint32_t Below(uint32_t n) { return Next() % n; }
};

// Screens of BBS art: a clear, then rows of colour changes, CP437 shading and blocks, short
// cursor moves and now and then a placed cursor, each row ended with CR LF.
std::string MakeAnsiArt() {
    static const uint8_t blocks[] = {0xB0, 0xB1, 0xB2, 0xDB, 0xDC, 0xDD, 0xDE, 0xDF, 0xC4, 0xCD, 0xBA, 0xFE};
    Random random{Seed};
    std::string out;
    out.reserve(InputBytes + 256);
    int row = 0;
    while (out.size() < InputBytes) {
        if (row % 24 == 0) out += "\x1b[2J\x1b[H";
        int column = 1;
        while (column < 76) {
            switch (random.Below(6)) {
                case 0: out += "\x1b[0;1;3" + std::to_string(random.Below(8)) + "m"; break;
                case 1: out += "\x1b[3" + std::to_string(random.Below(8)) + ";4" + std::to_string(random.Below(8)) + "m"; break;
                case 2: {
                    int skip = 1 + static_cast<int>(random.Below(4));
                    out += "\x1b[" + std::to_string(skip) + "C";
                    column += skip;
                    break;
                }
                case 3:
                    if (random.Below(8) == 0) {
                        out += "\x1b[" + std::to_string(1 + row % 24) + ";" + std::to_string(column) + "H";
                        break;
                    }
                    [[fallthrough]];
                default: {
                    int run = 3 + static_cast<int>(random.Below(12));
                    for (int i = 0; i < run && column < 80; ++i, ++column)
                        out += static_cast<char>(blocks[random.Below(sizeof blocks)]);
                }
            }
        }
        out += "\x1b[0m\r\n";
        ++row;
    }
    out.resize(InputBytes);
    return out;
}

// Prose: words of letters and punctuation in rows of at most 72 characters, CR LF.
std::string MakePlainText() {
    Random random{Seed};
    std::string out;
    out.reserve(InputBytes + 128);
    int column = 0;
    while (out.size() < InputBytes) {
        int word = 1 + static_cast<int>(random.Below(9));
        if (column + word + 1 > 72) {
            out += "\r\n";
            column = 0;
        }
        for (int i = 0; i < word; ++i) out += static_cast<char>('a' + random.Below(26));
        out += random.Below(10) == 0 ? ". " : " ";
        column += word + 1;
    }
    out.resize(InputBytes);
    return out;
}

void Feed(benchmark::State& state, const std::string& input) {
    SimReset();
    ConsoleStart();
    AnsiReset();
    for (auto _ : state) {
        for (unsigned char ch : input) AnsiWrite(ch);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(input.size()));
}

void BM_AnsiWriteBbsArt(benchmark::State& state) {
    static const std::string input = MakeAnsiArt();
    Feed(state, input);
}
BENCHMARK(BM_AnsiWriteBbsArt)->Unit(benchmark::kMillisecond);

void BM_AnsiWritePlainText(benchmark::State& state) {
    static const std::string input = MakePlainText();
    Feed(state, input);
}
BENCHMARK(BM_AnsiWritePlainText)->Unit(benchmark::kMillisecond);

}  // namespace
