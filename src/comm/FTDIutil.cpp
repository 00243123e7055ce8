/*
 * Lists the FTDI USB bridges that the D2xx wrapper sees, picks the one whose serial fits, and
 * rewrites a bridge's EEPROM description, which carries a block of factor bytes. GetFTDIDeviceList
 * builds TFTDIDevice entries holding the wrapper, the index and a copy of the description in Data,
 * and records the list in the wrapper. WriteFactorData requires the device to still be in that
 * latest list and opens it by index. ProgramDescription then reads the full program record, puts
 * Data in place of the description, programs the record and reads it back to compare.
 * WaitForComPort and HexDump serve port polling and log output.
 */
#include "FTDIutil.h"

#include <cstring>

#include "Delay.h"
#include "Log.h"
#include "PortRegistry.h"
#include "Tick.h"

namespace lumocal {

namespace {

constexpr DWORD kProgramDataVersion = 5;
constexpr const char* kFtdiVendorId = "0403";

// The program-data record with its four string buffers; each buffer has one byte more
// than the library fills, so a text that uses the whole field is still terminated.
struct TProgramRecord {
    // The library fills this structure and reads it back; its string pointers are aimed at the
    // buffers below in the constructor.
    FT_PROGRAM_DATA Data{};
    char Manufacturer[32 + 1]{};
    char ManufacturerId[16 + 1]{};
    char Description[FT_DESCRIPTION_SIZE + 1]{};
    char SerialNumber[FT_SERIAL_NUMBER_SIZE + 1]{};

