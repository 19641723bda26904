// doorkit_bench.cpp — what the door console costs: CPU time of an idle key wait, SendString per byte.
#include <benchmark/benchmark.h>

#include <chrono>

#include "ansiscreen/ansiscreen.h"
#include "console/console.h"
#include "doorkit/doorconsole.h"
#include "platform/host/testbench/testbench.h"

namespace {

using Clock = std::chrono::steady_clock;
Clock::time_point KeyDeadline;
bool KeyTyped;
uint64_t WaitPasses;

// The sysop "presses a key" once the wall-clock wait is over; until then every pass of GetKey
// runs as it would for a door nobody types at.
void TypeKeyAtDeadline() {
    ++WaitPasses;
    if (!KeyTyped && Clock::now() >= KeyDeadline) {
        SimTypeKeys("x");
        KeyTyped = true;
    }
}

void StartConsole() {
    SimReset();
    ConsoleStart();
    AnsiReset();
    ConsoleInit();
    LocalMode = true;
}

// A GetKey wait of range(0) seconds with no key, on the host clock: WaitForInterrupt sleeps until the
// next tick or input, so the CPU time should be a small fraction of the wall time. The 10 s wait
// gives the figure; the 1 s one is the smoke run's.
void BM_GetKeyIdleWait(benchmark::State& state) {
    for (auto _ : state) {
        StartConsole();
        SimSetIdleTicks(0);
        WaitPasses = 0;
        KeyTyped = false;
        KeyDeadline = Clock::now() + std::chrono::seconds(state.range(0));
        SetIdleHook(TypeKeyAtDeadline);
        benchmark::DoNotOptimize(GetKey());
        SetIdleHook([] {});
    }
    state.counters["passes"] = static_cast<double>(WaitPasses);
    state.counters["wait_s"] = static_cast<double>(state.range(0));
}
BENCHMARK(BM_GetKeyIdleWait)->Arg(1)->Arg(10)->Iterations(1)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);

// SendString in local mode: every byte through SendChar into the local ANSI screen. A line of
// wall text with its colour codes, as the door sends them.
void BM_SendStringLocal(benchmark::State& state) {
    StartConsole();
    const char* line =
        "~1Sysop         ~2The wall is open again, say something nice!~3  \r\n"
        "~2Anonymous!    ~1\xb0\xb1\xb2 graffiti in CP437 blocks \xdb\xdb\xdb and some words~3\r\n";
    TextView text(line);
    for (auto _ : state) SendString(text);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * text.length);
    state.counters["ns_per_byte"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * text.length,
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_SendStringLocal);

}  // namespace
