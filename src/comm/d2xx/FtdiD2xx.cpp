// The D2XX-compatible library over libftdi1 and libusb, for real FTDI bridges: lists
// the bridges with serial, description, ids and location, and reads and programs the
// product description in their configuration memory. Strings are decoded from the raw
// descriptors by our own code (FtdiEepromCodec). After closing, the kernel's serial
// driver is attached again, so the instrument's tty comes back.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <ftdi.h>
#include <libusb.h>

#include "D2xxProvider.h"
#include "FtdiEepromCodec.h"

using lumocal::d2xx::ChipFromRelease;
using lumocal::d2xx::CopyText;
using lumocal::d2xx::DecodeEepromStrings;
using lumocal::d2xx::IsProgramRecord;
using lumocal::d2xx::TDeviceDetail;
using lumocal::d2xx::DecodeStringDescriptor;
using lumocal::d2xx::EncodeProductString;
using lumocal::d2xx::HasValidChecksum;
using lumocal::d2xx::TEepromStrings;
using lumocal::d2xx::TFtdiChip;

namespace {

constexpr uint16_t kFtdiVendor = 0x0403;
constexpr DWORD kTypeUnknown = 3;
constexpr int kEepromWords = 128;
constexpr unsigned char kWriteLatency = 0x77; // as FTDI's own tool sets it for programming
constexpr unsigned kUsbTimeoutMs = 1000;
constexpr size_t kManufacturerSize = 32;
constexpr size_t kManufacturerIdSize = 16;

struct TListed {
    libusb_device* Device = nullptr; // referenced while listed
    TDeviceDetail Detail;
};

std::mutex gMutex;
libusb_context* gUsb = nullptr;
std::vector<TListed> gListed;
std::set<ftdi_context*> gOpen;

void Report(const std::string& what)
{
    std::fprintf(stderr, "lumocal D2XX (libftdi1): %s\n", what.c_str());
}

void ClearList()
{
    for (TListed& d : gListed)
        libusb_unref_device(d.Device);
    gListed.clear();
}

// A string descriptor as raw bytes, decoded by our own code; empty when unreadable.
std::string StringDescriptor(libusb_device_handle* h, uint8_t index)
{
    unsigned char buffer[255];
    if (index == 0)
        return {};
    const int languages = libusb_get_string_descriptor(h, 0, 0, buffer, sizeof buffer);
    const uint16_t language = languages >= 4 ? static_cast<uint16_t>(buffer[2] | (buffer[3] << 8)) : 0x0409;
    const int n = libusb_get_string_descriptor(h, index, language, buffer, sizeof buffer);
    std::string text;
    if (n < 2 || !DecodeStringDescriptor(buffer, static_cast<size_t>(n), &text))
        return {};
    return text;
}

DWORD LocationId(libusb_device* device)
{
    uint8_t ports[8];
    const int depth = libusb_get_port_numbers(device, ports, sizeof ports);
    DWORD location = libusb_get_bus_number(device);
    for (int i = 0; i < depth && i < 7; ++i)
        location = (location << 4) | (ports[i] & 0x0F);
    return location;
}

// Opening only reads descriptors: the kernel's serial driver stays attached.
void ReadStrings(TListed& listed, const libusb_device_descriptor& descriptor)
{
    libusb_device_handle* h = nullptr;
    if (libusb_open(listed.Device, &h) != 0) {
        Report("cannot open a bridge to read its strings (permissions? see the udev notes)");
        return;
    }
    listed.Detail.Serial = StringDescriptor(h, descriptor.iSerialNumber);
    listed.Detail.Description = StringDescriptor(h, descriptor.iProduct);
    libusb_close(h);
}

bool ListDevices()
{
    ClearList();
    if (gUsb == nullptr && libusb_init(&gUsb) != 0) {
        gUsb = nullptr;
        return false;
    }
    libusb_device** devices = nullptr;
    const ssize_t count = libusb_get_device_list(gUsb, &devices);
    if (count < 0)
        return false;
    for (ssize_t i = 0; i < count; ++i) {
        libusb_device_descriptor descriptor{};
        if (libusb_get_device_descriptor(devices[i], &descriptor) != 0 || descriptor.idVendor != kFtdiVendor)
            continue;
        TListed listed{libusb_ref_device(devices[i]),
                       {0, kTypeUnknown, descriptor.idVendor, descriptor.idProduct, LocationId(devices[i]), {}, {}}};
        ReadStrings(listed, descriptor);
        gListed.push_back(listed);
    }
    libusb_free_device_list(devices, 1);
    return true;
}

// The raw configuration memory; a 93x46 part answers the upper half with the lower.
bool ReadImage(ftdi_context* ftdi, TFtdiChip chip, std::vector<uint8_t>* image)
{
    image->assign(2 * kEepromWords, 0);
    for (int word = 0; word < kEepromWords; ++word) {
        unsigned short value = 0;
        if (ftdi_read_eeprom_location(ftdi, word, &value) != 0)
            return false;
        (*image)[2 * word] = static_cast<uint8_t>(value & 0xFF);
        (*image)[2 * word + 1] = static_cast<uint8_t>(value >> 8);
    }
    if (chip == TFtdiChip::R || std::equal(image->begin(), image->begin() + 128, image->begin() + 128))
        image->resize(128);
    return true;
}

// The words that differ from before, in address order, so the checksum (the last word) goes
// last; after the steps FTDI's own tool takes before programming.
bool WriteImage(ftdi_context* ftdi, const std::vector<uint8_t>& before, const std::vector<uint8_t>& image)
{
    unsigned short status = 0;
    if (ftdi_usb_reset(ftdi) != 0 || ftdi_poll_modem_status(ftdi, &status) != 0 ||
        ftdi_set_latency_timer(ftdi, kWriteLatency) != 0)
        return false;
    for (size_t word = 0; word < image.size() / 2; ++word) {
        if (before[2 * word] == image[2 * word] && before[2 * word + 1] == image[2 * word + 1])
            continue;
        const uint16_t value = static_cast<uint16_t>(image[2 * word] | (image[2 * word + 1] << 8));
        if (libusb_control_transfer(ftdi->usb_dev, FTDI_DEVICE_OUT_REQTYPE, SIO_WRITE_EEPROM_REQUEST, value,
                                    static_cast<uint16_t>(word), nullptr, 0, kUsbTimeoutMs) < 0)
            return false;
    }
    return true;
}

// The chip by its release number: libftdi1 takes a release it does not know for a BM part.
bool KnownChip(ftdi_context* ftdi, TFtdiChip* chip)
{
    libusb_device_descriptor descriptor{};
    std::string name;
    if (libusb_get_device_descriptor(libusb_get_device(ftdi->usb_dev), &descriptor) != 0)
        return false;
    if (const auto known = ChipFromRelease(descriptor.bcdDevice, &name)) {
        *chip = *known;
        return true;
    }
    Report(name + ": its configuration memory layout is not known here, so it is neither read nor written");
    return false;
}

// A configuration whose checksum is wrong is not trusted, so it is never programmed back: the
// bridge runs on its defaults until the maker's tool restores its memory.
FT_STATUS ReadTrustedImage(ftdi_context* ftdi, TFtdiChip* chip, std::vector<uint8_t>* image,
                           TEepromStrings* strings)
{
    if (!KnownChip(ftdi, chip))
        return FT_NOT_SUPPORTED;
    std::string error;
    if (!ReadImage(ftdi, *chip, image))
        return FT_EEPROM_READ_FAILED;
    if (!HasValidChecksum(*image)) {
        Report("the configuration memory's checksum is wrong: restore it with the bridge maker's tool");
        return FT_EEPROM_NOT_PROGRAMMED;
    }
    if (!DecodeEepromStrings(*image, strings, &error)) {
        Report(error);
        return FT_EEPROM_READ_FAILED;
    }
    return FT_OK;
}

ftdi_context* OpenHandle(FT_HANDLE handle)
{
    auto* ftdi = static_cast<ftdi_context*>(handle);
    return gOpen.count(ftdi) != 0 ? ftdi : nullptr;
}

// Runs op on the open device's trusted configuration memory.
template <typename TOp> FT_STATUS WithTrustedImage(FT_HANDLE handle, const FT_PROGRAM_DATA* data, TOp op)
{
    std::lock_guard lock(gMutex);
    ftdi_context* ftdi = OpenHandle(handle);
    if (ftdi == nullptr)
        return FT_INVALID_HANDLE;
    if (!IsProgramRecord(data))
        return FT_INVALID_PARAMETER;
    std::vector<uint8_t> image;
    TEepromStrings strings;
    TFtdiChip chip{};
    if (const FT_STATUS status = ReadTrustedImage(ftdi, &chip, &image, &strings); status != FT_OK)
        return status;
    return op(ftdi, chip, image, strings);
}

} // namespace

