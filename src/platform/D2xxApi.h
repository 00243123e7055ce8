#pragma once
// The part of FTDI's published Linux D2XX interface that lumocal binds at run time,
// declared here from the programmer's guide. The station's wrapper and the project's
// own providers use these types, so FTDI's libftd2xx.so can stand in for either.
#include <cstdint>

extern "C" {

// The Linux interface's widths: DWORD and ULONG are 32 bits there, not the host's long.
typedef uint32_t DWORD;
typedef uint32_t ULONG;
typedef uint16_t WORD;
typedef unsigned char UCHAR;
typedef ULONG FT_STATUS;
typedef void* FT_HANDLE;

enum : FT_STATUS {
    FT_OK = 0,
    FT_INVALID_HANDLE = 1,
    FT_DEVICE_NOT_FOUND = 2,
    FT_DEVICE_NOT_OPENED = 3,
    FT_IO_ERROR = 4,
    FT_INSUFFICIENT_RESOURCES = 5,
    FT_INVALID_PARAMETER = 6,
    FT_EEPROM_READ_FAILED = 11,
    FT_EEPROM_WRITE_FAILED = 12,
    FT_EEPROM_NOT_PRESENT = 14,
    FT_EEPROM_NOT_PROGRAMMED = 15,
    FT_INVALID_ARGS = 16,
    FT_NOT_SUPPORTED = 17,
    FT_OTHER_ERROR = 18,
};

// Buffer sizes of FT_GetDeviceInfoDetail.
enum : DWORD { FT_SERIAL_NUMBER_SIZE = 16, FT_DESCRIPTION_SIZE = 64 };

// The program-data record of FT_EE_Read and FT_EE_Program (used with Version 5). The
// chip fields of revisions 4 to 9 follow the four header words; lumocal only carries
// them from the read to the program, so they are one block here, larger than the
// published version-5 record so a vendor library never writes beyond it.
struct ft_program_data {
    DWORD Signature1; // 0x00000000
    DWORD Signature2; // 0xFFFFFFFF
    DWORD Version;
    WORD VendorId;
    WORD ProductId;
    char* Manufacturer;   // 32 bytes
    char* ManufacturerId; // 16 bytes
    char* Description;    // 64 bytes
    char* SerialNumber;   // 16 bytes
    WORD MaxPower;
    WORD PnP;
    WORD SelfPowered;
    WORD RemoteWakeup;
    UCHAR ChipFields[512];
};
typedef ft_program_data FT_PROGRAM_DATA;
typedef ft_program_data* PFT_PROGRAM_DATA;

typedef FT_STATUS (*PFN_FT_CreateDeviceInfoList)(DWORD* lpdwNumDevs);
typedef FT_STATUS (*PFN_FT_GetDeviceInfoDetail)(DWORD dwIndex, DWORD* lpdwFlags, DWORD* lpdwType,
                                                DWORD* lpdwID, DWORD* lpdwLocId,
                                                void* lpSerialNumber, void* lpDescription,
                                                FT_HANDLE* pftHandle);
typedef FT_STATUS (*PFN_FT_Open)(int deviceNumber, FT_HANDLE* pHandle);
typedef FT_STATUS (*PFN_FT_EE_Read)(FT_HANDLE ftHandle, PFT_PROGRAM_DATA pData);
typedef FT_STATUS (*PFN_FT_EE_Program)(FT_HANDLE ftHandle, PFT_PROGRAM_DATA pData);
typedef FT_STATUS (*PFN_FT_Close)(FT_HANDLE ftHandle);

} // extern "C"

// The provider's exported functions, declared with C linkage for the project's providers.
#define LUMOCAL_D2XX_EXPORT extern "C" __attribute__((visibility("default")))
