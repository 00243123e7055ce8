/*
 * Wraps a dynamically loaded calibration-box library. The constructor loads it, binds its entry
 * points and opens a device; the NEVA methods then forward to those entry points. Each library
 * call runs through FWorker under a time limit, and a call that overruns is reported through
 * ShowMessage. Calls that need a device are skipped when no handle is held. Text and data reads go
 * through FillBuffer, which adds zeroed guard units past the size it names in order to detect
 * overruns. The destructor destroys the device, clears the entry points and unloads the library
 * only when no call is still running.
 */
#include "AbgleichboxDll.h"

#include <algorithm>
#include <vector>

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include "Log.h"

namespace lumocal {

namespace {

// Guards gOnMessage, a single callback shared by every box object.
std::mutex gMessageMutex;
TOperatorMessage gOnMessage;

} // namespace

// LUMOCAL_BOX_LIB, when set and non-empty, takes precedence over the library beside the
// executable.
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

// The callback is copied under the lock and called outside it, so a callback that calls
// SetOnMessage cannot deadlock; without a callback, the text goes to the error log.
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

// A failed load does not throw: the object is still built with null entry points, and the NEVA
// calls then return false or 0.
TAbgleichBoxDLL::TAbgleichBoxDLL(const QString& libraryPath, TBoxLimits limits) : FLimits(limits)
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
    // The device is destroyed first, while NEVAdeviceDestroy is still bound.
    NEVAdestroy();
    ForgetEntryPoints();
    // A call still inside the library (stopped or hung) keeps it: unloading pulls its code away.
    if (FWorker.Idle())
        FLibrary.Unload();
    else
        FLibrary.Abandon();
}

// The limit is shown in seconds, so 2500 ms appears as 2.5. The result is empty whenever the call
// gave no answer.
template <class R>
std::optional<R> TAbgleichBoxDLL::InLibrary(const char* entry, std::function<R()> call, unsigned limitMs)
{
    TCallWorker::TOutcome outcome{};
    std::optional<R> result = FWorker.Call<R>(std::move(call), limitMs, &outcome);
    if (outcome == TCallWorker::TOutcome::Overran)
        ShowMessage(QStringLiteral("The calibration box library did not return from %1 within %2 s; the box is not "
                                   "used until the program starts again")
                        .arg(QLatin1String(entry))
                        .arg(limitMs / 1000.0));
    return result;
}

// Only with a device: the library is never handed a null handle.
template <class F, class... A> int32_t TAbgleichBoxDLL::WithHandle(const char* entry, F fn, A... args)
{
    // The handle is loaded once and copied into the lambda, so a concurrent NEVAdestroy cannot
    // change it mid-call. A missing handle or entry point counts as a 0 answer.
    void* handle = FNEVAdeviceHandle.load();
    if (!handle || !fn)
        return 0;
    return InLibrary<int32_t>(entry, [=] { return fn(handle, args...); }).value_or(0);
}

// A missing symbol clears every bound entry point and unloads the library, so a partly bound
// library is never kept.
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

// Returns true whatever the outcome; GetDeviceHandle tells whether the device opened.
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
    if (!NEVAdeviceCreateInit)
        return false;
    // The create call uses FLimits.CreateMs instead of the default limit.
    const auto handle = InLibrary<void*>(
        "NEVAdeviceCreateInit", [fn = NEVAdeviceCreateInit, modus] { return fn(modus); }, FLimits.CreateMs);
    FNEVAdeviceHandle = handle.value_or(nullptr);
    if (GetDeviceHandle() || !handle)
        return GetDeviceHandle(); // without an answer there is no error text to ask for
    QString reason;
    ReadWide("NEVAdeviceGetLastError", kTextSize, reason, NEVAdeviceGetLastError);
    LogError(QStringLiteral("Abgleichbox: ") + reason);
    return false;
}

bool TAbgleichBoxDLL::NEVAdestroy()
{
    // exchange clears the stored handle before the call, so later calls see no device even if
    // destroy fails or overruns.
    void* handle = FNEVAdeviceHandle.exchange(nullptr);
    const auto destroy = NEVAdeviceDestroy;
    return handle && destroy &&
           InLibrary<int32_t>("NEVAdeviceDestroy", [=] { return destroy(handle); }).value_or(0) != 0;
}

bool TAbgleichBoxDLL::NEVAfindPort(QString& portName, int size)
{
    // FindPort takes no handle, so it can run before a device is opened.
    return NEVAdeviceFindPort && ReadWide("NEVAdeviceFindPort", size, portName, NEVAdeviceFindPort);
}

// The calls with a device handle: the library is never handed a null handle.
bool TAbgleichBoxDLL::NEVAgetPort(QString& portName, int size)
{
    // GetPort and GetSystemVersion take the handle, so a lambda adapts them to ReadWide's (buffer,
    // size) call; GetLastError and GetVersion are passed directly.
    void* handle = FNEVAdeviceHandle.load();
    return handle && ReadWide("NEVAdeviceGetPort", size, portName,
                              [fn = NEVAdeviceGetPort, handle](char16_t* b, int32_t n) { return fn(handle, b, n); });
}