LUMOCAL_D2XX_EXPORT FT_STATUS FT_CreateDeviceInfoList(DWORD* lpdwNumDevs)
{
    if (lpdwNumDevs == nullptr)
        return FT_INVALID_PARAMETER;
    std::lock_guard lock(gMutex);
    if (!ListDevices())
        return FT_IO_ERROR;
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
    return ReportDetail(gListed[dwIndex].Detail, lpdwFlags, lpdwType, lpdwID, lpdwLocId, lpSerialNumber,
                        lpDescription, pftHandle);
}

LUMOCAL_D2XX_EXPORT FT_STATUS FT_Open(int deviceNumber, FT_HANDLE* pHandle)
{
    if (pHandle == nullptr)
        return FT_INVALID_PARAMETER;
    std::lock_guard lock(gMutex);
    if (deviceNumber < 0 || static_cast<size_t>(deviceNumber) >= gListed.size())
        return FT_DEVICE_NOT_FOUND;
    ftdi_context* ftdi = ftdi_new();
    if (ftdi == nullptr)
        return FT_INSUFFICIENT_RESOURCES;
    if (ftdi_usb_open_dev(ftdi, gListed[static_cast<size_t>(deviceNumber)].Device) != 0) {
        Report(ftdi_get_error_string(ftdi));
        ftdi_free(ftdi);
        return FT_DEVICE_NOT_OPENED;
    }
    gOpen.insert(ftdi);
    *pHandle = ftdi;
    return FT_OK;
}

