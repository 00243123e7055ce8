// The luminance meter's colour factors in its USB bridge.
#include "LumoLightmeter.h"

#include <cmath>

#include "FTDIutil.h"
#include "LumoFactorBlock.h"
#include "Log.h"

namespace lumocal {

TFTDIWrapper& TLumoLightmeter::Wrapper()
{
    if (FWrapper == nullptr)
        return FTDIWrapper();
    FWrapper->Load(); // loaded on first use; a failed load stays failed
    return *FWrapper;
}

// The bridge and the serial port are the same device: the port is closed meanwhile and
// found again afterwards, once its tty is back after a write, as it may come back under
// another name. The bridge is the one behind the meter's port where that is known;
// bridges that fit only by serial are refused when there are more than one.
template <typename TOp> auto TLumoLightmeter::WithPortClosed(TOp op)
{
    const bool wasOpen = FMyLumoUSBConnection->Connected();
    const QString meterPort = FMyLumoUSBConnection->Port();
    FMyLumoUSBConnection->CloseUSBCPort();
    QString refusal;
    const auto device = FindFTDIDevice(GetFTDIDeviceList(Wrapper()), GetSerial(), meterPort, &refusal);
    if (!refusal.isEmpty())
        ShowOperator(refusal);
    const auto result = op(device, refusal.isEmpty());
    if (wasOpen) {
        WaitForComPort(meterPort);
        const QString port = FMyLumoUSBConnection->GetConnectedComPort();
        if (!FMyLumoUSBConnection->Connected() && port.startsWith(QLatin1String("COM")))
            FMyLumoUSBConnection->OpenLumoCPort(port);
    }
    return result;
}

QString TLumoLightmeter::getFTDI(bool hex)
{
    return WithPortClosed([&](const std::shared_ptr<TFTDIDevice>& device, bool) {
        if (!device) {
            FFTDIData = false;
            return QStringLiteral("Nix gefunden");
        }
        const QString dump = HexDump(device->Description);
        const QString text = hex ? dump
                                 : QString::asprintf("D2xx %s - %s - %s", qPrintable(device->SerialNumber),
                                                     qPrintable(device->Description), qPrintable(dump));
        FactorsFromBlock(device->Data);
        FFTDIData = true;
        return text;
    });
}

bool TLumoLightmeter::setFTDI()
{
    return WithPortClosed([&](const std::shared_ptr<TFTDIDevice>& device, bool unambiguous) {
        if (!device) {
            if (unambiguous)
                ShowOperator(QStringLiteral("Serial ") + GetSerial() + QStringLiteral(" not found"));
            return false;
        }
        const bool written = WriteFactorsTo(*device);
        if (written)
            FFTDIData = true;
        return written;
    });
}

bool TLumoLightmeter::WriteFactorsTo(TFTDIDevice& device)
{
    TFactorArray factors{};
    for (int c = 0; c < kColorCount; ++c)
        factors[static_cast<size_t>(c)] = getColorFactor(static_cast<TColorList>(c));
    if (const QString refusal = UnstorableFactor(factors); !refusal.isEmpty()) {
        LogError(refusal + QStringLiteral(", nothing written"));
        ShowOperator(refusal);
        return false;
    }
    TLumoFactorData block{};
    FactorsToBlock(block);
    QString refusal;
    if (!AvoidZeroBytes(block, &refusal)) {
        LogError(refusal + QStringLiteral(", nothing written"));
        ShowOperator(refusal);
        return false;
    }
    device.Data = block;
    if (!device.WriteFactorData()) {
        ShowOperator(device.Problem.isEmpty()
                         ? QStringLiteral("The factors could not be written into the meter ") + GetSerial()
                         : device.Problem);
        return false;
    }
    // What the bridge now holds, moved values included.
    FactorsFromBlock(block);
    return true;
}

} // namespace lumocal
