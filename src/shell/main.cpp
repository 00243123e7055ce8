#include <signal.h>

#include <cstdio>

#include <QApplication>
#include <QFile>
#include <QMessageBox>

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
#include "fmMain.h"

using namespace lumocal;

namespace {

void PrepareHeadless(int argc, char** argv)
{
    bool noDisplay = false;
    if (!WantsHeadless(argc, argv, &noDisplay))
        return;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    if (noDisplay)
        std::fputs("lumocal: no display (neither DISPLAY nor WAYLAND_DISPLAY is set), running headless\n", stderr);
}

// SIGTERM and SIGINT end the run as closing the window does.
void QuitOnStopSignals()
{
    for (const auto& [number, name] : {std::pair{SIGTERM, "SIGTERM"}, std::pair{SIGINT, "SIGINT"}}) {
        const bool watched = OnSignal(number, [name] {
            LogNotice(QString::fromLatin1(name) + QStringLiteral(" received, quitting"));
            QApplication::quit();
        });
        if (!watched)
            LogErrorFmt("%s not watched", name);
    }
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
            std::fprintf(stderr, "lumocal: %s\n", qPrintable(text));
            return;
        }
        QMetaObject::invokeMethod(qApp, [text] {
            QMessageBox::warning(nullptr, QApplication::applicationDisplayName(), text);
        });
    });
}

// The picture is taken at a fixed size: an offscreen screen is smaller than the console.
void ScreenshotWhenConnected(QApplication& app, TfrmMain& window, const QString& file)
{
    window.resize(1280, 820);
    QObject::connect(&window, &TfrmMain::connectionFinished, &app, [&window, file] {
        const bool saved = window.grab().save(file, "PNG");
        if (!saved)
            std::fprintf(stderr, "lumocal: cannot write the screenshot %s\n", qPrintable(file));
        QApplication::exit(saved ? 0 : 1);
    });
    window.show();
}

// The window's end resets and closes the stimulator.
int RunWindow(QApplication& app, const TStationOptions& options)
{
    TfrmMain window;
    if (!options.Screenshot.isEmpty()) {
        ScreenshotWhenConnected(app, window, options.Screenshot);
        return QApplication::exec();
    }
    if (options.ExitAfterConnect)
        QObject::connect(&window, &TfrmMain::connectionFinished, &app, [](bool ok) {
            if (!ok)
                std::fputs("lumocal: the connection start-up failed; see the log\n", stderr);
            QApplication::exit(ok ? 0 : 1);
        });
    window.showMaximized();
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
    const int result = RunWindow(app, options);
    SaveGlobalSettings();
    return result; // the simulator stops with `simulation`; "jx.log finished" follows at exit
}
