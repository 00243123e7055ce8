// The device console's own cost: showing one reading in a meter box (three formatted
// fields), and refilling an intensity box from the light-program table when the
// operator picks a colour. The station shows a reading per meter every 500 ms.
#include <QComboBox>
#include <QTemporaryDir>
#include <QTest>
#include <benchmark/benchmark.h>

#include "Action.h"
#include "BenchSupport.h"
#include "GanzfeldTestPanel.h"
#include "ILT5000.h"
#include "ILT5000Box.h"
#include "K720CommUnit.h"
#include "LumoAbgleich.h"
#include "PortRegistry.h"
#include "SimBench.h"
#include "SimStimulator.h"
#include "XmlSettings.h"

using namespace lumocal;

namespace {

struct Bench {
    QTemporaryDir Dir;
    sim::TSimBench Sim{Dir.path()};
    TK720Comm Comm;
    TEngineOwner<TLumoCalibThread> Engine = CreateEngine<TLumoCalibThread>(true);
    TGanzfeldTestPanel Panel{nullptr};

    Bench()
    {
        TPortRegistry::SetPortDir(Dir.path().toStdString());
        InitGlobalSettings(Dir.filePath(QStringLiteral("benchSettings.xml")));
        Sim.AddStimulator();
        Comm.OpenK720();
        Engine->SetK720Comm(&Comm);
        Panel.SetStimulator(&Comm);
        Panel.SetEngine(Engine.get());
        Panel.LightListAction()->Execute();
    }
};

void BM_MeterBoxReading(benchmark::State& state)
{
    QTemporaryDir dir;
    InitGlobalSettings(dir.filePath(QStringLiteral("benchSettings.xml")));
    TGanzfeldTestPanel panel(nullptr);
    TILT5000Box box(nullptr);
    box.SetColorSource([&panel] { return panel.ChosenColor(); });
    auto meter = MakeLightmeter<TILT5000>(500);
    box.SetMeter(meter);
    QTest::keyClick(panel.findChild<QComboBox*>(QStringLiteral("cbbMCol")), Qt::Key_Down);
    double value = 1.2345e-3;
    for (auto _ : state) {
        box.ILTNewValue(value);
        value *= 1.0001;
    }
}
BENCHMARK(BM_MeterBoxReading)->Unit(benchmark::kMicrosecond);

void BM_IntensityListFill(benchmark::State& state)
{
    Bench bench;
    auto* colors = bench.Panel.findChild<QComboBox*>(QStringLiteral("cbbManCol"));
    const auto* intensities = bench.Panel.findChild<QComboBox*>(QStringLiteral("cbbManInt"));
    bool white = false;
    for (auto _ : state) {
        white = !white; // a choice of the same colour again changes nothing
        QTest::keyClick(colors, white ? Qt::Key_Home : Qt::Key_Down); // "W", "G"
        if (intensities->count() == 0)
            state.SkipWithError("no intensities listed");
    }
}
BENCHMARK(BM_IntensityListFill)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) { return lumocal::bench::RunUiBenchmarks(argc, argv); }
