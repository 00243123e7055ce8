// The IL1700 against the simulated IL1700 streaming at 1200 baud over a pseudo-terminal:
// - BM_StreamedReading: the UI thread's CPU per received reading line (the link's
//   reception and evaluation, byte by byte as the line delivers it);
// - BM_AveragedValue: GetAveragedValue's wall time against its three intervals.
#include <chrono>
#include <ctime>

#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include "BenchSupport.h"

#include "IL1700.h"
#include "PortRegistry.h"
#include "SimBench.h"
#include "SimIL1700.h"
#include "XmlSettings.h"

using namespace lumocal;
using lumocal::bench::CpuSeconds;

namespace {

struct Bench {
    QTemporaryDir Dir;
    sim::TSimBench Sim{Dir.path()};
    std::shared_ptr<TIL1700> Meter;

    explicit Bench(int interval)
    {
        // Readings back to back: a line takes 100 ms on the wire.
        sim::TIL1700Model model = sim::TIL1700Model::Default();
        model.PeriodMs = 100;
        Sim.AddIL1700(QStringLiteral("COM16"), model);
        TPortRegistry::SetPortDir(Dir.path().toStdString());
        InitGlobalSettings(Dir.filePath(QStringLiteral("benchSettings.xml")));
        Meter = MakeLightmeter<TIL1700>(interval, Dir.filePath(QStringLiteral("no-box.so")));
        Meter->Init();
    }
};

void BM_StreamedReading(benchmark::State& state)
{
    Bench bench(1000);
    TIL1700USBCPort& link = bench.Meter->Link();
    if (!link.WaitForLine(link.LineCount(), 5000))
        state.SkipWithError("no reading");
    const uint64_t firstLine = link.LineCount();
    const double uiCpuStart = CpuSeconds(CLOCK_THREAD_CPUTIME_ID);
    // One wait for ten lines, so the wait's own set-up hardly counts.
    for (auto _ : state) {
        if (!link.WaitForLine(link.LineCount() + 9, 5000))
            state.SkipWithError("no reading");
    }
    const auto lines = static_cast<double>(link.LineCount() - firstLine);
    state.counters["ui_cpu_us_per_line"] = (CpuSeconds(CLOCK_THREAD_CPUTIME_ID) - uiCpuStart) * 1e6 / lines;
}
BENCHMARK(BM_StreamedReading)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_AveragedValue(benchmark::State& state)
{
    const int interval = static_cast<int>(state.range(0));
    Bench bench(interval);
    double worst = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(bench.Meter->GetAveragedValue());
        const double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        worst = std::max(worst, ms);
    }
    state.counters["worst_ms"] = worst;
    state.counters["worst_per_three_intervals"] = worst / (3.0 * interval);
}
BENCHMARK(BM_AveragedValue)->Unit(benchmark::kMillisecond)->Iterations(5)->Arg(1000)->Arg(100);

} // namespace

int main(int argc, char** argv) { return lumocal::bench::RunUiBenchmarks(argc, argv); }
