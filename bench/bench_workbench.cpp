// The workbench frame: one engine report shown on the UI thread, with every colour's
// programs in the step grid. The engine hands each report over and waits for it.
#include <benchmark/benchmark.h>

#include <QTemporaryDir>

#include "BenchSupport.h"
#include "K720CommUnit.h"
#include "K722Capabilities.h"
#include "XmlSettings.h"
#include "fmAbgleich.h"

using namespace lumocal;

namespace {

constexpr uint16_t kBlueCalc = 6; // colour list R, K, O, B, W, G
constexpr int32_t kFirstBackground = 17;

void BM_ProcessCallback(benchmark::State& state)
{
    QTemporaryDir dir;
    InitGlobalSettings(dir.filePath(QStringLiteral("benchSettings.xml")));
    auto engine = CreateEngine<TLumoCalibThread>(true);
    engine->GetK720Comm()->SetConfiguration(capRBLeds | capORLeds | capGreenLeds);
    TfrmAbgleich frame;
    frame.SetEngine(engine.get());
    frame.initColorList();
    frame.BuildProcessList();
    TProcess& blue = engine->myProcessEntry(kBlueCalc);
    blue.status = csActive;
    blue.step = kBlueCalc;
    blue.data.step = kFirstBackground + 2;
    blue.data.msg = QStringLiteral("Tested step# 19 ");
    for (auto _ : state)
        frame.ProcessCallback(kBlueCalc);
}
BENCHMARK(BM_ProcessCallback)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) { return lumocal::bench::RunUiBenchmarks(argc, argv); }
