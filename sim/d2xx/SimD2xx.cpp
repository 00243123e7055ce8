// The simulated D2XX library: FTDI's interface over the simulated bus that lumocal-sim
// keeps in a file ($LUMOCAL_FTDI_BUS, else ftdi-bus.txt in $LUMOCAL_PORT_DIR).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "D2xxProvider.h"
#include "SimFtdiBus.h"

using lumocal::d2xx::CopyText;
using lumocal::d2xx::IsProgramRecord;
using lumocal::sim::FindSimFtdiDevice;
using lumocal::sim::kSimStringAreaChars;
using lumocal::sim::TSimFtdiBusFile;
using lumocal::sim::TSimFtdiDevice;

namespace {

// The type given for every listed device.
constexpr DWORD kTypeFt232R = 5;
constexpr size_t kManufacturerSize = 32;
constexpr size_t kManufacturerIdSize = 16;

// Only the serial is kept; each call finds the device again in the bus file, so one unplugged
// after opening gives FT_DEVICE_NOT_FOUND.
struct THandle {
    std::string Serial;
};

// Guards gListed and gHandles. WithDevice also holds it across the file access.
std::mutex gMutex;
std::vector<TSimFtdiDevice> gListed; // the plugged devices of the last FT_CreateDeviceInfoList
// Live handles. Lookups compare pointer values, so a closed or foreign handle gives
// FT_INVALID_HANDLE without being dereferenced.
std::set<const THandle*> gHandles;

std::string BusPath()
{
    // LUMOCAL_FTDI_BUS wins; otherwise the bus file name goes in $LUMOCAL_PORT_DIR, or in the
    // current directory when that is unset or empty.
    if (const char* path = std::getenv("LUMOCAL_FTDI_BUS"); path != nullptr && *path != '\0')
        return path;
    const char* dir = std::getenv("LUMOCAL_PORT_DIR");
    return std::string(dir != nullptr && *dir != '\0' ? dir : ".") + "/" + lumocal::sim::kSimFtdiBusName;
}

bool ReadBus(std::vector<TSimFtdiDevice>* devices)
{
    std::string error;
    if (TSimFtdiBusFile(BusPath()).Read(devices, &error))
        return true;
    // BusPath is evaluated again here only for the message.
    std::fprintf(stderr, "lumocal simulated D2XX: %s: %s\n", BusPath().c_str(), error.c_str());
    return false;
}

// The device behind an open handle, as the bus holds it now; null when unplugged.
template <typename TOp> FT_STATUS WithDevice(FT_HANDLE handle, bool write, TOp op)
{
    std::lock_guard lock(gMutex);
    const auto* h = static_cast<const THandle*>(handle);
    if (gHandles.count(h) == 0)
        return FT_INVALID_HANDLE;
    // Stays FT_DEVICE_NOT_FOUND unless the serial is on the bus and plugged; op runs only then.
    FT_STATUS status = FT_DEVICE_NOT_FOUND;
    const auto apply = [&](std::vector<TSimFtdiDevice>& devices) {
        TSimFtdiDevice* device = FindSimFtdiDevice(devices, h->Serial);
        if (device != nullptr && device->Plugged)
            status = op(*device);
    };
    std::string error;
    if (write) {
        // With write set, the device comes from Update's list, so changes op makes pass through
        // Update.
        if (!TSimFtdiBusFile(BusPath()).Update(apply, &error))
            return FT_IO_ERROR;
        return status;
    }
    std::vector<TSimFtdiDevice> devices;
    if (!ReadBus(&devices))
        return FT_IO_ERROR;
    apply(devices);
    return status;
}

} // namespace

LUMOCAL_D2XX_EXPORT FT_STATUS FT_CreateDeviceInfoList(DWORD* lpdwNumDevs)
{
    if (lpdwNumDevs == nullptr)
        return FT_INVALID_PARAMETER;
    std::vector<TSimFtdiDevice> devices;
    if (!ReadBus(&devices))
        return FT_IO_ERROR;
    // Locked only after the file is read. gListed is replaced by the plugged devices in bus order,
    // and its indexes serve FT_GetDeviceInfoDetail and FT_Open until the next call.
    std::lock_guard lock(gMutex);
    gListed.clear();
    std::copy_if(devices.begin(), devices.end(), std::back_inserter(gListed), [](const auto& d) { return d.Plugged; });
    *lpdwNumDevs = static_cast<DWORD>(gListed.size());
    return FT_OK;
}

