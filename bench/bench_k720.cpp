// Stimulator round trips over a pseudo-terminal against the simulated stimulator.
// Reports wall time per exchange and the UI thread's CPU time per exchange, with the
// simulator paced like the line (instant:0) and answering at once (instant:1).
#include <algorithm>
#include <chrono>
#include <ctime>
#include <vector>

#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include "BenchSupport.h"

#include "K720CommUnit.h"
#include "PortRegistry.h"
#include "SimBench.h"
#include "SimStimulator.h"
#include "XmlSettings.h"

using namespace lumocal;
using lumocal::bench::CpuSeconds;

namespace {

// CPU time of the calling thread only; in these benchmarks that is the UI thread, which also
// receives the answers.
double ThreadCpuSeconds() { return CpuSeconds(CLOCK_THREAD_CPUTIME_ID); }

// A simulated stimulator and the station's link to it on COM12 at 115200 baud. The port folder is
// set to the simulator's folder before the port opens, and instant turns off the simulator's line
// pacing.
struct Bench {
    QTemporaryDir Dir;
    sim::TSimBench Sim{Dir.path()};
    sim::TSimStimulator& Stim = Sim.AddStimulator();
    TK720Comm Comm;

    explicit Bench(bool instant = false)
    {
        Stim.SetInstantAnswers(instant);
        TPortRegistry::SetPortDir(Dir.path().toStdString());
        InitGlobalSettings(Dir.filePath(QStringLiteral("benchSettings.xml")));
        Comm.OpenUSBCPort(QStringLiteral("COM12"), 115200, false);
    }
};

void BM_SendAndWaitRoundTrip(benchmark::State& state)
{
    // Each exchange sends "S" with 3 as SendAndWait's second argument. With 1000 iterations the
    // median and p99 are sorted indices 500 and 990.
    Bench bench(state.range(0) != 0);
    std::vector<double> micros;
    // CPU is read once across all iterations and then divided by their count, because a single
    // exchange is too short to measure alone.
    const double cpuStart = ThreadCpuSeconds();
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        if (!bench.Comm.SendAndWait(QStringLiteral("S"), 3))
            state.SkipWithError("no answer");
        micros.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    }
    const double cpu = ThreadCpuSeconds() - cpuStart;
    std::sort(micros.begin(), micros.end());
    state.counters["median_us"] = micros[micros.size() / 2];
    state.counters["p99_us"] = micros[micros.size() * 99 / 100];
    state.counters["ui_cpu_us_per_exchange"] = cpu * 1e6 / static_cast<double>(micros.size());
}
BENCHMARK(BM_SendAndWaitRoundTrip)
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(1000)
    ->ArgName("instant")
    ->Arg(0)
    ->Arg(1);

// CPU used by the UI thread while a command waits out its 2000 ms limit.
void BM_WaitOutTimeout(benchmark::State& state)
{
    Bench bench;
    // A silent simulator never answers, so every call runs until its limit. Thread CPU divided by
    // wall time then shows how much of a core the wait uses.
    bench.Stim.SetSilent(true);
    for (auto _ : state) {
        const double cpuStart = ThreadCpuSeconds();
        const auto wallStart = std::chrono::steady_clock::now();
        bench.Comm.SendAndWait(QStringLiteral("S"), 3);
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
        state.counters["cpu_percent_of_core"] = (ThreadCpuSeconds() - cpuStart) * 100.0 / wall;
    }
}
BENCHMARK(BM_WaitOutTimeout)->Unit(benchmark::kMillisecond)->Iterations(2);

// The engine's check of every stored background value: positions 0 to 59, one by one.
void BM_ReadAllBackgroundWords(benchmark::State& state)
{
    Bench bench(state.range(0) != 0);
    // Both the UI thread's CPU and the whole process's CPU are taken. The process figure also
    // includes the simulator's threads.
    constexpr int kBackgroundWords = 60;
    for (auto _ : state) {
        const double uiCpuStart = ThreadCpuSeconds();
        const double processCpuStart = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
        // A failed read marks the error but the loop goes on, so the remaining positions are still
        // read and timed.
        for (int pos = 0; pos < kBackgroundWords; ++pos)
            if (!bench.Comm.GetFromEEPROM(pos))
                state.SkipWithError("word not read");
        state.counters["ui_cpu_ms"] = (ThreadCpuSeconds() - uiCpuStart) * 1e3;
        state.counters["process_cpu_ms"] = (CpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - processCpuStart) * 1e3;
    }
}
BENCHMARK(BM_ReadAllBackgroundWords)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20)
    ->ArgName("instant")
    ->Arg(0)
    ->Arg(1);

} // namespace

int main(int argc, char** argv) { return lumocal::bench::RunUiBenchmarks(argc, argv); }
