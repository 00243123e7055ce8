// The workbench frame: one engine report shown on the UI thread (offscreen), with 50
// rows in the step grid (every colour's 28 programs and 22 more before them, so the
// row search walks them all). The engine hands each report over and waits for it; the
// repaint follows once the hand-over has returned.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QTableWidget>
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
constexpr int kStepRows = 50;
constexpr int kFirstStepRow = 2;

// Rows of programs no report names, ahead of the frame's own.
void AddFillerStepRows(QTableWidget& grid) {
    const int filler = kStepRows - (grid.rowCount() - kFirstStepRow);
    for (int i = 0; i < filler; ++i) {
        grid.insertRow(kFirstStepRow);
        grid.setItem(kFirstStepRow, 1, new QTableWidgetItem(QString::number(1000 + i)));
        grid.setItem(kFirstStepRow, 3, new QTableWidgetItem(QStringLiteral("W")));
    }
}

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
        AddFillerStepRows(*Frame.findChild<QTableWidget*>(QStringLiteral("grdTLProg")));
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
