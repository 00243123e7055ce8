/*
 * Turns the station's command line into a TStationOptions value, printing help, version text or
 * usage errors itself. A separate check decides from raw argv and the environment alone whether to
 * run without a window. ParseStationOptions leaves exitCode at -1 when the program should go on,
 * sets 0 after help or version and 2 after a usage error; in the stopping cases the returned
 * options are default-constructed. WantsHeadless needs no parser, so it can run before any option
 * handling.
 */
#include "StationOptions.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <QCommandLineParser>

namespace lumocal {

namespace {

// Writes the reason, then the full help, to standard error and returns empty options that the
// caller must ignore because exitCode is 2.
TStationOptions UsageError(const QCommandLineParser& parser, const QString& text, int* exitCode)
{
    std::fprintf(stderr, "%s\n%s", qPrintable(text), qPrintable(parser.helpText()));
    *exitCode = 2;
    return {};
}

} // namespace

TStationOptions ParseStationOptions(const QStringList& arguments, int* exitCode)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("lumocal: calibration station for light meters"));
    // The returned options are kept so isSet can test them below.
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();
    const QCommandLineOption settings(QStringLiteral("settings"),
                                      QStringLiteral("Settings file (default: lumocalSettings.xml beside the program)."),
                                      QStringLiteral("FILE"));
    const QCommandLineOption portDir(QStringLiteral("port-dir"),
                                     QStringLiteral("Folder in which COM port names resolve (default: $LUMOCAL_PORT_DIR, else /dev)."),
                                     QStringLiteral("DIR"));
    const QCommandLineOption headless(QStringLiteral("headless"),
                                      QStringLiteral("No visible window; device memo lines go to standard output."));
    const QCommandLineOption exitAfter(QStringLiteral("exit-after-connect"),
                                       QStringLiteral("Exit once every device has connected or been given up."));
    const QCommandLineOption simulate(QStringLiteral("simulate"),
                                      QStringLiteral("Run on simulated instruments (starts lumocal-sim)."));
    const QCommandLineOption screenshot(QStringLiteral("screenshot"),
                                        QStringLiteral("Once every device has connected or been given up, write a PNG "
                                                       "of the main window to FILE and exit."),
                                        QStringLiteral("FILE"));
    const QCommandLineOption runOnce(QStringLiteral("run-once"),
                                     QStringLiteral("Once the devices have connected, run the workbench's process list "
                                                    "as Start does and exit when the run ends (exit 0 when every "
                                                    "process finished); --screenshot then pictures the finished run."));
    // Options not listed here are unknown to the parser, and parse() fails on them.
    parser.addOptions({settings, portDir, headless, exitAfter, simulate, screenshot, runOnce});

    *exitCode = -1;
    // parse() rather than process() keeps errors with this function, because process() would print
    // and exit on its own.
    if (!parser.parse(arguments))
        return UsageError(parser, parser.errorText(), exitCode);
    if (parser.isSet(help)) {
        std::fputs(qPrintable(parser.helpText()), stdout);
        *exitCode = 0;
        return {};
    }
    if (parser.isSet(version)) {
        std::printf("%s %s\n", qPrintable(QCoreApplication::applicationName()),
                    qPrintable(QCoreApplication::applicationVersion()));
        *exitCode = 0;
        return {};
    }
    // A given but empty --settings, such as --settings=, is an error; an absent one leaves
    // SettingsFile empty, which stands for the default named in the help.
    if (parser.isSet(settings) && parser.value(settings).isEmpty())
        return UsageError(parser, QStringLiteral("--settings needs a file name."), exitCode);
    TStationOptions options;
    // value() gives an empty string for an absent option, so an empty PortDir or Screenshot means
    // the option was not given.
    options.SettingsFile = parser.value(settings);
    options.PortDir = parser.value(portDir);
    options.Headless = parser.isSet(headless);
    options.ExitAfterConnect = parser.isSet(exitAfter);
    options.Simulate = parser.isSet(simulate);
    options.Screenshot = parser.value(screenshot);
    options.RunOnce = parser.isSet(runOnce);
    return options;
}

// noDisplay is filled before the argument loop, so it is set even when --headless returns early.
bool WantsHeadless(int argc, char** argv, bool* noDisplay)
{
    // An empty variable counts as unset: DISPLAY="" with no WAYLAND_DISPLAY gives noDisplay true,
    // and so a headless run even without --headless.
    const auto isSet = [](const char* name) {
        const char* value = std::getenv(name);
        return value != nullptr && *value != '\0';
    };
    *noDisplay = !isSet("DISPLAY") && !isSet("WAYLAND_DISPLAY");
    // The loop starts at 1 to skip the program name; only the exact word --headless matches, not
    // --headless=1.
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--headless") == 0)
            return true;
    return *noDisplay;
}

} // namespace lumocal
