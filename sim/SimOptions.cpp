/*
 * Turns the simulator's command line into a TSimOptions. ParseSimOptions registers every option
 * with a QCommandLineParser and parses the arguments, then ReadOptions fills the fields through
 * small readers chained with &&. The first reader that fails leaves its reason in *message, and
 * none of the later readers run. Three TFaultOptions objects build the same six fault options
 * under different prefixes. The port readers run before the checks that use Slots, because Slots
 * derives the planned instruments and their ports from fields already read. When parsing fails,
 * *options may be left partly filled.
 */
#include "SimOptions.h"

#include <algorithm>

#include <QCommandLineParser>
#include <QRegularExpression>

#include "SimControl.h"

namespace lumocal::sim {

namespace {

// The option objects are namespace-level constants, so the objects added to the parser in
// ParseSimOptions are the same ones that isSet and value are later asked about.
const QCommandLineOption kPortDir("port-dir", "Folder for the COMn links (created if missing).",
                                  "DIR");
// An option with a default such as "COM12" yields that text when it is absent, so ReadPort always
// has a value to check.
const QCommandLineOption kStimulator("stimulator", "Port name of the stimulator (default COM12).",
                                     "COMn", "COM12");
const QCommandLineOption kModel("model", "Stimulator model: K722 (default), K721 or K720.", "MODEL",
                                "K722");
const QCommandLineOption kFirmware("firmware", "Firmware text answered to S.", "TEXT");
const QCommandLineOption kCaps("caps", "Capability word answered to K (decimal or 0x hex).", "N");
const QCommandLineOption kIltPort("ilt-port", "Port name of the ILT5000 (default COM8).", "COMn",
                                  "COM8");
// A flag without a value name; ReadOptions stores its negation in WithIlt.
const QCommandLineOption kNoIlt("no-ilt", "No ILT5000 radiometer.");
const QCommandLineOption kIL1700Port("il1700-port", "Port name of the IL1700 (default COM16).",
                                     "COMn", "COM16");
const QCommandLineOption kNoIL1700("no-il1700", "No IL1700 radiometer and calibration box.");
const QCommandLineOption kLumoPort("lumo-port", "Port name of the luminance meter (default COM6).", "COMn",
                                   "COM6");
const QCommandLineOption kNoLumo("no-lumo", "No luminance meter.");
const QCommandLineOption kLumoOverload("lumo-overload", "Luminance meter: answer every reading with OVL.");
const QCommandLineOption kLumoSensitivity(
    "lumo-sensitivity", "Luminance meter's reading per cd/m2 for some colours, e.g. W=1.05,G=0.92.", "LIST");
// Read with parser.values, so each repeat of --silent-for yields one entry, in command-line order.
const QCommandLineOption kSilentFor(
    "silent-for",
    "Instrument NAME (stimulator, radiometer, il1700, lumo or its COMn) answers nothing for its "
    "first MS milliseconds, as one warming up; may be repeated.",
    "NAME=MS");

// When the option is absent, *value is not touched and the field keeps its default. For example
// "--delay 20" gives 20, while "--delay -1" or "--delay x" fails with "--delay needs a number >=
// 0".
bool ReadCount(const QCommandLineParser& parser, const QCommandLineOption& option, int* value,
               QString* message) {
    if (!parser.isSet(option))
        return true;
    bool ok = false;
    *value = parser.value(option).toInt(&ok);
    if (ok && *value >= 0)
        return true;
    *message = QStringLiteral("--%1 needs a number >= 0").arg(option.names().first());
    return false;
}

// One instrument's fault flags: "--silent" and so on for the stimulator, "--ilt-silent" and
// so on for the ILT5000.
class TFaultOptions {
public:
    // The prefix only goes in front of the option names: "" gives "silent" and "ilt-" gives
    // "ilt-silent". The instrument and errorAnswer only appear in the help text.
    TFaultOptions(const QString& prefix, const QString& instrument, const QString& errorAnswer)
        : FSilent(prefix + "silent", instrument + ": answer nothing."),
          FErrorAnswers(prefix + "error-answers",
                        instrument + ": answer every command with " + errorAnswer + "."),
          FSplit(prefix + "split",
                 instrument + ": write answers in chunks of N bytes, 5 ms apart, instead of "
                              "pacing them at the line's rate.",
                 "N"),
          FDelay(prefix + "delay",
                 instrument + ": wait MS milliseconds before each answer, instead of pacing "
                              "it at the line's rate.",
                 "MS"),
          FUnterminated(prefix + "unterminated",
                        instrument + ": answer every command with N bytes 'A' and no line end.",
                        "N"),
          FFlood(prefix + "flood", instrument + ": send FLOOD lines without pause, between "
                                                "answers and while a command waits.") {}

    QList<QCommandLineOption> All() const {
        return {FSilent, FErrorAnswers, FSplit, FDelay, FUnterminated, FFlood};
    }

