// One radiometer reading over a pseudo-terminal against the simulated ILT5000:
// the meter's GetMeasuredValue in the current type, as the engine asks for it.
// Reports wall time per reading and CPU time per reading, with the simulator paced like
// the line and measuring for its sample time (instant:0) and answering at once (instant:1).
#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>
#include <vector>

#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include "BenchSupport.h"

#include "ILT5000.h"
#include "PortRegistry.h"
#include "SimBench.h"
#include "SimRadiometer.h"
#include "XmlSettings.h"

using namespace lumocal;
using lumocal::bench::CpuSeconds;

namespace {

struct Bench {
    QTemporaryDir Dir;
    sim::TSimBench Sim{Dir.path()};
    std::shared_ptr<TILT5000> Meter;

    explicit Bench(bool instant)
    {
        Sim.AddRadiometer().SetInstantAnswers(instant);
        TPortRegistry::SetPortDir(Dir.path().toStdString());
        InitGlobalSettings(Dir.filePath(QStringLiteral("benchSettings.xml")));
        Meter = MakeLightmeter<TILT5000>(500);
        Meter->SetComPort(QStringLiteral("COM8"));
        Meter->MeasureCurrent();
    }
};

void BM_MeasuredValue(benchmark::State& state)
{
    Bench bench(state.range(0) != 0);
    std::vector<double> millis;
    const double uiCpuStart = CpuSeconds(CLOCK_THREAD_CPUTIME_ID);
    const double processCpuStart = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        if (std::isnan(bench.Meter->GetMeasuredValue()))
            state.SkipWithError("no reading");
        millis.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count());
    }
    const auto readings = static_cast<double>(millis.size());
    const double uiCpu = CpuSeconds(CLOCK_THREAD_CPUTIME_ID) - uiCpuStart;
    const double processCpu = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - processCpuStart;
    std::sort(millis.begin(), millis.end());
    state.counters["median_ms"] = millis[millis.size() / 2];
    state.counters["max_ms"] = millis.back();
    // The station's side: the calling thread, which also receives the answer.
    state.counters["ui_cpu_ms_per_reading"] = uiCpu * 1e3 / readings;
    // Station and simulated instrument together.
    state.counters["process_cpu_ms_per_reading"] = processCpu * 1e3 / readings;
}
BENCHMARK(BM_MeasuredValue)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(100)
    ->ArgName("instant")
    ->Arg(0)
    ->Arg(1);

} // namespace

int main(int argc, char** argv) { return lumocal::bench::RunUiBenchmarks(argc, argv); }
