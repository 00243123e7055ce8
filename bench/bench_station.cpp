// A whole six-colour calibration run through the station's main window (offscreen),
// against lumocal-sim in a child process as --simulate runs it: wall time against the
// run's floor, and the station's CPU. Run from a Release tree: bench/bench_station
#include <sys/resource.h>

#include <chrono>
#include <cstdio>

#include <QApplication>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>

#include "DbScript.h"
#include "K720Typedefs.h"
#include "LumoAbgleich.h"
#include "PortRegistry.h"
#include "RunFloor.h"
#include "Simulation.h"
#include "XmlSettings.h"
#include "fmAbgleich.h"
#include "fmMain.h"

using namespace lumocal;

namespace {

constexpr int kRunLimitMs = 30 * 60 * 1000;

double CpuMs()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto ms = [](const timeval& t) { return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_usec) / 1e3; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

// Waits in the event loop until the signal comes or the limit passes; true when it came.
template <class Sender, class Signal> bool WaitForSignal(Sender* sender, Signal signal, int limitMs)
{
    QEventLoop loop;
    bool came = false;
    QObject::connect(sender, signal, &loop, [&] {
        came = true;
        loop.quit();
    });
    QTimer::singleShot(limitMs, &loop, &QEventLoop::quit);
    loop.exec();
    return came;
}

// Programs measured in the run: each program of a calibrated colour once per pass.
int MeasuredPrograms(const TLumoCalibThread& engine)
{
    int programs = 0;
    for (const TK722FktTest& entry : engine.FktTestResults())
        for (const TK722FktTestColor& colour : entry.color)
            programs += colour.state == ssTested || colour.state == ssNotTol ? 2 : 0;
    return programs;
}

int CalibrationProcesses(const TLumoCalibThread& engine)
{
    int processes = 0;
    for (const TProcess& p : engine.myProcess())
        processes += p.procType == ptLProg || p.procType == ptTLProg ? 1 : 0;
    return processes;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir;
    InitGlobalSettings(dir.filePath(QStringLiteral("benchSettings.xml")));
    TSimulation simulation;
    QString error;
    if (!simulation.Start(&error) || !UseDemoDatabase(simulation.PortDir(), &error)) {
        std::fprintf(stderr, "bench_station: %s\n", qPrintable(error));
        return 1;
    }
    TPortRegistry::SetPortDir(simulation.PortDir().toStdString());
    qputenv("LUMOCAL_PORT_DIR", QFile::encodeName(simulation.PortDir()));
    qputenv("LUMOCAL_BOX_LIB", QFile::encodeName(TSimulation::BoxLibrary()));

    TfrmMain window;
    window.SetReferenceFactors(TSimulation::ReferenceFactors());
    window.resize(1280, 1110);
    window.show();
    if (!WaitForSignal(&window, &TfrmMain::connectionFinished, 120000) || window.Engine() == nullptr) {
        std::fprintf(stderr, "bench_station: the start-up did not end\n");
        return 1;
    }
    auto* start = window.FrameAbgleich()->findChild<QToolButton*>(QStringLiteral("btnStart"));
    const double cpuBefore = CpuMs();
    const auto started = std::chrono::steady_clock::now();
    start->click();
    const bool ended = WaitForSignal(window.FrameAbgleich(), &TfrmAbgleich::runFinished, kRunLimitMs);
    const double wallMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
    const double cpuMs = CpuMs() - cpuBefore;
    if (!ended) {
        std::fprintf(stderr, "bench_station: the run did not end\n");
        return 1;
    }
    const TLumoCalibThread& engine = *window.Engine();
    const int programs = MeasuredPrograms(engine);
    const int processes = CalibrationProcesses(engine);
    const double floorMs = bench::RunFloorMs(programs, processes);
    std::printf("%d programs measured, %d processes\n", programs, processes);
    std::printf("floor %.0f ms, wall %.0f ms, ratio %.4f\n", floorMs, wallMs, wallMs / floorMs);
    std::printf("station CPU %.0f ms = %.2f %% of wall (all threads, offscreen painting included)\n", cpuMs,
                100 * cpuMs / wallMs);
    return 0;
}
