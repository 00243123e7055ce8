// A D2XX library with one device and without FT_EE_Program, for the wrapper's tests.
#include <cstring>

#include "D2xxApi.h"

namespace {
// Counts FT_EE_Read calls, and its address is the handle FT_Open gives out, so every handle from
// this library is non-null.
int gReads = 0;
}

// Reports exactly one device on every call.
LUMOCAL_D2XX_EXPORT FT_STATUS FT_CreateDeviceInfoList(DWORD* n)
{
    *n = 1;
    return FT_OK;
}

LUMOCAL_D2XX_EXPORT FT_STATUS FT_GetDeviceInfoDetail(DWORD, DWORD* flags, DWORD*, DWORD* id, DWORD* loc,
                                                     void* serial, void* description, FT_HANDLE*)
{
    *flags = 2;
    *id = 0x04036001;
    *loc = 0x21;
    std::strcpy(static_cast<char*>(serial), "A1B2C3D4");
    // The description carries bytes above 0x7F, so a listing must keep each byte as it is.
    std::strcpy(static_cast<char*>(description), "JXC\x80\xFF");
    return FT_OK;
}

LUMOCAL_D2XX_EXPORT FT_STATUS FT_Open(int, FT_HANDLE* h)
{
    *h = &gReads;
    return FT_OK;
}

LUMOCAL_D2XX_EXPORT FT_STATUS FT_EE_Read(FT_HANDLE, PFT_PROGRAM_DATA)
{
    // Only counts the call and succeeds without filling the program data, so the caller's buffer
    // keeps what it held.
    ++gReads;
    return FT_OK;
}

LUMOCAL_D2XX_EXPORT FT_STATUS FT_Close(FT_HANDLE)
{
    return FT_OK;
}
