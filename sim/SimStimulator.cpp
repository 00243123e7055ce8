/*
 * Simulates the stimulator's serial command protocol. Incoming bytes go through the line
 * assembler. Each complete line is checked for length, the injected error fault and the "JX"
 * prefix, then dispatched by name through a static table of member-function pointers. The answer
 * is encoded as data lines followed by OK or ERROR. The model and the memory are guarded by
 * FStateMutex; handlers read the model through Model(), which returns a copy taken under the lock.
 */
#include "SimStimulator.h"

#include "SimLog.h"

namespace lumocal::sim {

namespace {

// Longer lines are marked overlong by the assembler and refused.
constexpr qsizetype kMaxLineLength = 4096;
const QByteArray kPrefix = "JX";
// 115200 baud at 10 bits per byte.
const TSimLineRate kLineRate{115200, 10}; // 8N1

} // namespace

TSimStimulator::TSimStimulator(TSimPortFolder& folder, const QString& port,
                               const TStimulatorModel& model, TSimLight& light)
    : TSimInstrument(folder, port, {"0403", "6015", model.UsbSerial}, kLineRate), FLight(light),
      FInput('\r', '\n', kMaxLineLength), FModel(model) {}

TStimulatorModel TSimStimulator::Model() const {
    std::lock_guard lock(FStateMutex);
    return FModel;
}

void TSimStimulator::SetModel(const TStimulatorModel& model) {
    std::lock_guard lock(FStateMutex);
    FModel = model;
}

quint16 TSimStimulator::MemoryWord(int position) const {
    std::lock_guard lock(FStateMutex);
    return FMemory.Word(position);
}

void TSimStimulator::SetMemoryWord(int position, quint16 value) {
    std::lock_guard lock(FStateMutex);
    FMemory.SetWord(position, value);
}

const std::map<QByteArray, TSimStimulator::THandler>& TSimStimulator::CommandTable() {
    // Built once. Keys with arguments end in "=", matching how Dispatch cuts the name.
    static const std::map<QByteArray, THandler> table = {
        {"S", &TSimStimulator::Firmware},
        {"Z", &TSimStimulator::Reset},
        {"R=", &TSimStimulator::ResetMode},
        {"K", &TSimStimulator::Capabilities},
        {"K=", &TSimStimulator::WriteCapabilities},
        {"S=", &TSimStimulator::LastAdjustDate},
        {"M=", &TSimStimulator::FullColour},
        {"L=", &TSimStimulator::Background},
        {"I=", &TSimStimulator::Flash},
        {"N=", &TSimStimulator::MemoryWordCommand},
        {"N?", &TSimStimulator::Groups},
    };
    return table;
}

void TSimStimulator::OnReceived(const QByteArray& bytes) {
    // Every complete line gets its own reply in arrival order; an incomplete tail waits in FInput.
    for (const TSimLineAssembler::TLine& line : FInput.Feed(bytes))
        Reply(line.Text, Encode(Execute(line)));
}

TSimStimulator::TAnswer TSimStimulator::Execute(const TSimLineAssembler::TLine& line) {
    if (line.Overlong) {
        qCWarning(lcSim).noquote() << Port() << "command line longer than" << kMaxLineLength
                                   << "bytes; the rest was dropped";
        return Refused();
    }
    // With this fault every line is refused before it is even parsed.
    if (Faults().ErrorAnswers)
        return Refused();
    if (!line.Text.startsWith(kPrefix)) {
        qCWarning(lcSim) << qPrintable(Port()) << "line without the JX prefix:" << line.Text;
        return Refused();
    }
    return Dispatch(line.Text.mid(kPrefix.size()));
}

TSimStimulator::TAnswer TSimStimulator::Dispatch(const QByteArray& command) {
    const qsizetype equals = command.indexOf('=');
    // "K=12" gives the name "K=" and the arguments "12". "N?" has no "=", so the whole text is the
    // name, and "N?1" would be unknown.
    const QByteArray name = equals < 0 ? command : command.left(equals + 1);
    const auto handler = CommandTable().find(name);
    if (handler == CommandTable().end()) {
        qCWarning(lcSim) << qPrintable(Port()) << "unknown command:" << command;
        return Refused();
    }
    // Commands without "=" get empty arguments, which most handlers require.
    const TAnswer answer = (this->*handler->second)(equals < 0 ? QByteArray() : command.mid(equals + 1));
    if (!answer.Ok)
        qCWarning(lcSim) << qPrintable(Port()) << "refused:" << command;
    return answer;
}

// Lines {"3.1"} with Ok give "3.1\r\nOK\r\n"; Refused() gives only "ERROR\r\n".
QByteArray TSimStimulator::Encode(const TAnswer& answer) {
    QByteArray out;
    for (const QByteArray& line : answer.Lines)
        out += line + "\r\n";
    return out + (answer.Ok ? "OK\r\n" : "ERROR\r\n");
}

TSimStimulator::TAnswer TSimStimulator::Firmware(const QByteArray& arguments) {
    if (!arguments.isEmpty())
        return Refused();
    return {{Model().Firmware.toLatin1()}};
}

TSimStimulator::TAnswer TSimStimulator::Reset(const QByteArray& arguments) {
    if (!arguments.isEmpty())
        return Refused();
    // Switches the shared bench light off and answers with OK alone.
    FLight.SwitchOff();
    return {};
}

TSimStimulator::TAnswer TSimStimulator::ResetMode(const QByteArray& arguments) {
    // Only the argument "N" is accepted.
    return arguments == "N" ? TAnswer{} : Refused();
}

TSimStimulator::TAnswer TSimStimulator::Capabilities(const QByteArray& arguments) {
    if (!arguments.isEmpty())
        return Refused();
    return {{QByteArray::number(Model().Capabilities)}};
}

TSimStimulator::TAnswer TSimStimulator::WriteCapabilities(const QByteArray& arguments) {
    bool ok = false;
    // Base-10 unsigned; text that is not a number fails the parse and is refused.
    const quint32 word = arguments.toUInt(&ok, 10);
    if (!ok)
        return Refused();
    // Writes FModel in place, so it takes the lock itself rather than going through Model().
    std::lock_guard lock(FStateMutex);
    FModel.Capabilities = word;
    return {};
}

TSimStimulator::TAnswer TSimStimulator::LastAdjustDate(const QByteArray& arguments) {
    // Only the argument "A" is accepted.
    if (arguments != "A")
        return Refused();
    return {{Model().LastAdjustDate.toLatin1()}};
}

} // namespace lumocal::sim
