// What a log call costs: one whose debug source is disabled (must format
// nothing) and one whose line is built and sent, from one thread and from four.
#include <benchmark/benchmark.h>

#include <QTemporaryDir>

#include "Log.h"
#include "SyslogReceiver.h"

namespace {

const QString kText = QStringLiteral("K720 answer received in 12 ms: OK");

void DisabledSourceDebug(benchmark::State& state)
{
    for (auto _ : state)
        lumocal::LogSource(lumocal::DEB_ERR, kText); // DEB_ERR is off by default
}
BENCHMARK(DisabledSourceDebug)->Threads(1)->Threads(4);

void SentLine(benchmark::State& state)
{
    for (auto _ : state)
        lumocal::LogSource(lumocal::DEB_DEV0, kText);
}
BENCHMARK(SentLine)->Threads(1)->Threads(4)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    // A collector that never reads: the kernel drops what does not fit, as it
    // would for a busy collector, and the sender's cost stays the same.
    const lumocal::test::TSyslogReceiver sink;
    sink.ExportPort();
    // No logs.xml: the default selection, whatever this workstation has configured.
    const QTemporaryDir noConfig;
    qputenv("NEVA", noConfig.path().toLocal8Bit());
    lumocal::InitLog();

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
