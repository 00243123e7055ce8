/*
 * Loads a D2XX-compatible shared library at run time and forwards six D2XX calls through function
 * pointers bound by name. Load opens the library once and binds the entries. Each FT_ method hands
 * its entry to Call, which holds the recursive mutex, refuses an unbound entry and records an
 * error text for a failing status. The same mutex guards the load state, the last error and the
 * device list that IsInDeviceList searches. FTDIWrapper hands out one process-wide instance and
 * loads its library on first use.
 */
#include "ftdiwrap.h"

#include <algorithm>
#include <cerrno>

#include <QCoreApplication>
#include <QDir>

#include "Log.h"

namespace lumocal {

namespace {

// The array is indexed by the FT_STATUS value. A nullptr slot or a value past the end gets
// FTStatusText's numbered text instead.
const char* StatusText(FT_STATUS status)
{
    static const char* const texts[] = {
        nullptr,
        "Error: Invalid handle",
        "Error: Device could not be found",
        "Error: Device not opend",
        "A I/O error occured",
        "Error: Insufficent Resources",
        "Error: Invalid Parameter",
        "Error: Invalid Baud rate",
        "Error: Device not opened for erase",
        "Error: Device not opened for write",
        "Error: Writing to a device",
        "Error: Read EEPROM",
        "Error: Write EEPROM",
        "Error: Erase EEPROM",
        "Error: EEPROM not present",
        "Error: EEPROM not programmed",
        "Error: Invalid Argument",
        nullptr,
        "A internal error occured. No description available",
    };
    return status < std::size(texts) ? texts[status] : nullptr;
}

} // namespace

QString D2xxLibraryPath()
{
    // A non-empty LUMOCAL_D2XX wins; an empty value counts as unset.
    const QByteArray chosen = qgetenv("LUMOCAL_D2XX");
    if (!chosen.isEmpty())
        return QString::fromLocal8Bit(chosen);
    return QDir(QCoreApplication::applicationDirPath()).filePath(QLatin1String(kD2xxProviderName));
}

QString FTStatusText(FT_STATUS status, int platformError)
{
    const char* text = StatusText(status);
    const QString head = text != nullptr ? QLatin1String(text)
                                         : QStringLiteral("FTDI internal error %1").arg(status);
    // Status 2 with errno 19 reads "Error: Device could not be found (WinAPI error: 19)".
    return head + QStringLiteral(" (WinAPI error: %1)").arg(platformError);
}

TFTDIWrapper::TFTDIWrapper(QString libraryPath) : FPath(std::move(libraryPath)) {}

bool TFTDIWrapper::Load()
{
    // Held through Bind, so calls on other threads, which take the same mutex, see either no
    // entries or all of them.
    std::lock_guard lock(FMutex);
    if (hLib.IsLoaded())
        return true;
    // A failed load is remembered and never retried, so repeated FTDIWrapper() calls do not log
    // the failure again.
    if (FInitFailed)
        return false;
    if (!hLib.Load(FPath.toStdString())) {
        FInitFailed = true;
        LogSourceError(DEB_DEV0, QStringLiteral("D2XX library not loaded: ") + QString::fromStdString(hLib.ErrorText()));
        return false;
    }
    // Bind logs each missing function without failing the load. Those entries stay null, and Call
    // answers FT_NOT_SUPPORTED for them.
    Bind();
    LogSource(DEB_DEV0, QStringLiteral("D2XX library loaded: ") + FPath);
    return true;
}

void TFTDIWrapper::Bind()
{
    const auto bind = [this](auto& entry, const char* name) {
        // Casts the symbol to the member's own pointer type, deduced from the entry passed in.
        entry = reinterpret_cast<std::remove_reference_t<decltype(entry)>>(hLib.Symbol(name));
        if (entry == nullptr)
            LogSourceError(DEB_DEV0, QStringLiteral("D2XX library %1 lacks %2").arg(FPath, QLatin1String(name)));
    };
    bind(FEntries.CreateDeviceInfoList, "FT_CreateDeviceInfoList");
    bind(FEntries.GetDeviceInfoDetail, "FT_GetDeviceInfoDetail");
    bind(FEntries.Open, "FT_Open");
    bind(FEntries.EE_Read, "FT_EE_Read");
    bind(FEntries.EE_Program, "FT_EE_Program");
    bind(FEntries.Close, "FT_Close");
}

bool TFTDIWrapper::Opened() const
{
    std::lock_guard lock(FMutex);
    return hLib.IsLoaded();
}

bool TFTDIWrapper::InitFailed() const
{
    std::lock_guard lock(FMutex);
    return FInitFailed;
}

void* TFTDIWrapper::Lib() const
{
    std::lock_guard lock(FMutex);
    return hLib.Handle();
}

QString TFTDIWrapper::LastErr() const
{
    std::lock_guard lock(FMutex);
    return FLastErr;
}

// Runs one library call under the mutex, so calls never overlap and FLastErr belongs to the call
// that failed. errno is cleared first so that a value left over from earlier work is not reported.
// FLastErr is left unchanged on success.
template <typename TEntry, typename... TArgs>
FT_STATUS TFTDIWrapper::Call(TEntry entry, const char* name, TArgs... args)
{
    std::lock_guard lock(FMutex);
    if (entry == nullptr) {
        FLastErr = QStringLiteral("Error: %1 is not in the D2XX library").arg(QLatin1String(name));
        // Nothing is called; the missing function is named in FLastErr.
        return FT_NOT_SUPPORTED;
    }
    errno = 0;
    const FT_STATUS status = entry(args...);
    if (status != FT_OK)
        FLastErr = FTStatusText(status, errno);
    return status;
}

FT_STATUS TFTDIWrapper::FT_CreateDeviceInfoList(DWORD* lpdwNumDevs)
{
    return Call(FEntries.CreateDeviceInfoList, "FT_CreateDeviceInfoList", lpdwNumDevs);
}

FT_STATUS TFTDIWrapper::FT_GetDeviceInfoDetail(DWORD dwIndex, DWORD* lpdwFlags, DWORD* lpdwType,
                                               DWORD* lpdwID, DWORD* lpdwLocId, void* lpSerialNumber,
                                               void* lpDescription, FT_HANDLE* pftHandle)
{
    return Call(FEntries.GetDeviceInfoDetail, "FT_GetDeviceInfoDetail", dwIndex, lpdwFlags, lpdwType,
                lpdwID, lpdwLocId, lpSerialNumber, lpDescription, pftHandle);
}

FT_STATUS TFTDIWrapper::FT_Open(int deviceNumber, FT_HANDLE* pHandle)
{
    return Call(FEntries.Open, "FT_Open", deviceNumber, pHandle);
}

FT_STATUS TFTDIWrapper::FT_EE_Read(FT_HANDLE ftHandle, PFT_PROGRAM_DATA pData)
{
    return Call(FEntries.EE_Read, "FT_EE_Read", ftHandle, pData);
}

FT_STATUS TFTDIWrapper::FT_EE_Program(FT_HANDLE ftHandle, PFT_PROGRAM_DATA pData)
{
    return Call(FEntries.EE_Program, "FT_EE_Program", ftHandle, pData);
}

FT_STATUS TFTDIWrapper::FT_Close(FT_HANDLE ftHandle)
{
    return Call(FEntries.Close, "FT_Close", ftHandle);
}

// The shared pointers keep the listed devices alive until the next list replaces this one.
void TFTDIWrapper::SetDeviceList(const TFTDIDeviceList& list)
{
    std::lock_guard lock(FMutex);
    FDeviceList = list;
}

bool TFTDIWrapper::IsInDeviceList(const TFTDIDevice* device) const
{
    std::lock_guard lock(FMutex);
    // Compares addresses only, so a device from an earlier list counts as absent once that list is
    // replaced.
    return std::any_of(FDeviceList.begin(), FDeviceList.end(), [device](const auto& d) { return d.get() == device; });
}

TFTDIWrapper& FTDIWrapper()
{
    // Constructed on the first call. Load runs on every call but returns at once after the first
    // attempt, so its result is ignored here and callers learn of a failure through Opened or
    // InitFailed.
    static TFTDIWrapper wrapper(D2xxLibraryPath());
    wrapper.Load();
    return wrapper;
}

} // namespace lumocal
