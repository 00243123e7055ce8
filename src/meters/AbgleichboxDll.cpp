#include "AbgleichboxDll.h"

#include <algorithm>
#include <vector>

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include "Log.h"

namespace lumocal {

namespace {

std::mutex gMessageMutex;
TOperatorMessage gOnMessage;

} // namespace

QString TAbgleichBoxDLL::DefaultLibraryPath()
{
    const QString configured = qEnvironmentVariable("LUMOCAL_BOX_LIB");
    if (!configured.isEmpty())
        return configured;
    return QDir(QCoreApplication::applicationDirPath()).filePath(QLatin1String(kLibraryName));
}

void TAbgleichBoxDLL::SetOnMessage(TOperatorMessage show)
{
    std::lock_guard lock(gMessageMutex);
    gOnMessage = std::move(show);
}

void TAbgleichBoxDLL::ShowMessage(const QString& text)
{
    TOperatorMessage show;
    {
        std::lock_guard lock(gMessageMutex);
        show = gOnMessage;
    }
    if (show)
        show(text);
    else
        LogError(text);
}

TAbgleichBoxDLL::TAbgleichBoxDLL(const QString& libraryPath)
{
    LogDebug(QStringLiteral("Trying to LoadLibrary (NEVAdeviceControl.dll)"));
    const bool loaded = FLibrary.Load(QFile::encodeName(libraryPath).toStdString());
    if (!loaded) {
        LogDebug(QStringLiteral("%1: %2").arg(libraryPath, QString::fromStdString(FLibrary.ErrorText())));
        ShowMessage(QStringLiteral("LoadLib NEVAdeviceControl.dll failed"));
    }
    const bool bound = loaded && BindEntryPoints();
    LogDebug(bound ? QStringLiteral("Library with all function successfully loaded.")
                   : QStringLiteral("Error with dll functions!"));
    if (!GetDeviceHandle()) {
        LogDebug(QStringLiteral("Try to connect to Abgleichbox..."));
        connect();
    }
}

TAbgleichBoxDLL::~TAbgleichBoxDLL()
{
    NEVAdestroy();
    ForgetEntryPoints();
    FLibrary.Unload();
}

template <class F> bool TAbgleichBoxDLL::Bind(const char* name, F& slot)
{
    slot = reinterpret_cast<F>(FLibrary.Symbol(name));
    if (slot)
        return true;
    if (FLibrary.IsLoaded())
        LogDebug(QStringLiteral("%1 missing in the box library").arg(QLatin1String(name)));
    ForgetEntryPoints();
    FLibrary.Unload();
    return false;
}

bool TAbgleichBoxDLL::BindEntryPoints()
{
    // In the documented order; the first one missing ends the lookups.
    return Bind("NEVAdeviceCreateInit", NEVAdeviceCreateInit) && Bind("NEVAdeviceDestroy", NEVAdeviceDestroy) &&
        Bind("NEVAdeviceFindPort", NEVAdeviceFindPort) && Bind("NEVAdeviceGetPort", NEVAdeviceGetPort) &&
        Bind("NEVAdeviceGetLastError", NEVAdeviceGetLastError) &&
        Bind("NEVAdeviceGetVersion", NEVAdeviceGetVersion) &&
        Bind("NEVAdeviceGetSystemVersion", NEVAdeviceGetSystemVersion) &&
        Bind("NEVAdeviceSetIL1700Button", NEVAdeviceSetIL1700Button) &&
        Bind("NEVAdeviceSetCurrentSource", NEVAdeviceSetCurrentSource) &&
        Bind("NEVAdeviceGetIL1700IntegrateState", NEVAdeviceGetIL1700IntegrateState) &&
        Bind("NEVAdeviceGetStimulatorCalibrationData", NEVAdeviceGetStimulatorCalibrationData);
}

// Entry points of an unloaded library would point into unmapped code.
void TAbgleichBoxDLL::ForgetEntryPoints()
{
    NEVAdeviceCreateInit = nullptr;
    NEVAdeviceDestroy = nullptr;
    NEVAdeviceFindPort = nullptr;
    NEVAdeviceGetPort = nullptr;
    NEVAdeviceGetLastError = nullptr;
    NEVAdeviceGetVersion = nullptr;
    NEVAdeviceGetSystemVersion = nullptr;
    NEVAdeviceSetIL1700Button = nullptr;
    NEVAdeviceSetCurrentSource = nullptr;
    NEVAdeviceGetIL1700IntegrateState = nullptr;
    NEVAdeviceGetStimulatorCalibrationData = nullptr;
}

bool TAbgleichBoxDLL::connect()
{
    if (!GetDeviceHandle()) {
        NEVAcreateInit(1);
        LogDebug(GetDeviceHandle() ? QStringLiteral("Init Abgleichbox sucessfull")
                                   : QStringLiteral("Init Abgleichbox failed"));
    }
    return true;
}

bool TAbgleichBoxDLL::NEVAcreateInit(int32_t modus)
{
    std::lock_guard lock(FCallMutex);
    if (!NEVAdeviceCreateInit)
        return false;
    FNEVAdeviceHandle = NEVAdeviceCreateInit(modus);
    if (GetDeviceHandle())
        return true;
    QString reason;
    ReadWide("NEVAdeviceGetLastError", kTextSize, reason,
             [&](char16_t* buffer, int32_t size) { return NEVAdeviceGetLastError(buffer, size); });
    LogError(QStringLiteral("Abgleichbox: ") + reason);
    return false;
}

bool TAbgleichBoxDLL::NEVAdestroy()
{
    std::lock_guard lock(FCallMutex);
    void* handle = FNEVAdeviceHandle.exchange(nullptr);
    return handle && NEVAdeviceDestroy && NEVAdeviceDestroy(handle) != 0;
}

bool TAbgleichBoxDLL::NEVAfindPort(QString& portName, int size)
{
    std::lock_guard lock(FCallMutex);
    return NEVAdeviceFindPort &&
           ReadWide("NEVAdeviceFindPort", size, portName,
                    [&](char16_t* buffer, int32_t n) { return NEVAdeviceFindPort(buffer, n); });
}

// Only with a device: the library is never handed a null handle.
bool TAbgleichBoxDLL::NEVAgetPort(QString& portName, int size)
{
    std::lock_guard lock(FCallMutex);
    void* handle = FNEVAdeviceHandle.load();
    return handle && ReadWide("NEVAdeviceGetPort", size, portName, [&](char16_t* buffer, int32_t n) {
               return NEVAdeviceGetPort(handle, buffer, n);
           });
}

bool TAbgleichBoxDLL::NEVAgetLastError(QString& errorText, int size)
{
    std::lock_guard lock(FCallMutex);
    return GetDeviceHandle() &&
           ReadWide("NEVAdeviceGetLastError", size, errorText,
                    [&](char16_t* buffer, int32_t n) { return NEVAdeviceGetLastError(buffer, n); });
}

bool TAbgleichBoxDLL::NEVAgetVersion(QString& version, int size)
{
    std::lock_guard lock(FCallMutex);
    return GetDeviceHandle() &&
           ReadWide("NEVAdeviceGetVersion", size, version,
                    [&](char16_t* buffer, int32_t n) { return NEVAdeviceGetVersion(buffer, n); });
}

bool TAbgleichBoxDLL::NEVAgetSystemVersion(QString& version, int size)
{
    std::lock_guard lock(FCallMutex);
    void* handle = FNEVAdeviceHandle.load();
    return handle && ReadWide("NEVAdeviceGetSystemVersion", size, version, [&](char16_t* buffer, int32_t n) {
               return NEVAdeviceGetSystemVersion(handle, buffer, n);
           });
}

bool TAbgleichBoxDLL::NEVAsetIL1700Button(int32_t buttonNo)
{
    std::lock_guard lock(FCallMutex);
    void* handle = FNEVAdeviceHandle.load();
    return handle && NEVAdeviceSetIL1700Button(handle, buttonNo) != 0;
}

bool TAbgleichBoxDLL::NEVAsetCurrentSource(int32_t source, int32_t current, int32_t divider)
{
    std::lock_guard lock(FCallMutex);
    void* handle = FNEVAdeviceHandle.load();
    return handle && NEVAdeviceSetCurrentSource(handle, source, current, divider) != 0;
}

bool TAbgleichBoxDLL::NEVAgetIL1700IntegrateState(int32_t& state)
{
    std::lock_guard lock(FCallMutex);
    void* handle = FNEVAdeviceHandle.load();
    return handle && NEVAdeviceGetIL1700IntegrateState(handle, &state) != 0;
}

bool TAbgleichBoxDLL::NEVAgetStimulatorCalibrationData(QByteArray& data, int size)
{
    std::lock_guard lock(FCallMutex);
    void* handle = FNEVAdeviceHandle.load();
    if (!handle || size <= 0)
        return false;
    std::vector<char> buffer(static_cast<size_t>(size) + kGuardUnits, '\0');
    const bool ok = NEVAdeviceGetStimulatorCalibrationData(handle, buffer.data(), size) != 0;
    if (std::any_of(buffer.begin() + size, buffer.end(), [](char c) { return c != '\0'; }))
        ReportOverrun("NEVAdeviceGetStimulatorCalibrationData");
    data = QByteArray(buffer.data(), size);
    return ok;
}

template <class Call> bool TAbgleichBoxDLL::ReadWide(const char* entry, int size, QString& text, Call call)
{
    text.clear();
    if (size <= 0)
        return false;
    std::vector<char16_t> buffer(static_cast<size_t>(size) + kGuardUnits, u'\0');
    const bool ok = call(buffer.data(), size) != 0;
    if (std::any_of(buffer.begin() + size, buffer.end(), [](char16_t c) { return c != u'\0'; }))
        ReportOverrun(entry);
    // Terminated within the size we named, whether the library did so or not.
    buffer[static_cast<size_t>(size) - 1] = u'\0';
    text = QString::fromUtf16(buffer.data());
    return ok;
}

void TAbgleichBoxDLL::ReportOverrun(const char* entry)
{
    LogError(QStringLiteral("%1 wrote beyond its buffer; the rest is ignored").arg(QLatin1String(entry)));
}

QString TAbgleichBoxDLL::GetComPort()
{
    QString port;
    if (!NEVAgetPort(port, kPortNameSize) || port.isEmpty())
        port = QStringLiteral("?");
    LogDebugFmt("Abgleichbox Port %s", qPrintable(port));
    return port;
}

bool TAbgleichBoxDLL::getIntState()
{
    int32_t state = 0;
    return NEVAgetIL1700IntegrateState(state) && state == 1;
}

} // namespace lumocal
