// The engine thread: how soon a start from idle reaches the first operation, and
// what an idle engine costs. The engine is the tests' scripted engine.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <vector>

#include <benchmark/benchmark.h>

#include "BenchSupport.h"
#include "Delay.h"
#include "ScriptEngine.h"

using namespace lumocal;
using lumocal::bench::CpuSeconds;
using lumocal::test::TScriptEngine;
using Clock = std::chrono::steady_clock;

namespace {

constexpr unsigned kWaitMs = 10000;
// Long enough for a halted engine to be back in its idle wait.
constexpr unsigned kSettleMs = 100;

// An idle engine with one entry whose operation notes when it was entered.
struct Bench {
    TEngineOwner<TScriptEngine> Engine = CreateEngine<TScriptEngine>(false);
    std::atomic<Clock::rep> Entered{0};
    std::atomic<int> Halts{0};
    TWakeWait Wake;

    Bench()
    {
        Engine->init();
        TProcess entry;
        entry.procType = ptLProg;
        entry.status = csEnabled;
        entry.process = Engine->Operation(3, [this](TScriptEngine&, TColorList) {
            Entered = Clock::now().time_since_epoch().count();
            Wake.Notify();
            return true;
        });
        Engine->ProcessAdd(entry);
        Engine->Setcallback([this](int32_t step) {
            if (step == 2) {
                ++Halts;
                Wake.Notify();
            }
        });
    }

    // Starts a run as the workbench does; the time until the operation was entered.
    double StartToEntered()
    {
        Entered = 0;
        Engine->SetProcessEnable(3);
        const Clock::time_point start = Clock::now();
        Engine->SetmyProcessID(0);
        Engine->ResumeProcessList();
        Wake.WaitUntil([this] { return Entered.load() != 0; }, kWaitMs);
        return std::chrono::duration<double>(Clock::time_point(Clock::duration(Entered.load())) - start).count();
    }

    void WaitIdle(int halts)
    {
        Wake.WaitUntil([&] { return Halts.load() >= halts; }, kWaitMs);
        Delay(kSettleMs);
    }
};

void BM_StartToFirstOperation(benchmark::State& state)
{
    Bench bench;
    std::vector<double> millis;
    for (auto _ : state) {
        bench.WaitIdle(static_cast<int>(millis.size()));
        const double seconds = bench.StartToEntered();
        state.SetIterationTime(seconds);
        millis.push_back(seconds * 1e3);
    }
    std::sort(millis.begin(), millis.end());
    state.counters["median_ms"] = millis[millis.size() / 2];
    state.counters["max_ms"] = millis.back();
}
BENCHMARK(BM_StartToFirstOperation)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(50);

// Process CPU while the engine idles after a run (wait notices every 5 s included).
void BM_IdleEngineCpu(benchmark::State& state)
{
    Bench bench;
    bench.StartToEntered();
    bench.WaitIdle(1);
    const unsigned idleMs = static_cast<unsigned>(state.range(0));
    for (auto _ : state) {
        const double cpuStart = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
        Delay(idleMs);
        const double cpu = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - cpuStart;
        state.counters["cpu_percent_of_a_core"] = cpu * 100.0 / (idleMs / 1000.0);
    }
}
BENCHMARK(BM_IdleEngineCpu)->Arg(30000)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char** argv) { return lumocal::bench::RunUiBenchmarks(argc, argv); }