    TProgramRecord()
    {
        // These are the header values that the D2xx EEPROM read and program calls expect in
        // FT_PROGRAM_DATA.
        Data.Signature1 = 0;
        Data.Signature2 = 0xFFFFFFFF;
        Data.Version = kProgramDataVersion;
        Data.Manufacturer = Manufacturer;
        Data.ManufacturerId = ManufacturerId;
        Data.Description = Description;
        Data.SerialNumber = SerialNumber;
    }
    // A copy would keep Data's pointers aimed at the buffers of the source object, so copying is
    // disabled.
    TProgramRecord(const TProgramRecord&) = delete;
    TProgramRecord& operator=(const TProgramRecord&) = delete;
};

// The serial number of the FTDI bridge that carries the port, empty when unknown.
QString BridgeSerialBehind(const QString& port)
{
    if (port.isEmpty())
        return {};
    // Only a bridge with FTDI's vendor id counts. An unknown port or another vendor gives an empty
    // serial, which FindFTDIDevice treats as no restriction.
    const auto id = TPortRegistry::UsbIdentity(port.toStdString());
    if (!id || id->VendorId != kFtdiVendorId)
        return {};
    return QString::fromStdString(id->Serial);
}

QString Latin1Text(const char* bytes, size_t size)
{
    // The text ends at the first zero byte, or after size bytes if there is none.
    return QString::fromLatin1(UpToFirstZero(reinterpret_cast<const uint8_t*>(bytes), size));
}

std::shared_ptr<TFTDIDevice> DeviceAt(TFTDIWrapper& wrapper, DWORD index)
{
    DWORD flags = 0, type = 0, id = 0, locId = 0;
    char serial[FT_SERIAL_NUMBER_SIZE + 1]{};
    char description[FT_DESCRIPTION_SIZE + 1]{};
    FT_HANDLE handle = nullptr;
    // A device whose details cannot be read is logged and left out of the list.
    if (wrapper.FT_GetDeviceInfoDetail(index, &flags, &type, &id, &locId, serial, description, &handle) != FT_OK) {
        LogSource(DEB_DEV0, wrapper.LastErr());
        return nullptr;
    }
    auto device = std::make_shared<TFTDIDevice>();
    device->Flags = flags;
    device->ID = id;
    device->LocId = locId;
    device->Index = index;
    device->SerialNumber = Latin1Text(serial, FT_SERIAL_NUMBER_SIZE);
    device->Description = Latin1Text(description, FT_DESCRIPTION_SIZE);
    // The raw description bytes, including any bytes after a terminator, become the factor data
    // that WriteFactorData later programs.
    std::memcpy(device->Data.data(), description, device->Data.size());
    device->Wrapper = &wrapper;
    return device;
}

// A wrong checksum: the bridge runs on its defaults, and only its maker's tool mends it.
bool ReadRecord(TFTDIWrapper& wrapper, FT_HANDLE handle, TProgramRecord& record, TFTDIDevice& device)
{
    // A damaged checksum also leaves a message in Problem for the caller; only FT_OK counts as a
    // successful read.
    const FT_STATUS status = wrapper.FT_EE_Read(handle, &record.Data);
    if (status == FT_EEPROM_NOT_PROGRAMMED) {
        device.Problem = QStringLiteral("The memory of USB bridge %1 is damaged (wrong checksum), so the bridge runs "
                                        "on its defaults: restore its memory with the bridge maker's tool (FT_Prog)")
                             .arg(device.SerialNumber);
        LogSourceError(DEB_DEV0, device.Problem);
    }
    return status == FT_OK;
}

// Programs the description and reads it back; the handle is open.
bool ProgramDescription(TFTDIWrapper& wrapper, FT_HANDLE handle, TFTDIDevice& device)
{
    TProgramRecord record;
    if (!ReadRecord(wrapper, handle, record, device)) {
        // The record holds no valid configuration: programming it would ruin the bridge's.
        LogDebug(QStringLiteral("Read EE Error"));
        LogSource(DEB_DEV0, wrapper.LastErr());
        return false;
    }
    // The field is zeroed first, so a shorter block leaves no bytes from the old description
    // behind.
    std::memset(record.Description, 0, sizeof record.Description);
    std::memcpy(record.Description, device.Data.data(), device.Data.size());
    const bool programmed = wrapper.FT_EE_Program(handle, &record.Data) == FT_OK;
    if (!programmed) {
        LogDebug(QStringLiteral("Write EE Error"));
        LogSource(DEB_DEV0, wrapper.LastErr());
    }
    // Read back after a failed program too: a write cut off halfway leaves a wrong checksum.
    TProgramRecord readBack;
    if (!ReadRecord(wrapper, handle, readBack, device)) {
        LogError(QStringLiteral("Factor block not read back after programming: ") + wrapper.LastErr());
        return false;
    }
    // Both sides are compared up to their first zero byte, so bytes in Data after a zero are not
    // checked.
    const QByteArray wrote = UpToFirstZero(device.Data.data(), device.Data.size());
    const QByteArray read = UpToFirstZero(reinterpret_cast<const uint8_t*>(readBack.Description), FT_DESCRIPTION_SIZE);
    // A mismatch counts only when programming reported success; a failed program already returns
    // false below.
    if (programmed && read != wrote) {
        LogError(QStringLiteral("Factor block read back differs: wrote %1, read %2")
                     .arg(QString::fromLatin1(wrote.toHex(' ').toUpper()), QString::fromLatin1(read.toHex(' ').toUpper())));
        return false;
    }
    return programmed;
}

} // namespace

// For example, bytes {'J', 'X', 0, 'C'} with size 4 give "JX"; without a zero, all size bytes are
// kept.
QByteArray UpToFirstZero(const uint8_t* bytes, size_t size)
{
    const void* zero = std::memchr(bytes, 0, size);
    const size_t length = zero != nullptr ? static_cast<size_t>(static_cast<const uint8_t*>(zero) - bytes) : size;
    return QByteArray(reinterpret_cast<const char*>(bytes), static_cast<qsizetype>(length));
}

bool TFTDIDevice::WriteFactorData()
{
    // Cleared so that Problem only ever describes this attempt.
    Problem.clear();
    if (Wrapper == nullptr || !Wrapper->Opened())
        return false;
    if (!Wrapper->IsInDeviceList(this)) {
        // Its position in an older list may now be another device.
        LogSourceError(DEB_DEV0, QStringLiteral("FTDI device %1 is not in the latest device list").arg(SerialNumber));
        return false;
    }
    FT_HANDLE handle = nullptr;
    // Opened by the index taken from the list that IsInDeviceList just confirmed.
    if (Wrapper->FT_Open(static_cast<int>(Index), &handle) != FT_OK) {
        LogDebug(Wrapper->LastErr());
        return false;
    }
    const bool programmed = ProgramDescription(*Wrapper, handle, *this);
    // The handle is closed whether programming succeeded or not.
    Wrapper->FT_Close(handle);
    return programmed;
}

TFTDIDeviceList GetFTDIDeviceList(TFTDIWrapper& wrapper)
{
    TFTDIDeviceList list;
    DWORD count = 0;
    // A wrapper that is not opened leaves count at 0, so an empty list is still recorded through
    // SetDeviceList.
    if (wrapper.Opened() && wrapper.FT_CreateDeviceInfoList(&count) != FT_OK) {
        LogSource(DEB_DEV0, wrapper.LastErr());
        count = 0;
    }
    // Entries that fail are skipped, but each device keeps its own library index, which can then
    // differ from its list position.
    for (DWORD i = 0; i < count; ++i)
        if (auto device = DeviceAt(wrapper, i))
            list.push_back(std::move(device));
    wrapper.SetDeviceList(list);
    return list;
}

std::shared_ptr<TFTDIDevice> FindFTDIDevice(const TFTDIDeviceList& list, const QString& serial, const QString& port,
                                            QString* refusal)
{
    // An empty serial would be contained in every serial number, so it matches nothing.
    if (serial.isEmpty())
        return nullptr;
    const QString bridge = BridgeSerialBehind(port);
    TFTDIDeviceList fitting;
    for (const auto& device : list) {
        LogDebugFmt("D2xx %s - %s - %s", qPrintable(device->SerialNumber), qPrintable(device->Description),
                    qPrintable(HexDump(device->Description)));
        // The serial only has to appear inside the device's serial number; "A1" fits "XA1B" unless
        // a known bridge behind the port demands an exact match.
        if (device->SerialNumber.contains(serial) && (bridge.isEmpty() || device->SerialNumber == bridge))
            fitting.push_back(device);
    }
    // Exactly one fit is returned. Several fits are refused with a message, and no fit returns
    // null with refusal untouched.
    if (fitting.size() == 1)
        return fitting.front();
    if (fitting.size() > 1) {
        QStringList serials;
        for (const auto& device : fitting)
            serials << device->SerialNumber;
        const QString text = QStringLiteral("More than one USB bridge fits the serial %1: %2; none of them is used")
                                 .arg(serial, serials.join(QStringLiteral(", ")));
        LogSourceError(DEB_DEV0, text);
        if (refusal != nullptr)
            *refusal = text;
    }
    return nullptr;
}

bool WaitForComPort(const QString& port, unsigned timeoutMs)
{
    constexpr unsigned kLookEveryMs = 100; // udev makes the node and link; nothing tells us when
    // The port is checked before the first pause. With a 250 ms timeout it is looked for at about
    // 0, 100, 200 and 300 ms, then the wait gives up.
    const uint64_t start = GetTickCount();
    while (!TPortRegistry::IsComEntry(port.toStdString())) {
        if (MsSince(start) >= timeoutMs)
            return false;
        Delay(kLookEveryMs);
    }
    return true;
}

QString HexDump(const TLumoFactorData& block)
{
    // Each byte is written as two upper-case hex digits separated by spaces, as in "41 0A".
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(block.data()), block.size()).toHex(' ').toUpper());
}

QString HexDump(const QString& text)
{
    // Each UTF-16 code unit is written as at least two upper-case hex digits: "A\n" gives "41 0A",
    // and a code above 0xFF gives more digits.
    QStringList codes;
    for (const QChar c : text)
        codes << QStringLiteral("%1").arg(c.unicode(), 2, 16, QLatin1Char('0')).toUpper();
    return codes.join(QLatin1Char(' '));
}

} // namespace lumocal