    // The three flags are always written. The counts are read in order, and the first bad count
    // stops the chain, so any later count keeps its earlier value.
    bool Read(const QCommandLineParser& parser, TSimFaults* faults, QString* message) const {
        faults->Silent = parser.isSet(FSilent);
        faults->ErrorAnswers = parser.isSet(FErrorAnswers);
        faults->Flood = parser.isSet(FFlood);
        return ReadCount(parser, FSplit, &faults->SplitBytes, message) &&
               ReadCount(parser, FDelay, &faults->DelayMs, message) &&
               ReadCount(parser, FUnterminated, &faults->UnterminatedBytes, message);
    }

private:
    QCommandLineOption FSilent, FErrorAnswers, FSplit, FDelay, FUnterminated, FFlood;
};

// The prefixes keep the three sets of names apart, e.g. --split, --ilt-split and --lumo-split.
const TFaultOptions kStimulatorFaults("", "Stimulator", "ERROR");
const TFaultOptions kIltFaults("ilt-", "ILT5000", "-999");
const TFaultOptions kLumoFaults("lumo-", "Luminance meter", "ERROR");

// The name defaults to "K722". Firmware and capabilities replace the model's own values only when
// they are given.
bool ReadModel(const QCommandLineParser& parser, TStimulatorModel* model, QString* message) {
    const auto byName = TStimulatorModel::ByName(parser.value(kModel));
    if (!byName) {
        *message =
            QStringLiteral("unknown model %1 (K722, K721 or K720)").arg(parser.value(kModel));
        return false;
    }
    *model = *byName;
    if (parser.isSet(kFirmware))
        model->Firmware = parser.value(kFirmware);
    if (!parser.isSet(kCaps))
        return true;
    bool ok = false;
    // Base 0 lets toUInt take the forms the help text names, so "0x1F" and "31" both give 31.
    model->Capabilities = parser.value(kCaps).toUInt(&ok, 0);
    if (!ok)
        *message = QStringLiteral("--caps needs an unsigned number");
    return ok;
}

// The name is upper-cased before the match, so "com8" is accepted and stored as "COM8". "COM"
// alone or "COM8a" fails, but *port is written even then.
bool ReadPort(const QCommandLineParser& parser, const QCommandLineOption& option, QString* port,
              QString* message) {
    *port = parser.value(option).toUpper();
    if (QRegularExpression("^COM[0-9]+$").match(*port).hasMatch())
        return true;
    *message = QStringLiteral("--%1 needs a name COMn").arg(option.names().first());
    return false;
}

// One planned instrument: its kind name and its port.
struct TSlot {
    QLatin1StringView Kind;
    QString Port;
};

// The instruments the simulator will run.
QList<TSlot> Slots(const TSimOptions& options) {
    // The stimulator is always planned. The others are added only when their --no- flag is absent,
    // in the order stimulator, ILT5000, IL1700, luminance meter.
    QList<TSlot> planned{{kStimulatorKind, options.StimulatorPort}};
    if (options.WithIlt)
        planned.append({kRadiometerKind, options.IltPort});
    if (options.WithIL1700)
        planned.append({kIL1700Kind, options.IL1700Port});
    if (options.WithLumo)
        planned.append({kLumoKind, options.LumoPort});
    return planned;
}

bool ReadDistinctPorts(const TSimOptions& options, QString* message) {
    QStringList ports;
    for (const TSlot& slot : Slots(options))
        ports.append(slot.Port);
    // removeDuplicates returns how many entries it dropped, so any non-zero count means two slots
    // share a port. Switched-off instruments are not in Slots, so "--no-ilt --lumo-port COM8"
    // passes.
    if (ports.removeDuplicates() == 0)
        return true;
    *message = QStringLiteral("two instruments on the same port");
    return false;
}

// "W=1.05,G=0.92": the named colours' sensitivities, each above 0.
bool ReadSensitivity(const QCommandLineParser& parser, TLumoModel* model, QString* message) {
    // A letter's position in this string is its Sensitivity index: W is 0, G is 1, and so on up to
    // R at 5. The match is case-sensitive, so "w=1" fails.
    static const QString letters = QStringLiteral("WGOKBR");
    if (!parser.isSet(kLumoSensitivity))
        return true;
    for (const QString& item : parser.value(kLumoSensitivity).split(',')) {
        const QStringList pair = item.split('=');
        bool ok = false;
        const double value = pair.size() == 2 ? pair[1].toDouble(&ok) : 0.0;
        const qsizetype colour = pair.size() == 2 && pair[0].size() == 1 ? letters.indexOf(pair[0]) : -1;
        // "!(value > 0)" rejects zero, negative values and NaN alike. For example "W=1.05,G=0.92"
        // sets indices 0 and 1, and "X=1" or "WG=1" fails. An empty list splits into one empty
        // item, which also fails.
        if (!ok || colour < 0 || !(value > 0)) {
            *message = QStringLiteral("--lumo-sensitivity needs items like W=1.05, not %1").arg(item);
            return false;
        }
        // Items written before a failing item stay written. A letter that is repeated keeps its
        // last value.
        model->Sensitivity[static_cast<size_t>(colour)] = value;
    }
    return true;
}

// True when IsNamed accepts the name for any planned slot, so the name of a switched-off
// instrument is refused.
bool NamesAnInstrument(const TSimOptions& options, const QString& name) {
    const QList<TSlot> planned = Slots(options);
    return std::any_of(planned.begin(), planned.end(),
                       [&](const TSlot& slot) { return IsNamed(name, slot.Kind, slot.Port); });
}

// Read after the instruments and their ports, which the names must match.
bool ReadSilentStarts(const QCommandLineParser& parser, TSimOptions* options, QString* message) {
    for (const QString& item : parser.values(kSilentFor)) {
        const QStringList pair = item.split('=');
        bool ok = false;
        // -1 stands in whenever the item lacks exactly one "=". "stimulator=8000" gives 8000,
        // while "stimulator=" fails because toInt does not succeed on empty text.
        const int ms = pair.size() == 2 ? pair[1].toInt(&ok) : -1;
        if (!ok || ms < 0 || !NamesAnInstrument(*options, pair[0])) {
            *message = QStringLiteral("--silent-for needs NAME=MS with NAME an instrument's kind "
                                      "or port, e.g. stimulator=8000, not %1")
                           .arg(item);
            return false;
        }
        // The name is stored exactly as typed, with no case change.
        options->SilentStarts.append({pair[0], ms});
    }
    return true;
}

bool ReadOptions(const QCommandLineParser& parser, TSimOptions* options, QString* message) {
    // --port-dir has no default, so an empty value means it was absent or given empty.
    options->PortDir = parser.value(kPortDir);
    if (options->PortDir.isEmpty()) {
        *message = QStringLiteral("--port-dir is required");
        return false;
    }
    options->WithIlt = !parser.isSet(kNoIlt);
    options->WithIL1700 = !parser.isSet(kNoIL1700);
    options->WithLumo = !parser.isSet(kNoLumo);
    options->LumoOverload = parser.isSet(kLumoOverload);
    // The ports must be read before ReadDistinctPorts and ReadSilentStarts, which see them through
    // Slots. The luminance meter's sensitivity and faults are read even when --no-lumo is set.
    return ReadPort(parser, kStimulator, &options->StimulatorPort, message) &&
           ReadPort(parser, kIltPort, &options->IltPort, message) &&
           ReadPort(parser, kIL1700Port, &options->IL1700Port, message) &&
           ReadPort(parser, kLumoPort, &options->LumoPort, message) &&
           ReadSensitivity(parser, &options->LumoModel, message) &&
           kLumoFaults.Read(parser, &options->LumoFaults, message) &&
           ReadDistinctPorts(*options, message) && ReadModel(parser, &options->Model, message) &&
           kStimulatorFaults.Read(parser, &options->Faults, message) &&
           kIltFaults.Read(parser, &options->IltFaults, message) &&
           ReadSilentStarts(parser, options, message);
}

} // namespace

TSimParseResult ParseSimOptions(const QStringList& arguments, TSimOptions* options,
                                QString* message) {
    // parse is used rather than process, so help and errors come back to the caller instead of
    // ending the program.
    QCommandLineParser parser;
    parser.setApplicationDescription(
        "Simulated instruments on pseudo-terminals, linked as COMn in a port folder.\n"
        "Prints \"lumocal-sim ready\" once every port exists; runs until SIGTERM or SIGINT.\n"
        "SIGUSR1 unplugs every port, SIGUSR2 plugs them in again.\n"
        "Control lines written to the pipe sim-control in the port folder act on one instrument\n"
        "or all: unplug NAME, plug NAME, silence NAME, speak NAME, where NAME is a kind\n"
        "(stimulator, radiometer, il1700, lumo), a port (COM12) or all. Each change is\n"
        "acknowledged on standard output, e.g. \"sim: COM12 unplugged\".");
    const QCommandLineOption help = parser.addHelpOption();
    parser.addOptions(
        {kPortDir, kStimulator, kModel, kFirmware, kCaps, kIltPort, kNoIlt, kIL1700Port, kNoIL1700});
    parser.addOptions(kStimulatorFaults.All());
    parser.addOptions(kIltFaults.All());
    parser.addOptions({kLumoPort, kNoLumo, kLumoSensitivity, kLumoOverload});
    parser.addOptions(kLumoFaults.All());
    parser.addOption(kSilentFor);
    // parse fails on an unknown option or a missing value, and errorText gives the reason.
    if (!parser.parse(arguments)) {
        *message = parser.errorText();
        return TSimParseResult::Error;
    }
    if (parser.isSet(help)) {
        *message = parser.helpText();
        return TSimParseResult::Help;
    }
    // The simulator takes no positional arguments; only the first stray one is named.
    if (!parser.positionalArguments().isEmpty()) {
        *message =
            QStringLiteral("unexpected argument %1").arg(parser.positionalArguments().first());
        return TSimParseResult::Error;
    }
    return ReadOptions(parser, options, message) ? TSimParseResult::Run : TSimParseResult::Error;
}

} // namespace lumocal::sim
