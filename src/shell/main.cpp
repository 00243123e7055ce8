#include <cstdio>

#include <QApplication>

#include "ConsoleMemo.h"
#include "Log.h"
#include "PortRegistry.h"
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

} // namespace

int main(int argc, char** argv)
{
    InitLog();
    PrepareHeadless(argc, argv);
    QApplication app(argc, argv);
    InstallLogReload();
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
        TPortRegistry::SetPortDir(simulation.PortDir().toStdString());
    } else if (!options.PortDir.isEmpty()) {
        TPortRegistry::SetPortDir(options.PortDir.toStdString());
    }
    TConsoleMemo::SetEchoToStdout(qEnvironmentVariable("QT_QPA_PLATFORM") == QLatin1String("offscreen"));

    InitGlobalSettings(options.SettingsFile);
    QApplication::setApplicationDisplayName(QStringLiteral("JX LumoCalibration "));
    TfrmMain window;
    if (options.ExitAfterConnect)
        QObject::connect(&window, &TfrmMain::connectionFinished, &app, [](bool ok) {
            if (!ok)
                std::fputs("lumocal: the connection start-up failed; see the log\n", stderr);
            QApplication::exit(ok ? 0 : 1);
        });
    window.showMaximized();
    const int result = QApplication::exec();
    SaveGlobalSettings();
    return result;
}
