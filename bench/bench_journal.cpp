// What the run journal costs the thread that reports a program: one program's record
// committed into journal.sqlite (in a temporary folder on the build's disk), with a
// journal that already holds many runs.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QTemporaryDir>

#include "RunJournal.h"

namespace {

lumocal::TProgramReport Report(int step)
{
    return {3, lumocal::clW, step, 100, 99.5, 110.2, 109.9, 0.9029, -0.5, lumocal::ssAdjusted, 6480};
}

void ProgramRecord(benchmark::State& state)
{
    QTemporaryDir dir;
    lumocal::TRunJournal journal(dir.path());
    for (int run = 0; run < state.range(0); ++run) // runs already in the journal
        journal.BeginRun({});
    const QString run = journal.BeginRun({});
    int step = 0;
    for (auto _ : state)
        if (!journal.AddProgram(run, Report(++step)))
            state.SkipWithError("not recorded");
}
BENCHMARK(ProgramRecord)->Arg(0)->Arg(10000)->Unit(benchmark::kMicrosecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
