// What a log call costs: one whose debug source is disabled (must format
// nothing) and one whose line is built and sent, from one thread and from four;
// and a flooding link's line, filtered out or held back by the rate limit.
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

const QString kLink = QStringLiteral("COM8");

// The way a link logs each received line: its text is built only when admitted.
void LinkLine(lumocal::TDebSrc source)
{
    if (lumocal::AdmitLinkLine(kLink, source, lumocal::jxsdebug))
        lumocal::LogSource(source, kText);
}

void FilteredLinkLine(benchmark::State& state)
{
    for (auto _ : state)
        LinkLine(lumocal::DEB_ERR);
}
BENCHMARK(FilteredLinkLine)->Threads(1)->Threads(4);

// Past the first 200 lines of each 5 s, every line is held back: this is the
// cost per suppressed line.
void SuppressedLinkLine(benchmark::State& state)
{
    for (auto _ : state)
        LinkLine(lumocal::DEB_DEV0);
}
BENCHMARK(SuppressedLinkLine)->Threads(1)->Threads(4)->UseRealTime();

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