bool TAbgleichBoxDLL::NEVAgetLastError(QString& errorText, int size)
{
    return GetDeviceHandle() && ReadWide("NEVAdeviceGetLastError", size, errorText, NEVAdeviceGetLastError);
}

bool TAbgleichBoxDLL::NEVAgetVersion(QString& version, int size)
{
    return GetDeviceHandle() && ReadWide("NEVAdeviceGetVersion", size, version, NEVAdeviceGetVersion);
}

bool TAbgleichBoxDLL::NEVAgetSystemVersion(QString& version, int size)
{
    void* handle = FNEVAdeviceHandle.load();
    return handle &&
           ReadWide("NEVAdeviceGetSystemVersion", size, version,
                    [fn = NEVAdeviceGetSystemVersion, handle](char16_t* b, int32_t n) { return fn(handle, b, n); });
}

bool TAbgleichBoxDLL::NEVAsetIL1700Button(int32_t buttonNo)
{
    return WithHandle("NEVAdeviceSetIL1700Button", NEVAdeviceSetIL1700Button, buttonNo) != 0;
}

bool TAbgleichBoxDLL::NEVAsetCurrentSource(int32_t source, int32_t current, int32_t divider)
{
    return WithHandle("NEVAdeviceSetCurrentSource", NEVAdeviceSetCurrentSource, source, current, divider) != 0;
}

bool TAbgleichBoxDLL::NEVAgetIL1700IntegrateState(int32_t& state)
{
    void* handle = FNEVAdeviceHandle.load();
    if (!handle)
        return false;
    // A one-element buffer receives the state; the library is given no size, so the guard units
    // catch any write past it.
    const auto answer = FillBuffer<int32_t>(
        "NEVAdeviceGetIL1700IntegrateState", 1,
        [fn = NEVAdeviceGetIL1700IntegrateState, handle](int32_t* s, int32_t) { return fn(handle, s); });
    if (!answer || !answer->first)
        return false;
    state = answer->second[0];
    return true;
}

bool TAbgleichBoxDLL::NEVAgetStimulatorCalibrationData(QByteArray& data, int size)
{
    void* handle = FNEVAdeviceHandle.load();
    if (!handle || size <= 0)
        return false;
    const auto answer = FillBuffer<char>(
        "NEVAdeviceGetStimulatorCalibrationData", size,
        [fn = NEVAdeviceGetStimulatorCalibrationData, handle](char* b, int32_t n) { return fn(handle, b, n); });
    if (!answer)
        return false;
    // Whenever the call answers, data takes exactly size bytes, even when the library reports
    // failure; the return value is the library's own result.
    data = QByteArray(answer->second.data(), size);
    return answer->first;
}

// call owns nothing of the caller's: it may run on after a stop ended the wait.
template <class T, class Call>
std::optional<std::pair<bool, std::vector<T>>> TAbgleichBoxDLL::FillBuffer(const char* entry, int size, Call call)
{
    auto answer = InLibrary<std::pair<bool, std::vector<T>>>(entry, [call, size] {
        // The buffer is made inside the call, so a call still running after the wait ended writes
        // into its own buffer and not into the caller's memory.
        std::vector<T> buffer(static_cast<size_t>(size) + kGuardUnits, T{});
        const bool ok = call(buffer.data(), size) != 0;
        return std::make_pair(ok, std::move(buffer));
    });
    // The kGuardUnits past size start at zero; any nonzero unit means the library wrote beyond the
    // size it was given. For example, with a size of 8, units 8 onward are checked.
    if (answer && std::any_of(answer->second.begin() + size, answer->second.end(), [](T c) { return c != T{}; }))
        ReportOverrun(entry);
    return answer;
}

template <class Call> bool TAbgleichBoxDLL::ReadWide(const char* entry, int size, QString& text, Call call)
{
    text.clear();
    // A size of 0 or less makes no call and returns false, leaving text empty.
    auto answer = size > 0 ? FillBuffer<char16_t>(entry, size, call) : std::nullopt;
    if (!answer)
        return false;
    // Terminated within the size we named, whether the library did so or not.
    answer->second[static_cast<size_t>(size) - 1] = u'\0';
    // fromUtf16 stops at the first zero, so text ends at the library's own terminator or after at
    // most size-1 units.
    text = QString::fromUtf16(answer->second.data());
    return answer->first;
}

void TAbgleichBoxDLL::ReportOverrun(const char* entry)
{
    LogError(QStringLiteral("%1 wrote beyond its buffer; the rest is ignored").arg(QLatin1String(entry)));
}

QString TAbgleichBoxDLL::GetComPort()
{
    QString port;
    // A failed read and an empty port both show as "?".
    if (!NEVAgetPort(port, kPortNameSize) || port.isEmpty())
        port = QStringLiteral("?");
    LogDebugFmt("Abgleichbox Port %s", qPrintable(port));
    return port;
}

bool TAbgleichBoxDLL::getIntState()
{
    int32_t state = 0;
    // Only an integrate state of exactly 1 counts as true; a failed read gives false.
    return NEVAgetIL1700IntegrateState(state) && state == 1;
}

} // namespace lumocal
