#include <signal.h>

#include <cstdio>
#include <functional>
#include <memory>

#include <QApplication>
#include <QFile>
#include <QMessageBox>
#include <QTimer>
#include <QToolButton>

#include "AbgleichboxDll.h"
#include "ConsoleMemo.h"
#include "DbScript.h"
#include "Log.h"
#include "PortRegistry.h"
#include "ProgramSignals.h"
#include "SignalPipe.h"
#include "Simulation.h"
#include "StationOptions.h"
#include "XmlSettings.h"
#include "fmAbgleich.h"
#include "fmMain.h"

using namespace lumocal;

namespace {

// Pictures are taken at a fixed size, an offscreen screen being smaller than the
// window: the workbench at its designed size above the console, and the menu bar.
constexpr QSize kScreenshotSize{1280, 1110};
constexpr int kSettleLimitMs = 5000;

void PrepareHeadless(int argc, char** argv)
{
    bool noDisplay = false;
    if (!WantsHeadless(argc, argv, &noDisplay))
        return;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    if (noDisplay)
        std::fputs("lumocal: no display (neither DISPLAY nor WAYLAND_DISPLAY is set), running headless\n", stderr);
}

// What a stop signal's end tells the caller: a run-once station that was stopped did
// not finish its run.
int gStopExitCode = 0; // UI thread only

// SIGTERM and SIGINT end the run as closing the window does.
void QuitOnStopSignals()
{
    for (const auto& [number, name] : {std::pair{SIGTERM, "SIGTERM"}, std::pair{SIGINT, "SIGINT"}}) {
        const bool watched = OnSignal(number, [name] {
            LogNotice(QString::fromLatin1(name) + QStringLiteral(" received, quitting"));
            QApplication::exit(gStopExitCode);
        });
        if (!watched)
            LogErrorFmt("%s not watched", name);
    }
}

// A text for the operator of a station nobody sees.
void PrintForOperator(const QString& text)
{
    std::fprintf(stderr, "lumocal: %s\n", qPrintable(text));
}

// COM names resolve in dir; the simulated box library, loaded into this process, finds
// its instrument there too.
void UsePortDir(const QString& dir)
{
    TPortRegistry::SetPortDir(dir.toStdString());
    qputenv("LUMOCAL_PORT_DIR", QFile::encodeName(dir));
}

// The calibration box's texts for the operator: a box on the UI thread, or standard
// error when no one sees the window.
void ShowBoxMessages(bool headless)
{
    TAbgleichBoxDLL::SetOnMessage([headless](const QString& text) {
        if (headless) {
            PrintForOperator(text);
            return;
        }
        QMetaObject::invokeMethod(qApp, [text] {
            QMessageBox::warning(nullptr, QApplication::applicationDisplayName(), text);
        });
    });
}

// Nobody sees a box of a headless station: its texts go to standard error and its
// questions are answered Cancel.
TSaveDialogs StderrDialogs()
{
    return {PrintForOperator, [](const QString& text) {
                PrintForOperator(text + QStringLiteral(" (answered Cancel)"));
                return false;
            }};
}

bool SaveScreenshot(TfrmMain& window, const QString& file)
{
    const bool saved = window.grab().save(file, "PNG");
    if (!saved)
        std::fprintf(stderr, "lumocal: cannot write the screenshot %s\n", qPrintable(file));
    return saved;
}

// The "Finished" report comes while the engine is still handing it over; once it has
// let go of the results the workbench offers Save again, as the operator then sees it.
// Should that not come, the station goes on after kSettleLimitMs all the same.
void WhenSaveOffered(TfrmAbgleich& frame, const std::function<void()>& then)
{
    auto* save = frame.findChild<QAction*>(QStringLiteral("actSave"));
    auto done = std::make_shared<bool>(false);
    const auto once = [done, then] {
        if (!*done) {
            *done = true;
            then();
        }
    };
    QObject::connect(save, &QAction::changed, save, [save, once] {
        if (save->isEnabled())
            once();
    });
    QTimer::singleShot(kSettleLimitMs, save, once);
    if (save->isEnabled())
        once();
}

// After the start-up, the operator's Start: one run of the process list; the station
// ends with it (after the picture, when one is asked for).
void RunOnceWhenConnected(TfrmMain& window, const QString& screenshot)
{
    QObject::connect(&window, &TfrmMain::connectionFinished, &window, [&window](bool ok) {
        auto* start = window.FrameAbgleich()->findChild<QToolButton*>(QStringLiteral("btnStart"));
        if (!ok || !start->isEnabled()) {
            std::fputs("lumocal: nothing to run: the start-up failed or no process is enabled\n", stderr);
            QApplication::exit(1);
            return;
        }
        start->click();
    });
    QObject::connect(window.FrameAbgleich(), &TfrmAbgleich::runFinished, &window, [&window, screenshot](bool ok) {
        WhenSaveOffered(*window.FrameAbgleich(), [&window, screenshot, ok] {
            const bool saved = screenshot.isEmpty() || SaveScreenshot(window, screenshot);
            QApplication::exit(ok && saved ? 0 : 1);
        });
    });
}

void ExitWhenConnected(TfrmMain& window, const QString& screenshot)
{
    QObject::connect(&window, &TfrmMain::connectionFinished, &window, [&window, screenshot](bool ok) {
        if (!ok)
            std::fputs("lumocal: the connection start-up failed; see the log\n", stderr);
        if (!screenshot.isEmpty())
            ok = SaveScreenshot(window, screenshot); // the picture shows a failed start-up too
        QApplication::exit(ok ? 0 : 1);
    });
}

// The window's end resets and closes the stimulator.
int RunWindow(const TStationOptions& options, bool headless)
{
    TfrmMain window;
    if (options.Simulate)
        window.SetReferenceFactors(TSimulation::ReferenceFactors());
    if (headless)
        window.SetDialogs(StderrDialogs());
    if (options.RunOnce) {
        gStopExitCode = 1;
        RunOnceWhenConnected(window, options.Screenshot);
    }
    else if (options.ExitAfterConnect || !options.Screenshot.isEmpty())
        ExitWhenConnected(window, options.Screenshot);
    if (!options.Screenshot.isEmpty()) {
        window.resize(kScreenshotSize);
        window.show();
    } else {
        window.showMaximized();
    }
    return QApplication::exec();
}

} // namespace

