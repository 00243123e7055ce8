/*
 * Entry point of lumocal-cli. It declares every verb's options on one parser and picks the first
 * verb whose path begins the positional words. The verb then runs with a TCliContext holding the
 * remaining words and the stdout and stderr streams. Settings load from --settings or the
 * station's own file before the verb and are saved after it. The exit status passes through
 * ExitStatus, so a stop signal replaces the verb's result. The file also defines ErrorPrinter,
 * Fail and Usage, which every verb uses to report.
 */
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include "CalibrateVerb.h"
#include "CliContext.h"
#include "CliStop.h"
#include "DbVerbs.h"
#include "JournalVerbs.h"
#include "IL1700Verbs.h"
#include "IltVerbs.h"
#include "Log.h"
#include "LumoVerbs.h"
#include "PortRegistry.h"
#include "ProgramSignals.h"
#include "StimulatorVerbs.h"
#include "XmlSettings.h"

using namespace lumocal;
using namespace lumocal::cli;

namespace lumocal::cli {

std::function<void(const QString&)> ErrorPrinter(TCliContext& context)
{
    // The printer captures the context by reference, so it must not be called after the context is
    // gone.
    return [&context](const QString& text) { context.Err << "lumocal-cli: " << text << '\n'; };
}

int Fail(TCliContext& context, const QString& reason)
{
    // After a stop the reason is the stop's doing; the stop is reported instead.
    if (StopSignal() == 0)
        ErrorPrinter(context)(reason);
    return kExitFailed;
}

int Usage(TCliContext& context, const QString& usage)
{
    // The global options are printed before the verb's usage, and the exit code is kExitUsage, 2.
    context.Err << "usage: lumocal-cli [--settings FILE] [--port-dir DIR] " << usage << '\n';
    return kExitUsage;
}

} // namespace lumocal::cli

namespace {

QList<TVerbEntry> AllVerbs()
{
    // Order matters: FindVerb takes the first entry whose path matches, so an entry whose path
    // begins a longer one must come after it.
    return StimulatorVerbs() + StimulatorMemoryVerbs() + StimulatorProgramVerbs() + IltVerbs() + IL1700Verbs() +
           LumoVerbs() + CalibrateVerbs() + DbVerbs() + JournalVerbs();
}

const TVerbEntry* FindVerb(const QList<TVerbEntry>& verbs, const QStringList& words)
{
    // Prefix match: words {"db","check","X"} match path {"db","check"}. Fewer words than the path
    // make mid return a shorter list, which never matches.
    for (const auto& verb : verbs)
        if (words.mid(0, verb.Path.size()) == verb.Path)
            return &verb;
    return nullptr;
}

QString AllUsages(const QList<TVerbEntry>& verbs)
{
    QStringList usages;
    for (const auto& verb : verbs)
        usages << verb.Usage;
    // The continuation lines start with seven spaces, the length of "usage: ", so every usage
    // lines up under the first.
    return usages.join(QStringLiteral("\n       lumocal-cli ... "));
}

bool NamesNoSettingsFile(const QCommandLineParser& parser)
{
    // "--settings" given with an empty value is refused as a usage error rather than loading an
    // unnamed file.
    return parser.isSet(QStringLiteral("settings")) && parser.value(QStringLiteral("settings")).isEmpty();
}

// The station's own settings file, so the tool finds the ports the station found.
QString StationSettingsPath()
{
    return DefaultSettingsPath(QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("lumocal")));
}

} // namespace

int main(int argc, char** argv)
{
    InitSignalsAndLog();
    QCoreApplication app(argc, argv);
    InstallLogReload();
    WatchStopSignals();
    QCoreApplication::setApplicationName(QStringLiteral("lumocal-cli"));
    QTextStream out(stdout);
    QTextStream err(stderr);

    QCommandLineParser parser;
    // Options may follow the verb's words, as in "db check X --serial S".
    parser.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsOptions);
    parser.addOptions({{QStringLiteral("settings"), QStringLiteral("Settings file."), QStringLiteral("FILE")},
                       {QStringLiteral("port-dir"), QStringLiteral("Folder in which COM names resolve."), QStringLiteral("DIR")},
                       {QStringLiteral("kind"), QStringLiteral("Answer kind for 'stimulator send'."), QStringLiteral("N")},
                       {QStringLiteral("write"), QStringLiteral("Factors for 'lumo factors', e.g. W=1.0,G=0.95."), QStringLiteral("LIST")}});
    parser.addOptions({{QStringLiteral("serial"), QStringLiteral("The luminance meter's serial for the 'db' verbs."), QStringLiteral("S")},
                       {QStringLiteral("sqlite"), QStringLiteral("Database file for 'db init'."), QStringLiteral("FILE")},
                       {QStringLiteral("demo"), QStringLiteral("'db init' adds the demo data.")}});
    parser.addOptions({{QStringLiteral("colours"), QStringLiteral("Colours for 'calibrate', e.g. W,B."), QStringLiteral("LIST")},
                       {QStringLiteral("no-test"), QStringLiteral("'calibrate' computes the factors only.")},
                       {QStringLiteral("il1700"), QStringLiteral("'calibrate' calibrates the IL1700.")}});
    parser.addOptions({{QStringLiteral("save"), QStringLiteral("'calibrate' saves as the workbench's Save does.")},
                       {QStringLiteral("head"), QStringLiteral("Head of adjust for 'calibrate --save'."), QStringLiteral("NAME")},
                       {QStringLiteral("entree"), QStringLiteral("'calibrate --save' as an incoming inspection.")}});
    parser.addOptions({{QStringLiteral("pending"), QStringLiteral("'journal list': the runs whose row waits to be saved.")},
                       {QStringLiteral("csv"), QStringLiteral("'journal show' separates its fields by commas.")}});
    const QList<TVerbEntry> verbs = AllVerbs();
    TCliContext context{{}, &parser, out, err};
    // A parse error prints every verb's usage and exits with kExitUsage.
    if (!parser.parse(QCoreApplication::arguments()) || NamesNoSettingsFile(parser))
        return Usage(context, AllUsages(verbs));
    const QStringList words = parser.positionalArguments();
    const TVerbEntry* verb = FindVerb(verbs, words);
    if (verb == nullptr)
        return Usage(context, AllUsages(verbs));
    // Only the words after the verb's path reach the verb.
    context.Words = words.mid(verb->Path.size());

    if (parser.isSet(QStringLiteral("port-dir"))) {
        // The port folder is set before the settings load and before the verb runs.
        TPortRegistry::SetPortDir(parser.value(QStringLiteral("port-dir")).toStdString());
        // The simulated box library finds its instrument in the same folder.
        qputenv("LUMOCAL_PORT_DIR", QFile::encodeName(parser.value(QStringLiteral("port-dir"))));
    }
    InitGlobalSettings(parser.isSet(QStringLiteral("settings")) ? parser.value(QStringLiteral("settings"))
                                                                : StationSettingsPath());
    const int result = verb->Run(context);
    // Settings are saved after the verb whether it succeeded, failed or was stopped.
    SaveGlobalSettings();
    context.Err.flush();
    // After a stop signal the status is 128 plus the signal's number, whatever the verb returned.
    return ExitStatus(result);
}
