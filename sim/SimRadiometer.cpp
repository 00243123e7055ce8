/*
 * Answers command lines for the simulated ILT5000. Bytes are split into lines, and each line is
 * answered in this order: an overlong line gets the unknown-command code, then a scripted reply
 * set by SetReply wins, then the ErrorAnswers fault gives the unknown-command code. Otherwise
 * Dispatch looks the command word up in a static table and runs its handler under FStateMutex.
 * Scripted replies and instrument state have separate mutexes. ResetInput brings back the state
 * the constructor sets up.
 */
#include "SimRadiometer.h"

#include "SimLog.h"
#include "SimRadiometerAnswers.h"

namespace lumocal::sim {

using namespace radiometer;

namespace {

// Commands are short; anything longer is garbage or a runaway sender.
constexpr qsizetype kMaxLineLength = 1024;
const TSimLineRate kLineRate{115200, 10}; // 8N1
// Neutral vendor and product (pid.codes test id): the station finds the ILT5000 by
// probing COM names, and FTDI's vendor id would make it look like a luminance meter.
const TSimUsbIdentity kUsbIdentity{"1209", "0001", {}};

// Only the serial comes from the model; vendor and product ids are the same for every instance.
TSimUsbIdentity UsbIdentity(const TRadiometerModel& model) {
    TSimUsbIdentity identity = kUsbIdentity;
    identity.Serial = model.UsbSerial;
    return identity;
}

} // namespace

TSimILT5000::TSimILT5000(TSimPortFolder& folder, const QString& port, const TRadiometerModel& model,
                         TSimLight& light)
    : TSimInstrument(folder, port, UsbIdentity(model), kLineRate), FLight(light),
      FInput('\r', '\n', kMaxLineLength), FModel(model),
      FResponse(model.Responsivity, model.DarkCurrent, model.SettlingMs), FNoise(model.NoiseSeed) {
    // The stored settings start out active, just as after ResetInput.
    FVolatile.Active = model.Stored;
}

TRadiometerModel TSimILT5000::Model() const {
    std::lock_guard lock(FStateMutex);
    return FModel;
}

TRadiometerSettings TSimILT5000::Settings() const {
    std::lock_guard lock(FStateMutex);
    return FVolatile.Active;
}

void TSimILT5000::SetReply(const QByteArray& command, const QByteArray& answer) {
    // Deep copies: the caller's and the sim thread's arrays must not share data whose
    // count ThreadSanitizer cannot see inside Qt.
    std::lock_guard lock(FRepliesMutex);
    // An existing reply for the same command is replaced.
    FReplies[QByteArray(command.constData(), command.size())] =
        QByteArray(answer.constData(), answer.size());
}

void TSimILT5000::ClearReplies() {
    std::lock_guard lock(FRepliesMutex);
    FReplies.clear();
}

// Everything volatile goes: echo, auto-averaging, ambient level, reference and both trackers. The
// stored settings then become active again.
void TSimILT5000::ResetInput() {
    FInput.Clear();
    std::lock_guard lock(FStateMutex);
    FVolatile = TVolatile{};
    FVolatile.Active = FModel.Stored;
}

const std::map<QByteArray, TSimILT5000::TCommand>& TSimILT5000::CommandTable() {
    // Built once, on first use. Names match exactly and case-sensitively, so "GC" is unknown. The
    // true flag marks the commands that accept arguments.
    static const std::map<QByteArray, TCommand> table = {
        {"badcmd", {&TSimILT5000::Probe}},
        {"echoon", {&TSimILT5000::EchoOn}},
        {"echooff", {&TSimILT5000::EchoOff}},
        {"getmodelname", {&TSimILT5000::GetModelName}},
        {"getfwversion", {&TSimILT5000::GetFirmware}},
        {"getserialnumber", {&TSimILT5000::GetSerialNumber}},
        {"getfriendlyname", {&TSimILT5000::GetFriendlyName}},
        {"setfriendlyname", {&TSimILT5000::SetFriendlyName, true}},
        {"getapiversion", {&TSimILT5000::GetApiVersion}},
        {"getinfo", {&TSimILT5000::GetInfo}},
        {"getsampletime", {&TSimILT5000::GetSampleTime}},
        {"setsampletime", {&TSimILT5000::SetSampleTime, true}},
        {"setsampletimetemp", {&TSimILT5000::SetSampleTimeTemp, true}},
        {"usefeedbackres", {&TSimILT5000::FeedbackResistor, true}},
        {"usefeedbackrestemp", {&TSimILT5000::FeedbackResistorTemp, true}},
        {"getfeedbackresnumber", {&TSimILT5000::GetResistorNumber}},
        {"getcalfactor", {&TSimILT5000::CalibrationFactor, true}},
        {"setcalfactor", {&TSimILT5000::SetCalibrationFactor, true}},
        {"usecalfactortemp", {&TSimILT5000::UseCalibrationTemp, true}},
        {"usefactorydark", {&TSimILT5000::Accept}},
        {"set0vbias", {&TSimILT5000::Accept}},
        {"setautoaveraging", {&TSimILT5000::AutoAveraging}},
        {"gc", {&TSimILT5000::GetCurrent}},
        {"gi", {&TSimILT5000::GetIrradiance}},
        {"getvoltage", {&TSimILT5000::GetVoltage}},
        {"set100perc", {&TSimILT5000::SetReference}},
        {"gettrans", {&TSimILT5000::GetTransmission}},
        {"setambientlevel", {&TSimILT5000::SetAmbient}},
        {"clearambientlevel", {&TSimILT5000::ClearAmbient}},
        {"getambientlevel", {&TSimILT5000::GetAmbient}},
        {"startintegrate", {&TSimILT5000::StartIntegrate}},
        {"stopintegrate", {&TSimILT5000::StopIntegrate}},
        {"getintegrate", {&TSimILT5000::GetIntegrate}},
        {"startpeak", {&TSimILT5000::StartPeak}},
        {"stoppeak", {&TSimILT5000::StopPeak}},
        {"getpeak", {&TSimILT5000::GetPeak}},
    };
    return table;
}

void TSimILT5000::OnReceived(const QByteArray& bytes) {
    for (const TSimLineAssembler::TLine& line : FInput.Feed(bytes)) {
        // A blank line gets no answer at all, unless it was cut short as overlong.
        if (line.Text.trimmed().isEmpty() && !line.Overlong)
            continue;
        // Echoed as typed, so "echoon" itself is not echoed and "echooff" is.
        const QByteArray echo = IsEchoOn() ? line.Text + "\r\n" : QByteArray();
        const TAnswer answer = Answer(line);
        Reply(line.Text, echo + answer.Text, answer.TimeMs);
    }
}

bool TSimILT5000::IsEchoOn() const {
    std::lock_guard lock(FStateMutex);
    return FVolatile.Echo;
}

TSimILT5000::TAnswer TSimILT5000::Answer(const TSimLineAssembler::TLine& line) {
    if (line.Overlong) {
        qCWarning(lcSim).noquote() << Port() << "command line longer than" << kMaxLineLength
                                   << "bytes; the rest was dropped";
        // A line end is added here and after Dispatch, while scripted replies are written exactly
        // as given.
        return {Integer(kUnknownCommand) + "\r\n"};
    }
    // The lookup uses the untrimmed text, so a script for "gc" does not catch "gc ".
    if (const std::optional<QByteArray> scripted = ScriptedReply(line.Text))
        return {*scripted};
    if (Faults().ErrorAnswers)
        return {Integer(kUnknownCommand) + "\r\n"};
    // Trimming drops surrounding whitespace, so " gc" runs as "gc".
    TAnswer answer = Dispatch(line.Text.trimmed());
    answer.Text += "\r\n";
    return answer;
}

std::optional<QByteArray> TSimILT5000::ScriptedReply(const QByteArray& command) const {
    std::lock_guard lock(FRepliesMutex);
    const auto found = FReplies.find(command);
    if (found == FReplies.end())
        return std::nullopt;
    return QByteArray(found->second.constData(), found->second.size());
}

TSimILT5000::TAnswer TSimILT5000::Dispatch(const QByteArray& line) {
    // The line splits at its first space: "setsampletime 100" gives the name "setsampletime" and
    // the arguments "100".
    const qsizetype space = line.indexOf(' ');
    const QByteArray name = space < 0 ? line : line.left(space);
    const QByteArray arguments = space < 0 ? QByteArray() : line.mid(space + 1).trimmed();
    const auto command = CommandTable().find(name);
    if (command == CommandTable().end()) {
        qCWarning(lcSim) << qPrintable(Port()) << "unknown command:" << line;
        return {Integer(kUnknownCommand)};
    }
    if (!command->second.TakesArguments && !arguments.isEmpty()) {
        qCWarning(lcSim) << qPrintable(Port()) << "command takes no arguments:" << line;
        return {Integer(kBadArgument)};
    }
    std::lock_guard lock(FStateMutex);
    // Trackers are brought up to now before the handler runs, so integration and peak values
    // include the light up to this command.
    AdvanceTrackers(FLight.History(), TSimClock::now());
    // Cleared so that a handler which does not measure answers with a time of 0.
    FMeasuredMs = 0;
    QByteArray text = (this->*command->second.Handler)(arguments);
    return {std::move(text), FMeasuredMs};
}

// Only the code is returned; Answer adds the line end.
QByteArray TSimILT5000::Refuse(int code, const char* reason, const QByteArray& arguments) const {
    qCInfo(lcSim) << qPrintable(Port()) << "answers" << code
                  << qPrintable(QLatin1String(reason) + QLatin1Char(':')) << arguments;
    return Integer(code);
}

} // namespace lumocal::sim
