#include "SimStimulator.h"

#include "SimLog.h"

namespace lumocal::sim {

namespace {

constexpr qsizetype kMaxLineLength = 4096;
const QByteArray kPrefix = "JX";

} // namespace

TSimStimulator::TSimStimulator(TSimPortFolder& folder, const QString& port,
                               const TStimulatorModel& model, TSimLight& light)
    : TSimInstrument(folder, port, {"0403", "6015", model.UsbSerial}), FLight(light),
      FInput('\r', '\n', kMaxLineLength), FModel(model) {}

TStimulatorModel TSimStimulator::Model() const {
    std::lock_guard lock(FModelMutex);
    return FModel;
}

void TSimStimulator::SetModel(const TStimulatorModel& model) {
    std::lock_guard lock(FModelMutex);
    FModel = model;
}

const std::map<QByteArray, TSimStimulator::THandler>& TSimStimulator::CommandTable() {
    static const std::map<QByteArray, THandler> table = {
        {"S", &TSimStimulator::Firmware},         {"Z", &TSimStimulator::Reset},
        {"R=N", &TSimStimulator::Acknowledge},    {"K", &TSimStimulator::Capabilities},
        {"S=A", &TSimStimulator::LastAdjustDate},
    };
    return table;
}

void TSimStimulator::OnReceived(const QByteArray& bytes) {
    for (const TSimLineAssembler::TLine& line : FInput.Feed(bytes))
        Reply(line.Text, Encode(Execute(line)));
}

TSimStimulator::TAnswer TSimStimulator::Execute(const TSimLineAssembler::TLine& line) {
    if (line.Overlong) {
        qCWarning(lcSim).noquote() << Port() << "command line longer than" << kMaxLineLength
                                   << "bytes; the rest was dropped";
        return {{}, false};
    }
    if (Faults().ErrorAnswers)
        return {{}, false};
    if (!line.Text.startsWith(kPrefix)) {
        qCWarning(lcSim) << qPrintable(Port()) << "line without the JX prefix:" << line.Text;
        return {{}, false};
    }
    const auto handler = CommandTable().find(line.Text.mid(kPrefix.size()));
    if (handler == CommandTable().end()) {
        qCWarning(lcSim) << qPrintable(Port()) << "unknown command:" << line.Text;
        return {{}, false};
    }
    return (this->*handler->second)();
}

QByteArray TSimStimulator::Encode(const TAnswer& answer) {
    QByteArray out;
    for (const QByteArray& line : answer.Lines)
        out += line + "\r\n";
    return out + (answer.Ok ? "OK\r\n" : "ERROR\r\n");
}

TSimStimulator::TAnswer TSimStimulator::Firmware() {
    return {{Model().Firmware.toLatin1()}};
}

TSimStimulator::TAnswer TSimStimulator::Reset() {
    FLight.SwitchOff();
    return {};
}

TSimStimulator::TAnswer TSimStimulator::Acknowledge() {
    return {};
}

TSimStimulator::TAnswer TSimStimulator::Capabilities() {
    return {{QByteArray::number(Model().Capabilities)}};
}

TSimStimulator::TAnswer TSimStimulator::LastAdjustDate() {
    return {{Model().LastAdjustDate.toLatin1()}};
}

} // namespace lumocal::sim
