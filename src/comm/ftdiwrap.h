#pragma once
#include <memory>
#include <mutex>
#include <vector>

#include <QString>

#include "D2xxApi.h"
#include "SharedLibrary.h"

namespace lumocal {

struct TFTDIDevice;
using TFTDIDeviceList = std::vector<std::shared_ptr<TFTDIDevice>>;

// The library name that LUMOCAL_D2XX names, else the project's libftdi1 provider beside
// the executable.
QString D2xxLibraryPath();
inline constexpr const char* kD2xxProviderName = "liblumocal-d2xx.so";

// The text LastErr gives for a failed call's status and the platform error.
QString FTStatusText(FT_STATUS status, int platformError);

// A D2XX-compatible library loaded at run time and bound by name. The six methods call
// the library's function of the same name; a function the library lacks is never called
// (FT_NOT_SUPPORTED). Calls may come from any thread; they are serialised.
class TFTDIWrapper {
public:
    explicit TFTDIWrapper(QString libraryPath);
    TFTDIWrapper(const TFTDIWrapper&) = delete;
    TFTDIWrapper& operator=(const TFTDIWrapper&) = delete;

    // Loads the library on the first call; a load that failed is not tried again.
    bool Load();
    bool Opened() const;
    bool InitFailed() const;
    void* Lib() const;
    QString LastErr() const;

    FT_STATUS FT_CreateDeviceInfoList(DWORD* lpdwNumDevs);
    FT_STATUS FT_GetDeviceInfoDetail(DWORD dwIndex, DWORD* lpdwFlags, DWORD* lpdwType, DWORD* lpdwID,
                                     DWORD* lpdwLocId, void* lpSerialNumber, void* lpDescription,
                                     FT_HANDLE* pftHandle);
    FT_STATUS FT_Open(int deviceNumber, FT_HANDLE* pHandle);
    FT_STATUS FT_EE_Read(FT_HANDLE ftHandle, PFT_PROGRAM_DATA pData);
    FT_STATUS FT_EE_Program(FT_HANDLE ftHandle, PFT_PROGRAM_DATA pData);
    FT_STATUS FT_Close(FT_HANDLE ftHandle);

    // The latest device list made through this wrapper; positions refer to it.
    void SetDeviceList(const TFTDIDeviceList& list);
    bool IsInDeviceList(const TFTDIDevice* device) const;

private:
    struct TEntries {
        PFN_FT_CreateDeviceInfoList CreateDeviceInfoList = nullptr;
        PFN_FT_GetDeviceInfoDetail GetDeviceInfoDetail = nullptr;
        PFN_FT_Open Open = nullptr;
        PFN_FT_EE_Read EE_Read = nullptr;
        PFN_FT_EE_Program EE_Program = nullptr;
        PFN_FT_Close Close = nullptr;
    };

    void Bind();
    template <typename TEntry, typename... TArgs>
    FT_STATUS Call(TEntry entry, const char* name, TArgs... args);

    const QString FPath;
    mutable std::recursive_mutex FMutex;
    TSharedLibrary hLib;
    bool FInitFailed = false;
    QString FLastErr;
    TEntries FEntries;
    TFTDIDeviceList FDeviceList;
};

// The process-wide wrapper, made on first use, its library loaded then.
TFTDIWrapper& FTDIWrapper();

} // namespace lumocal
