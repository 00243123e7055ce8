#include "SimOptions.h"

#include <QCommandLineParser>
#include <QRegularExpression>

namespace lumocal::sim {

namespace {

const QCommandLineOption kPortDir("port-dir", "Folder for the COMn links (created if missing).",
                                  "DIR");
const QCommandLineOption kStimulator("stimulator", "Port name of the stimulator (default COM12).",
                                     "COMn", "COM12");
const QCommandLineOption kModel("model", "Stimulator model: K722 (default), K721 or K720.", "MODEL",
                                "K722");
const QCommandLineOption kFirmware("firmware", "Firmware text answered to S.", "TEXT");
const QCommandLineOption kCaps("caps", "Capability word answered to K (decimal or 0x hex).", "N");
const QCommandLineOption kSilent("silent", "Answer nothing.");
const QCommandLineOption kErrorAnswers("error-answers", "Answer every command with ERROR.");
const QCommandLineOption kSplit("split", "Write answers in chunks of N bytes, 5 ms apart.", "N");
const QCommandLineOption kDelay("delay", "Wait MS milliseconds before each answer.", "MS");
const QCommandLineOption
    kUnterminated("unterminated", "Answer every command with N bytes 'A' and no line end.", "N");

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
    model->Capabilities = parser.value(kCaps).toUInt(&ok, 0);
    if (!ok)
        *message = QStringLiteral("--caps needs an unsigned number");
    return ok;
}

bool ReadOptions(const QCommandLineParser& parser, TSimOptions* options, QString* message) {
    options->PortDir = parser.value(kPortDir);
    if (options->PortDir.isEmpty()) {
        *message = QStringLiteral("--port-dir is required");
        return false;
    }
    options->StimulatorPort = parser.value(kStimulator).toUpper();
    if (!QRegularExpression("^COM[0-9]+$").match(options->StimulatorPort).hasMatch()) {
        *message = QStringLiteral("--stimulator needs a name COMn");
        return false;
    }
    options->Faults.Silent = parser.isSet(kSilent);
    options->Faults.ErrorAnswers = parser.isSet(kErrorAnswers);
    return ReadModel(parser, &options->Model, message) &&
           ReadCount(parser, kSplit, &options->Faults.SplitBytes, message) &&
           ReadCount(parser, kDelay, &options->Faults.DelayMs, message) &&
           ReadCount(parser, kUnterminated, &options->Faults.UnterminatedBytes, message);
}

} // namespace

TSimParseResult ParseSimOptions(const QStringList& arguments, TSimOptions* options,
                                QString* message) {
    QCommandLineParser parser;
    parser.setApplicationDescription(
        "Simulated instruments on pseudo-terminals, linked as COMn in a port folder.\n"
        "Prints \"lumocal-sim ready\" once every port exists; runs until SIGTERM or SIGINT.\n"
        "SIGUSR1 unplugs every port, SIGUSR2 plugs them in again.");
    const QCommandLineOption help = parser.addHelpOption();
    parser.addOptions({kPortDir, kStimulator, kModel, kFirmware, kCaps, kSilent, kErrorAnswers,
                       kSplit, kDelay, kUnterminated});
    if (!parser.parse(arguments)) {
        *message = parser.errorText();
        return TSimParseResult::Error;
    }
    if (parser.isSet(help)) {
        *message = parser.helpText();
        return TSimParseResult::Help;
    }
    if (!parser.positionalArguments().isEmpty()) {
        *message =
            QStringLiteral("unexpected argument %1").arg(parser.positionalArguments().first());
        return TSimParseResult::Error;
    }
    return ReadOptions(parser, options, message) ? TSimParseResult::Run : TSimParseResult::Error;
}

} // namespace lumocal::sim
