// The luminance meter against the simulated meter over a pseudo-terminal paced at
// 9600 baud 7E2: one stable measurement (three value queries and two 550 ms pauses at
// best), reported against that floor with the CPU it costs; and the factor block through
// the simulated D2XX library: read, then write with its read-back.
#include <algorithm>
#include <chrono>
#include <ctime>
#include <vector>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include "BenchSupport.h"

#include "LumoLightmeter.h"
#include "PortRegistry.h"
#include "SimBench.h"
#include "XmlSettings.h"
#include "ftdiwrap.h"

using namespace lumocal;
using lumocal::bench::CpuSeconds;

namespace {

// Bytes of one value answer ("V 1.0500 E+02 CD/M2" and LF): the pty hands the station's
// query on at once, the simulated meter's answer crosses at the line's rate.
constexpr int kAnswerBytes = 20;
constexpr double kByteMs = 11.0 * 1000.0 / 9600.0;
constexpr double kFloorMs = 3 * kAnswerBytes * kByteMs + 2 * 550.0;

struct Bench {
    QTemporaryDir Dir;
    sim::TSimBench Sim{Dir.path()};
    TFTDIWrapper Wrapper{QDir(QStringLiteral(LUMOCAL_BIN_DIR)).filePath(QStringLiteral("liblumocal-d2xx-sim.so"))};
    std::shared_ptr<TLumoLightmeter> Meter;

    Bench()
    {
        Sim.AddLumo();
        Sim.Light().Set({true, 'W', 100.0});
        qputenv("LUMOCAL_FTDI_BUS", QFile::encodeName(Dir.filePath(QStringLiteral("ftdi-bus.txt"))));
        TPortRegistry::SetPortDir(Dir.path().toStdString());
        InitGlobalSettings(Dir.filePath(QStringLiteral("benchSettings.xml")));
        Meter = MakeLightmeter<TLumoLightmeter>(500);
        Meter->SetFTDILibrary(&Wrapper);
        Meter->Init();
    }
};

void BM_StableMeasurement(benchmark::State& state)
{
    Bench bench;
    std::vector<double> millis;
    const double processCpuStart = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        if (bench.Meter->GetMeasuredValue() <= 0)
            state.SkipWithError("no stable reading");
        millis.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    const double cpu = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - processCpuStart;
    std::sort(millis.begin(), millis.end());
    state.counters["floor_ms"] = kFloorMs;
    state.counters["median_ms"] = millis[millis.size() / 2];
    state.counters["median_per_floor"] = millis[millis.size() / 2] / kFloorMs;
    state.counters["max_per_floor"] = millis.back() / kFloorMs;
    // Station and simulated meter together.
    state.counters["process_cpu_ms_per_measurement"] = cpu * 1e3 / static_cast<double>(millis.size());
}
BENCHMARK(BM_StableMeasurement)->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_FactorBlock(benchmark::State& state)
{
    Bench bench;
    bench.Meter->SetComPort(QString()); // the port closed: the bridge path alone
    for (auto _ : state) {
        if (bench.Meter->getFTDI(true).isEmpty() || !bench.Meter->setFTDI())
            state.SkipWithError("factor block not written");
    }
}
BENCHMARK(BM_FactorBlock)->Unit(benchmark::kMicrosecond)->Iterations(200);

} // namespace

int main(int argc, char** argv) { return lumocal::bench::RunUiBenchmarks(argc, argv); }
