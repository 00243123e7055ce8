/*
 * Shared helpers for the benchmark executables: a CPU clock read in seconds, and a main that runs
 * every registered benchmark under an offscreen QApplication.
 */
#include "BenchSupport.h"

#include <QApplication>
#include <benchmark/benchmark.h>

namespace lumocal::bench {

double CpuSeconds(clockid_t clock)
{
    timespec ts{};
    clock_gettime(clock, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

int RunUiBenchmarks(int argc, char** argv)
{
    // QApplication picks its platform when constructed, so this must come first.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

} // namespace lumocal::bench
