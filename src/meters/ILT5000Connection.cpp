// Finding, opening and initialising the ILT5000, and its readings by measurement type.
#include "ILT5000USBCPort.h"

#include <limits>

#include "Log.h"
#include "PortDiscovery.h"

namespace lumocal {

// ---- connection ----

void TILT5000USBCPort::OpenConnection(const QString& port)
{
    SetProtocol(kBaudRate, 8, 1, 0, false, false);
    // Received bytes go to ReceiveData.
    SetOnRxData(
        [this](TSmallCPort*, const uint8_t* bp, uint32_t count) { ReceiveData(bp, count); });
    FDraining = false; // a late answer of another port is no concern of this one
    Open(port);
    SetProtocol(kBaudRate, 8, 1, 0, false, false);
}

// Also ends re-opening: a port lost during an identification is no concern of the link.
void TILT5000USBCPort::CloseConnection()
{
    Close();
}

bool TILT5000USBCPort::IsILT5000At(const QString& port)
{
    // On success the port stays open; on failure the caller closes it.
    OpenConnection(port);
    return Connected() && IsILT5000();
}

QString TILT5000USBCPort::GetConnectedComPort()
{
    if (Connected())
        return Port();
    QString configured = ConfiguredPort(siILT5000);
    // A configured name without "COM" is replaced by COM2 before the first try.
    if (!configured.contains(QLatin1String("COM")))
        configured = QStringLiteral("COM2");
    if (IsILT5000At(configured))
        return Port();
    CloseConnection();
    // Ports that do not exist are skipped. The first one that identifies is written to the
    // settings, so it is tried first next time.
    for (const QString& name : SearchablePorts(siILT5000)) {
        if (!ComPortExists(name))
            continue;
        if (IsILT5000At(name)) {
            LogSource(DEB_DEV0, QStringLiteral("ILT5000-Port found: %1").arg(name));
            WriteConfiguredPort(siILT5000, name);
            return name;
        }
        LogSource(DEB_DEV0, QStringLiteral("Port found: %1, but not ILT5000").arg(name));
        CloseConnection();
    }
    return QStringLiteral("?");
}

void TILT5000USBCPort::Init()
{
    // Nothing is done on a closed port, or when Init already ran.
    if (!Connected() || FInited)
        return;
    echooff();
    getmodelname();
    clearambientlevel();
    usefactorydark();
    stopintegrate();
    stoppeak();
    FApiVersion = getapiversion();
    FSelectedCalFactor = getcalfactor();
    const int stored = ILT5000Settings().RWInteger(QStringLiteral("SelectedCalFactor"), 0);
    // The selection stored in the settings overrides the one the instrument reports.
    if (stored != FSelectedCalFactor)
        SetSelectedCalFactor(stored);
    ReadCalibrationTable();
    FIrradianceValue = getirradiance();
    setUsefeedback(frAuto, false);
    setSampletime(ILT5000Settings().ReadInteger(QStringLiteral("SampleTime"), 100), false);
    // The time is read back, because setSampletime clamps what it sends.
    FSampleTime = getSampletime();
    // FInited is set even if some of these commands failed.
    FInited = true;
}

void TILT5000USBCPort::ReadCalibrationTable()
{
    {
        std::lock_guard lock(FResultMutex);
        // Entry 0 is always "Off".
        FCalFactors[0] = TCalFactor{QStringLiteral("Off"), 0, 0};
    }
    for (int n = 1; n <= kMaxCalibrationNumber; ++n) {
        TCalFactor entry;
        // An answer of fewer than three fields becomes the whole description, so a lone "-501" or
        // "-502" lands in desc; such entries keep their previous contents.
        if (!getcalfactor(n, entry) || entry.desc == QLatin1String("-501") ||
            entry.desc == QLatin1String("-502"))
            continue;
        std::lock_guard lock(FResultMutex);
        FCalFactors[static_cast<size_t>(n)] = entry;
    }
}

// ---- readings and selections ----

double TILT5000USBCPort::getMeasure(TDataDisplay dataview)
{
    // ddDefault is resolved to the link's own type; any type without a read command gives NaN.
    const TDataDisplay view = dataview == ddDefault ? GetDataDisplay() : dataview;
    switch (view) {
    case ddCurrent:
        return getcurrent();
    case ddLightLevel:
        return getirradiance();
    case ddTransmission:
        return gettrans();
    case ddIntegrate:
        return getintegrate();
    default:
        return std::numeric_limits<double>::quiet_NaN();
    }
}

bool TILT5000USBCPort::setIsIntegrate(bool b)
{
    return b ? startintegrate() : stopintegrate();
}

bool TILT5000USBCPort::SetSelectedCalFactor(TCalibrationNumber n)
{
    if (n < 0 || n > kMaxCalibrationNumber) {
        LogSourceError(DEB_DEV0,
                       QStringLiteral("ILT5000 calibration factor %1 is not in the table").arg(n));
        return false;
    }
    // The settings and FSelectedCalFactor take n before the instrument answers, and keep it even
    // if usecalfactortemp fails.
    FSelectedCalFactor = n;
    ILT5000Settings().WriteInteger(QStringLiteral("SelectedCalFactor"), n);
    return usecalfactortemp(n);
}

TCalFactor TILT5000USBCPort::getCalibrationFactor(int n) const
{
    // A number outside the table gives a default entry: empty description and zero values.
    if (n < 0 || n > kMaxCalibrationNumber)
        return {};
    std::lock_guard lock(FResultMutex);
    return FCalFactors[static_cast<size_t>(n)];
}

} // namespace lumocal