int main(int argc, char** argv)
{
    InitSignalsAndLog();
    PrepareHeadless(argc, argv);
    QApplication app(argc, argv);
    InstallLogReload();
    QuitOnStopSignals();
    QApplication::setApplicationName(QStringLiteral("lumocal"));
    QApplication::setApplicationVersion(QStringLiteral(LUMOCAL_VERSION));

    int exitCode = -1;
    const TStationOptions options = ParseStationOptions(QApplication::arguments(), &exitCode);
    if (exitCode >= 0)
        return exitCode;

    TSimulation simulation;
    if (options.Simulate) {
        QString error;
        if (!simulation.Start(&error)) {
            std::fprintf(stderr, "lumocal: cannot start the simulated instruments: %s\n", qPrintable(error));
            return 1;
        }
        UsePortDir(simulation.PortDir());
        if (!UseDemoDatabase(simulation.PortDir(), &error))
            std::fprintf(stderr, "lumocal: cannot create the demo database: %s\n", qPrintable(error));
        qputenv("LUMOCAL_BOX_LIB", QFile::encodeName(simulation.BoxLibrary()));
    } else if (!options.PortDir.isEmpty()) {
        UsePortDir(options.PortDir);
    }
    const bool headless = qEnvironmentVariable("QT_QPA_PLATFORM") == QLatin1String("offscreen");
    TConsoleMemo::SetEchoToStdout(headless);
    ShowBoxMessages(headless);

    InitGlobalSettings(options.SettingsFile);
    QApplication::setApplicationDisplayName(QStringLiteral("JX LumoCalibration "));
    const int result = RunWindow(options, headless);
    SaveGlobalSettings();
    return result; // the simulator stops with `simulation`; "jx.log finished" follows at exit
}
