#pragma once
#include <cstdint>
#include <memory>

#include <QByteArray>
#include <QString>
#include <QStringList>

#include "LumoFactorData.h"
#include "ftdiwrap.h"

namespace lumocal {

// One FTDI device as the D2XX library lists it.
struct TFTDIDevice {
    QString Description;    // up to its first zero byte, one character per byte
    TLumoFactorData Data{}; // the 64 description bytes as the library returned them
    QString SerialNumber;
    uint32_t Flags = 0;
    uint32_t ID = 0; // vendor id << 16 | product id
    uint32_t LocId = 0;
    uint32_t Index = 0;              // its position in the library's list
    TFTDIWrapper* Wrapper = nullptr; // the library that listed it

    QString Problem; // what the operator must do after a failed WriteFactorData, if anything

    // Writes Data as the device's new product description and reads it back; true only
    // when the device holds the new description. The device must be in the latest list.
    bool WriteFactorData();
};

// The connected FTDI devices, made the latest list of the wrapper; empty when the
// library is not loaded or reports an error or no device.
TFTDIDeviceList GetFTDIDeviceList(TFTDIWrapper& wrapper = FTDIWrapper());
// The device of an instrument whose serial number is serial: the bridge behind its port
// when the port's USB identity is known, else the one device whose serial number contains
// serial. None for an empty serial, when nothing fits, or when more than one fits; then
// refusal (if given) names them, as another instrument's bridge may carry the same digits.
// Logs "D2xx %s - %s - %s" for every device it looks at.
std::shared_ptr<TFTDIDevice> FindFTDIDevice(const TFTDIDeviceList& list, const QString& serial,
                                            const QString& port = {}, QString* refusal = nullptr);

// After a bridge was programmed its kernel driver comes back, and with it the tty, only
// after a while: waits (at most timeoutMs) until port resolves to a device again.
inline constexpr unsigned kPortReturnMs = 5000;
bool WaitForComPort(const QString& port, unsigned timeoutMs = kPortReturnMs);

// Bytes or character codes as upper-case hex numbers of two digits, one blank apart.
QString HexDump(const TLumoFactorData& block);
QString HexDump(const QString& text);

// The bytes up to the first zero byte: what a zero-terminated description keeps.
QByteArray UpToFirstZero(const uint8_t* bytes, size_t size);

} // namespace lumocal
