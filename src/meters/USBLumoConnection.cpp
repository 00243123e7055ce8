// Finding and opening the luminance meter, and its measurement of a stable triple.
#include "USBLumoCPort.h"

#include "Log.h"
#include "PortDiscovery.h"

namespace lumocal {

void TUSBLumoCPort::OpenLumoCPort(const QString& Port)
{
    SetProtocol(kBaudRate, 7, 1, 2, true, false);
    SetOnRxData([this](TSmallCPort*, const uint8_t* bp, uint32_t count) { ReceiveData(bp, count); });
    Open(Port);
}

// Also ends re-opening: a port lost during an identification is no concern of the link.
void TUSBLumoCPort::CloseUSBCPort()
{
    Close();
}

bool TUSBLumoCPort::IsLumoAt(const QString& port)
{
    OpenLumoCPort(port);
    return Connected() && IsLumo();
}

// Bridges of the meter's product ids first, then every present port; never a port
// configured for another of the station's instruments.
QStringList TUSBLumoCPort::Candidates()
{
    const QStringList others = PortsOfOtherInstruments(siLumo);
    QStringList ports;
    if (FindFTDIComPorts(QStringLiteral("6001"), ports, others) ||
        FindFTDIComPorts(QStringLiteral("E732"), ports, others))
        return ports;
    return SearchablePorts(siLumo);
}

QString TUSBLumoCPort::GetConnectedComPort()
{
    if (Connected())
        return Port();
    const QString configured = ConfiguredPort(siLumo);
    if (ComPortExists(configured)) {
        if (IsLumoAt(configured)) {
            FLumoFound = true;
            return Port();
        }
        CloseUSBCPort();
    }
    FLumoFound = false;
    QString result;
    for (const QString& name : Candidates()) {
        if (!ComPortExists(name))
            continue;
        if (IsLumoAt(name)) {
            LogSource(DEB_DEV0, QStringLiteral("Lumo-Port found: %1").arg(name));
            FLumoFound = true;
            WriteConfiguredPort(siLumo, name);
            return name;
        }
        LogSource(DEB_DEV0, QStringLiteral("Port found: %1, but not Lumo").arg(name));
        CloseUSBCPort();
        result = QStringLiteral("?");
    }
    return result;
}

// ---- measurement ----

double TUSBLumoCPort::Startmeasure(double tolerance)
{
    return Measure(tolerance);
}

double TUSBLumoCPort::Startmeasure(double tolerance, TMeasureArray& val)
{
    const double value = Measure(tolerance);
    val = MeasureArray();
    return value;
}

double TUSBLumoCPort::Measure(double tolerance)
{
    {
        std::lock_guard lock(FMutex);
        FMeasureArray.assign(kSamples, kNoMeasurement);
    }
    if (!FLumoFound)
        return kNoMeasurement;
    if (FWatch.Break())
        return kFailedQuery;
    TMeasureArray samples(kSamples, kNoMeasurement);
    for (int attempt = 1; attempt <= kMeasureAttempts; ++attempt) {
        const bool answered = RequestValue();
        samples[static_cast<size_t>(attempt % kSamples)] = answered ? MeasureValue() : kFailedQuery;
        {
            std::lock_guard lock(FMutex);
            FMeasureArray = samples;
        }
        if (IsStable(samples, tolerance))
            return samples[0];
        // A meter that has gone (unplugged or silent) gives no more readings: no minute
        // of retries.
        if (!answered && (!Connected() || Gone()))
            return kFailedQuery;
        if (!SmallPause(kMeasurePauseMs) || FWatch.Break())
            return kFailedQuery;
    }
    return kNoMeasurement;
}

} // namespace lumocal
