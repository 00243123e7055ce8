// The workbench frame: one engine report shown on the UI thread (offscreen), with every
// colour's programs (28 rows) in the step grid. The engine hands each report over and
// waits for it; the repaint follows once the hand-over has returned.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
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

// A frame with every colour's programs and a blue calculation reporting its third program.
struct TReportingFrame {
    QTemporaryDir Dir;
    TEngineOwner<TLumoCalibThread> Engine = CreateEngine<TLumoCalibThread>(true);
    TfrmAbgleich Frame;

    TReportingFrame() {
        InitGlobalSettings(Dir.filePath(QStringLiteral("benchSettings.xml")));
        Engine->GetK720Comm()->SetConfiguration(capRBLeds | capORLeds | capGreenLeds);
        Frame.SetEngine(Engine.get());
        Frame.initColorList();
        Frame.BuildProcessList();
        TProcess& blue = Engine->myProcessEntry(kBlueCalc);
        blue.status = csActive;
        blue.step = kBlueCalc;
        blue.data.step = kFirstBackground + 2;
        blue.data.msg = QStringLiteral("Tested step# 19 ");
        Frame.show();
    }
};

// What the engine's hand-over waits for.
void BM_ProcessCallback(benchmark::State& state) {
    TReportingFrame bench;
    for (auto _ : state)
        bench.Frame.ProcessCallback(kBlueCalc);
}
BENCHMARK(BM_ProcessCallback)->Unit(benchmark::kMicrosecond);

// The same with the repaint it asks for, which the UI thread does after the hand-over.
void BM_ProcessCallbackAndPaint(benchmark::State& state) {
    TReportingFrame bench;
    for (auto _ : state) {
        bench.Frame.ProcessCallback(kBlueCalc);
        QCoreApplication::processEvents();
    }
}
BENCHMARK(BM_ProcessCallbackAndPaint)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    return lumocal::bench::RunUiBenchmarks(argc, argv);
}
