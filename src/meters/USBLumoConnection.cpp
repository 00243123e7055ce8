// Finding and opening the luminance meter, and its measurement of a stable triple.
#include "USBLumoCPort.h"

#include "Log.h"
#include "PortDiscovery.h"
#include "XmlSettings.h"

namespace lumocal {

namespace {

constexpr int kFirstScannedPort = 2;
constexpr int kLastScannedPort = 35;
const QString kSection = QStringLiteral("LumoConfig");
const QString kComPortKey = QStringLiteral("COMPORT");

} // namespace

void TUSBLumoCPort::OpenLumoCPort(const QString& Port)
{
    SetProtocol(kBaudRate, 7, 1, 2, true, false);
    SetOnRxData([this](TSmallCPort*, const uint8_t* bp, uint32_t count) { ReceiveData(bp, count); });
    Open(Port);
}

void TUSBLumoCPort::CloseUSBCPort()
{
    if (Connected())
        Close();
}

bool TUSBLumoCPort::IsLumoAt(const QString& port)
{
    OpenLumoCPort(port);
    return Connected() && IsLumo();
}

// Bridges of the meter's product ids first, then every present port COM2..COM35.
QStringList TUSBLumoCPort::Candidates()
{
    QStringList ports;
    if (FindFTDIComPorts(QStringLiteral("6001"), ports) || FindFTDIComPorts(QStringLiteral("E732"), ports))
        return ports;
    for (int n = kFirstScannedPort; n <= kLastScannedPort; ++n) {
        const QString name = QStringLiteral("COM%1").arg(n);
        if (ComPortExists(name))
            ports << name;
    }
    return ports;
}

QString TUSBLumoCPort::GetConnectedComPort()
{
    if (Connected())
        return Port();
    const QString configured = GlobalSettings().ReadString(kSection, kComPortKey, QStringLiteral("COM6"));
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
            GlobalSettings().WriteString(kSection, kComPortKey, name);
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
        // A meter that has gone (unplugged) gives no more readings: no minute of retries.
        if (!answered && !Connected())
            return kFailedQuery;
        SmallPause(kMeasurePauseMs);
    }
    return kNoMeasurement;
}

} // namespace lumocal
