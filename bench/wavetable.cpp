#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

#include <sys/resource.h>

#include "dsp/WaveTables.h"
#include "engine/Torvane.h"
#include "support/TemporaryDataHome.h"

// Building one slot of the instrument's table: 128 levels of 4096 samples.
static void BM_CreateSaw(benchmark::State& state)
{
    VectorMipOscWaveDef def;
    def.CreateSaw(0, 4096);
    for (auto _ : state)
    {
        def.CreateSaw(0, 4096);
        benchmark::DoNotOptimize(def.levels[127][0]);
    }
}
BENCHMARK(BM_CreateSaw)->Unit(benchmark::kMillisecond);

// A custom cycle, as a patch load rebuilds it.
static void BM_CreateWithSamples(benchmark::State& state)
{
    VectorMipOscWaveDef def;
    def.CreateSilence(0, 4096);
    std::vector<float> cycle(4096);
    for (size_t i = 0; i < cycle.size(); ++i)
        cycle[i] = float(std::tanh(3.0 * std::sin(6.283185307179586 * double(i) / 4096.0)));
    for (auto _ : state)
    {
        def.CreateWithSamples(1, cycle.data(), -1);
        benchmark::DoNotOptimize(def.levels[127][1]);
    }
}
BENCHMARK(BM_CreateWithSamples)->Unit(benchmark::kMillisecond);

// The minor page faults the calling thread took so far.
static long MinorFaults()
{
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_minflt;
}

// A standard-shape pick in the waveform browser (layer 0's slot 1 a sine, then silence again, in
// turn: each pick builds) beside six threads of the process that spin, as other instances' and
// the host's threads may: a page fault that replaces a mapping (a copy on write) flushes the TLB
// of every CPU that runs one of them. "faults": the minor page faults of one pick. Five runs of
// 20 picks; the max row is the worst run.
static void BM_StandardShapeBesideBusyThreads(benchmark::State& state)
{
    TemporaryDataHome home("torvane-bench-wavetable-");
    Torvane t(nullptr);
    std::atomic<bool> spinning{true};
    std::vector<std::thread> busy;
    for (int i = 0; i < 6; ++i)
        busy.emplace_back(
            [&]
            {
                while (spinning.load(std::memory_order_relaxed))
                {
                }
            });
    long faults = 0;
    int round = 0;
    for (auto _ : state)
    {
        long const before = MinorFaults();
        t.LoadStandardWaveform(0, 1, round++ % 2 == 0 ? 2 : 3);
        faults += MinorFaults() - before;
    }
    spinning.store(false);
    for (std::thread& b : busy)
        b.join();
    state.counters["faults"] = benchmark::Counter(double(faults), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_StandardShapeBesideBusyThreads)
    ->Iterations(20)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->ComputeStatistics("max",
                        [](std::vector<double> const& v) { return *std::max_element(v.begin(), v.end()); })
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