LUMOCAL_D2XX_EXPORT FT_STATUS FT_EE_Read(FT_HANDLE ftHandle, PFT_PROGRAM_DATA pData)
{
    return WithTrustedImage(ftHandle, pData, [&](ftdi_context*, TFtdiChip, const std::vector<uint8_t>& image,
                                                 const TEepromStrings& strings) {
        pData->VendorId = static_cast<WORD>(image[2] | (image[3] << 8));
        pData->ProductId = static_cast<WORD>(image[4] | (image[5] << 8));
        CopyText(strings.Manufacturer, pData->Manufacturer, kManufacturerSize);
        CopyText(std::string(), pData->ManufacturerId, kManufacturerIdSize);
        CopyText(strings.Product, pData->Description, FT_DESCRIPTION_SIZE);
        CopyText(strings.Serial, pData->SerialNumber, FT_SERIAL_NUMBER_SIZE);
        return FT_OK;
    });
}

LUMOCAL_D2XX_EXPORT FT_STATUS FT_EE_Program(FT_HANDLE ftHandle, PFT_PROGRAM_DATA pData)
{
    if (pData == nullptr || pData->Description == nullptr)
        return FT_INVALID_PARAMETER;
    // Only the description changes: the rest is the bridge's own, read afresh.
    return WithTrustedImage(ftHandle, pData, [&](ftdi_context* ftdi, TFtdiChip chip, std::vector<uint8_t> image,
                                                 const TEepromStrings&) {
        std::string error;
        const std::string description(pData->Description, strnlen(pData->Description, FT_DESCRIPTION_SIZE));
        const std::vector<uint8_t> before = image;
        if (!EncodeProductString(image, chip, description, &error)) {
            Report(error);
            return FT_STATUS(FT_EEPROM_WRITE_FAILED);
        }
        return WriteImage(ftdi, before, image) ? FT_STATUS(FT_OK) : FT_STATUS(FT_EEPROM_WRITE_FAILED);
    });
}

LUMOCAL_D2XX_EXPORT FT_STATUS FT_Close(FT_HANDLE ftHandle)
{
    std::lock_guard lock(gMutex);
    ftdi_context* ftdi = OpenHandle(ftHandle);
    if (ftdi == nullptr)
        return FT_INVALID_HANDLE;
    gOpen.erase(ftdi);
    // Released first, so the kernel's serial driver can take the interface again.
    libusb_release_interface(ftdi->usb_dev, 0);
    libusb_attach_kernel_driver(ftdi->usb_dev, 0);
    ftdi_usb_close(ftdi);
    ftdi_free(ftdi);
    return FT_OK;
}