LUMOCAL_D2XX_EXPORT FT_STATUS FT_GetDeviceInfoDetail(DWORD dwIndex, DWORD* lpdwFlags, DWORD* lpdwType, DWORD* lpdwID,
                                                     DWORD* lpdwLocId, void* lpSerialNumber, void* lpDescription,
                                                     FT_HANDLE* pftHandle)
{
    std::lock_guard lock(gMutex);
    if (dwIndex >= gListed.size())
        return FT_DEVICE_NOT_FOUND;
    const TSimFtdiDevice& d = gListed[dwIndex];
    const lumocal::d2xx::TDeviceDetail detail{d.Flags, kTypeFt232R, d.VendorId, d.ProductId, d.LocId, d.Serial,
                                              d.Presented};
    return ReportDetail(detail, lpdwFlags, lpdwType, lpdwID, lpdwLocId, lpSerialNumber, lpDescription, pftHandle);
}

LUMOCAL_D2XX_EXPORT FT_STATUS FT_Open(int deviceNumber, FT_HANDLE* pHandle)
{
    if (pHandle == nullptr)
        return FT_INVALID_PARAMETER;
    std::lock_guard lock(gMutex);
    // The index refers to the last list. A device unplugged since then still opens, and its later
    // calls fail.
    if (deviceNumber < 0 || static_cast<size_t>(deviceNumber) >= gListed.size())
        return FT_DEVICE_NOT_FOUND;
    // Owned by the caller until FT_Close.
    auto* handle = new THandle{gListed[static_cast<size_t>(deviceNumber)].Serial};
    gHandles.insert(handle);
    *pHandle = handle;
    return FT_OK;
}

LUMOCAL_D2XX_EXPORT FT_STATUS FT_EE_Read(FT_HANDLE ftHandle, PFT_PROGRAM_DATA pData)
{
    if (!IsProgramRecord(pData))
        return FT_INVALID_PARAMETER;
    return WithDevice(ftHandle, false, [&](const TSimFtdiDevice& d) -> FT_STATUS {
        // FailRead is checked before Damaged, so it wins when both are set.
        if (d.FailRead)
            return FT_EEPROM_READ_FAILED;
        if (d.Damaged)
            return FT_EEPROM_NOT_PROGRAMMED;
        pData->VendorId = d.VendorId;
        pData->ProductId = d.ProductId;
        CopyText(d.Manufacturer, pData->Manufacturer, kManufacturerSize);
        // The manufacturer ID is always "FT".
        CopyText("FT", pData->ManufacturerId, kManufacturerIdSize);
        CopyText(d.Stored, pData->Description, FT_DESCRIPTION_SIZE);
        CopyText(d.Serial, pData->SerialNumber, FT_SERIAL_NUMBER_SIZE);
        return FT_OK;
    });
}

LUMOCAL_D2XX_EXPORT FT_STATUS FT_EE_Program(FT_HANDLE ftHandle, PFT_PROGRAM_DATA pData)
{
    if (!IsProgramRecord(pData) || pData->Description == nullptr)
        return FT_INVALID_PARAMETER;
    // strnlen bounds the copy, so a description without a terminator is cut at
    // FT_DESCRIPTION_SIZE. It is copied before the lock is taken.
    const std::string description(pData->Description, strnlen(pData->Description, FT_DESCRIPTION_SIZE));
    return WithDevice(ftHandle, true, [&](TSimFtdiDevice& d) -> FT_STATUS {
        if (d.FailProgram)
            return FT_EEPROM_WRITE_FAILED;
        if (d.Damaged)
            return FT_EEPROM_NOT_PROGRAMMED;
        // Marks the device Damaged, which later reads and programs check, so they return
        // FT_EEPROM_NOT_PROGRAMMED.
        if (d.CutProgram) {
            d.Damaged = true;
            return FT_EEPROM_WRITE_FAILED;
        }
        // The three strings together must fit the device's string area; otherwise nothing is
        // stored.
        if (d.Manufacturer.size() + description.size() + d.Serial.size() > kSimStringAreaChars)
            return FT_EEPROM_WRITE_FAILED;
        d.Stored = description;
        return FT_OK;
    });
}

LUMOCAL_D2XX_EXPORT FT_STATUS FT_Close(FT_HANDLE ftHandle)
{
    std::lock_guard lock(gMutex);
    auto* h = static_cast<THandle*>(ftHandle);
    // erase returns 0 for an unknown handle, so a second close gives FT_INVALID_HANDLE instead of
    // a second delete.
    if (gHandles.erase(h) == 0)
        return FT_INVALID_HANDLE;
    delete h;
    return FT_OK;
}
