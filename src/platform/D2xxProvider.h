#pragma once
// What every D2XX-compatible provider of the project fills the same way.
#include <algorithm>
#include <cstring>
#include <string>

#include "D2xxApi.h"

namespace lumocal::d2xx {

// One listed device as FT_GetDeviceInfoDetail reports it.
struct TDeviceDetail {
    DWORD Flags = 0;
    DWORD Type = 0;
    uint16_t VendorId = 0;
    uint16_t ProductId = 0;
    DWORD LocId = 0;
    std::string Serial;
    std::string Description;
};

// Copies text into a buffer of size bytes, cut and zero-terminated within it.
inline void CopyText(const std::string& text, char* buffer, size_t size)
{
    if (buffer == nullptr || size == 0)
        return;
    std::memset(buffer, 0, size);
    std::memcpy(buffer, text.data(), std::min(text.size(), size - 1));
}

// FT_GetDeviceInfoDetail's outputs; each may be null.
inline FT_STATUS ReportDetail(const TDeviceDetail& d, DWORD* flags, DWORD* type, DWORD* id, DWORD* locId,
                              void* serial, void* description, FT_HANDLE* handle)
{
    if (flags != nullptr)
        *flags = d.Flags;
    if (type != nullptr)
        *type = d.Type;
    if (id != nullptr)
        *id = (DWORD(d.VendorId) << 16) | d.ProductId;
    if (locId != nullptr)
        *locId = d.LocId;
    CopyText(d.Serial, static_cast<char*>(serial), FT_SERIAL_NUMBER_SIZE);
    CopyText(d.Description, static_cast<char*>(description), FT_DESCRIPTION_SIZE);
    if (handle != nullptr)
        *handle = nullptr;
    return FT_OK;
}

inline bool IsProgramRecord(const FT_PROGRAM_DATA* data)
{
    return data != nullptr && data->Signature1 == 0 && data->Signature2 == 0xFFFFFFFF;
}

} // namespace lumocal::d2xx
