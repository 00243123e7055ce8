/*
 * Simulates the luminance meter. Station bytes pass through the line assembler (LF ends a line, CR
 * is dropped, lines are capped at 256) into Answer, and Reply sends its result with LF appended
 * unless it is empty. Readings follow the bench light through TRadiometerResponse at the current
 * time, with seeded Gaussian noise. They become "OVL" when overload is forced or the value passes
 * OverRange. The bridge is one record in a bus file under the port folder: the constructor adds it
 * if it is absent, UpdateBridge edits it inside the bus's update, and plugging in copies Stored
 * into Presented.
 */
#include "SimLumo.h"

#include <cmath>

#include "SimLog.h"

namespace lumocal::sim {

namespace {

constexpr qsizetype kMaxLineLength = 256;
// 11 bits per character gives about 873 characters a second.
const TSimLineRate kLineRate{9600, 11}; // start bit, 7 data bits, parity, 2 stop bits
// The bridge's memory as it leaves the maker: signature "JXC" and every factor 1.0.
const std::string kFactoryDescription("JXC\x10\x27\x10\x27\x10\x27\x10\x27\x10\x27\x10\x27", 15);

TSimUsbIdentity UsbIdentity(const TLumoModel& model)
{
    return {QStringLiteral("0403"), model.ProductId, QString::fromStdString(model.BridgeSerial)};
}

// "V 1.2340 E+02 CD/M2": mantissa and exponent in fields of their own.
QByteArray ValueLine(double value)
{
    // Example: 123.4 gives exponent 2 and mantissa 1.234; 0.05 gives exponent -2 and mantissa 5.
    int exponent = value == 0 ? 0 : static_cast<int>(std::floor(std::log10(std::fabs(value))));
    double mantissa = value / std::pow(10.0, exponent);
    // Rounding to four places can reach 10: 999.996 has mantissa 9.99996, which rounds to 10.0000,
    // so it becomes 0.999996 with exponent 3 and prints as "V 1.0000 E+03 CD/M2".
    if (std::fabs(std::round(mantissa * 1e4) / 1e4) >= 10.0) {
        mantissa /= 10;
        ++exponent;
    }
    // The exponent is padded to at least two digits with its own sign, e.g. " E-02".
    return QByteArray("V ") + QByteArray::number(mantissa, 'f', 4) + (exponent < 0 ? " E-" : " E+") +
           QByteArray::number(std::abs(exponent)).rightJustified(2, '0') + " CD/M2";
}

} // namespace

TSimLumo::TSimLumo(TSimPortFolder& folder, const QString& port, const TLumoModel& model, TSimLight& light)
    : TSimInstrument(folder, port, UsbIdentity(model), kLineRate), FModel(model), FLight(light),
      FInput('\n', '\r', kMaxLineLength), FResponse(model.Sensitivity, 0.0, model.SettlingMs),
      FBus(folder.Dir().toStdString() + "/" + kSimFtdiBusName), FNoise(model.NoiseSeed)
{
    std::string error;
    const std::string serial = FModel.BridgeSerial;
    // The product id is parsed as hexadecimal; text that is not hexadecimal gives 0.
    const uint16_t productId = static_cast<uint16_t>(model.ProductId.toUInt(nullptr, 16));
    if (!FBus.Update(
            [&](std::vector<TSimFtdiDevice>& devices) {
                // A bridge already on the bus with this serial is left as it is, keeping its
                // stored memory and faults.
                if (FindSimFtdiDevice(devices, serial) != nullptr)
                    return;
                TSimFtdiDevice bridge;
                bridge.Serial = serial;
                bridge.ProductId = productId;
                // The location comes from the device count, e.g. a third device gets 0x1002.
                bridge.LocId = 0x1000 + static_cast<uint32_t>(devices.size());
                bridge.Stored = kFactoryDescription;
                devices.push_back(bridge);
            },
            &error))
        qCWarning(lcSim).noquote() << port << "bridge not on the bus:" << QString::fromStdString(error);
}

void TSimLumo::SetOverload(bool on)
{
    std::lock_guard lock(FStateMutex);
    FOverload = on;
}

bool TSimLumo::AutoRange() const
{
    std::lock_guard lock(FStateMutex);
    return FAutoRange;
}

TSimFtdiDevice TSimLumo::Bridge() const
{
    std::vector<TSimFtdiDevice> devices;
    std::string error;
    FBus.Read(&devices, &error);
    const TSimFtdiDevice* bridge = FindSimFtdiDevice(devices, FModel.BridgeSerial);
    // A bridge that is absent, or a read that fails, yields a default-constructed device.
    return bridge != nullptr ? *bridge : TSimFtdiDevice{};
}

void TSimLumo::SetBridgeFaults(bool failRead, bool failProgram)
{
    UpdateBridge([&](TSimFtdiDevice& d) {
        d.FailRead = failRead;
        d.FailProgram = failProgram;
    });
}

void TSimLumo::SetBridgeDescription(const std::string& description)
{
    UpdateBridge([&](TSimFtdiDevice& d) { d.Stored = description; });
}

void TSimLumo::UpdateBridge(const std::function<void(TSimFtdiDevice&)>& change) const
{
    std::string error;
    const bool updated = FBus.Update(
        [&](std::vector<TSimFtdiDevice>& devices) {
            // If the bridge is absent, change is not applied and no warning is given.
            if (TSimFtdiDevice* bridge = FindSimFtdiDevice(devices, FModel.BridgeSerial))
                change(*bridge);
        },
        &error);
    if (!updated)
        qCWarning(lcSim).noquote() << Port() << "bridge not updated:" << QString::fromStdString(error);
}

// A bridge shows the description its memory held when it was plugged in.
void TSimLumo::OnPlugChange(bool plugged)
{
    // Presented is copied only at plug-in, so a description set while plugged appears at the next
    // plug-in.
    UpdateBridge([plugged](TSimFtdiDevice& d) {
        d.Plugged = plugged;
        if (plugged)
            d.Presented = d.Stored;
    });
}

void TSimLumo::ResetInput()
{
    FInput.Clear();
    std::lock_guard lock(FStateMutex);
    // A replugged meter starts with auto-range off.
    FAutoRange = false;
}

void TSimLumo::OnReceived(const QByteArray& bytes)
{
    for (const TSimLineAssembler::TLine& line : FInput.Feed(bytes)) {
        // Blank lines get no answer and are not recorded as commands.
        if (line.Text.isEmpty() && !line.Overlong)
            continue;
        // An overlong line is answered "ERROR" without parsing; its text is the first 256 bytes.
        const QByteArray answer = line.Overlong ? QByteArray("ERROR") : Answer(line.Text);
        // An empty answer is still recorded as a command, and nothing is appended to it.
        Reply(line.Text, answer.isEmpty() ? answer : answer + '\n');
    }
}

QByteArray TSimLumo::Answer(const QByteArray& command)
{
    // Handled before the error-answer check, so setting auto-range takes effect and stays
    // unanswered even under ErrorAnswers.
    if (command.startsWith("RAN:AUTO ") && (command.endsWith(" ON") || command.endsWith(" OFF"))) {
        std::lock_guard lock(FStateMutex);
        FAutoRange = command.endsWith(" ON");
        return {};
    }
    if (Faults().ErrorAnswers)
        return "ERROR";
    // The identity goes out after a leading "#".
    if (command == "*idn?")
        return "#" + FModel.Identity.toLatin1();
    if (command == "*pho?")
        return Reading();
    if (command == "RAN:AUTO?")
        return AutoRange() ? "RAN:AUTO ON" : "RAN:AUTO OFF";
    if (command == "RAN?")
        return "RAN 3 CD/M2";
    qCWarning(lcSim) << qPrintable(Port()) << "unknown command:" << command;
    return "ERROR";
}

QByteArray TSimLumo::Reading()
{
    std::lock_guard lock(FStateMutex);
    // The state lock is held while the light's own lock is taken inside History.
    const double steady = FResponse.At(FLight.History(), TSimClock::now());
    const double value = steady * (1.0 + FModel.NoiseRelative * FGauss(FNoise));
    // The check comes after noise, so a value just under OverRange can still read "OVL".
    if (FOverload || value > FModel.OverRange)
        return "OVL";
    return ValueLine(value);
}

} // namespace lumocal::sim
