// FTDI bridge access through D2XX libraries loaded at run time: the simulated one over a
// bus file, one that lacks a function, and none at all.
#include <cstddef>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

#include "FTDIutil.h"
#include "PortRegistry.h"
#include "SimFtdiBus.h"

using namespace lumocal;
using lumocal::sim::TSimFtdiBusFile;
using lumocal::sim::TSimFtdiDevice;

namespace {

// Resolves a built library inside the directory named by LUMOCAL_BIN_DIR; an unset variable gives
// an empty directory path.
QString BuiltLibrary(const char* name)
{
    return QDir(qEnvironmentVariable("LUMOCAL_BIN_DIR")).filePath(QLatin1String(name));
}

class FtdiAccess : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        // The bus file is named in the environment before Load, so the simulated library loaded
        // next works on this test's own bus.
        qputenv("LUMOCAL_FTDI_BUS", QFile::encodeName(FBus.Path().c_str()));
        // Bus order is LU4711 first, then A1B2C3D4; the listing tests index the devices in that
        // order.
        AddBridge("LU4711", std::string("JXC\x10\x27", 5));
        AddBridge("A1B2C3D4", "Other");
        ASSERT_TRUE(FWrapper.Load()) << FWrapper.LastErr().toStdString();
    }

    void AddBridge(const std::string& serial, const std::string& stored, bool first = false)
    {
        std::string error;
        ASSERT_TRUE(FBus.Update(
            [&](std::vector<TSimFtdiDevice>& devices) {
                TSimFtdiDevice d;
                d.Serial = serial;
                d.Plugged = true;
                d.Presented = d.Stored = stored;
                // With first set, the bridge goes ahead of the others and is listed before them.
                devices.insert(first ? devices.begin() : devices.end(), d);
            },
            &error));
    }

    TSimFtdiDevice Bridge(const std::string& serial)
    {
        std::vector<TSimFtdiDevice> devices;
        std::string error;
        EXPECT_TRUE(FBus.Read(&devices, &error));
        const auto* d = sim::FindSimFtdiDevice(devices, serial);
        // A serial that is not on the bus gives a default-constructed device instead of failing
        // the test.
        return d != nullptr ? *d : TSimFtdiDevice{};
    }

    void SetFaults(const std::string& serial, bool read, bool program, bool cut = false)
    {
        std::string error;
        FBus.Update(
            [&](std::vector<TSimFtdiDevice>& devices) {
                // The serial must already be on the bus, since the found device is used without a
                // null check.
                auto* d = sim::FindSimFtdiDevice(devices, serial);
                d->FailRead = read;
                d->FailProgram = program;
                d->CutProgram = cut;
            },
            &error);
    }

    QTemporaryDir FDir;
    // FDir is declared before FBus, so it is built first and its path exists when the bus file
    // name is formed from it.
    TSimFtdiBusFile FBus{FDir.filePath(QStringLiteral("ftdi-bus.txt")).toStdString()};
    TFTDIWrapper FWrapper{BuiltLibrary("liblumocal-d2xx-sim.so")};
};

TLumoFactorData Block(const std::string& bytes)
{
    TLumoFactorData data{};
    // The bytes must fit in TLumoFactorData; entries past them stay zero from the value
    // initialisation.
    std::copy(bytes.begin(), bytes.end(), data.begin());
    return data;
}

} // namespace

TEST_F(FtdiAccess, ListsAndFindsBySerialPart)
{
    const TFTDIDeviceList list = GetFTDIDeviceList(FWrapper);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0]->SerialNumber, QStringLiteral("LU4711"));
    EXPECT_EQ(list[0]->ID, 0x04036001u);
    // Latin-1 maps each description byte to one character, so the five stored bytes come back as
    // five characters.
    EXPECT_EQ(list[0]->Description, QString::fromLatin1("JXC\x10\x27"));
    EXPECT_EQ(HexDump(list[0]->Description), QStringLiteral("4A 58 43 10 27"));
    EXPECT_EQ(list[0]->Data[3], 0x10);
    // Data holds the description bytes: index 3 is the fourth byte, 0x10, and index 5 lies past
    // the five bytes, so it reads zero.
    EXPECT_EQ(list[0]->Data[5], 0);

    // Any part of a serial matches; an empty part matches nothing rather than the first device.
    EXPECT_EQ(FindFTDIDevice(list, QStringLiteral("A1B2")), list[1]);
    EXPECT_EQ(FindFTDIDevice(list, QStringLiteral("4711")), list[0]);
    EXPECT_EQ(FindFTDIDevice(list, QString()), nullptr);
    EXPECT_EQ(FindFTDIDevice(list, QStringLiteral("9999")), nullptr);
}

// An IL1700's bridge IL47110 plugged before the meter's LU4711: both serials hold 4711.
TEST_F(FtdiAccess, TheMetersOwnBridgeOrNone)
{
    // Inserted first, IL47110 is listed before LU4711, so taking the first serial holding 4711
    // would pick the wrong bridge.
    AddBridge("IL47110", "IL1700", true);
    TPortRegistry::SetPortDir(FDir.path().toStdString());
    QFile manifest(FDir.filePath(QLatin1String(kUsbManifestName)));
    ASSERT_TRUE(manifest.open(QIODevice::WriteOnly));
    // The manifest ties COM6 to LU4711, while COM8's entry names another device.
    manifest.write("COM6 0403 6001 LU4711\nCOM8 1209 0001 X\n");
    manifest.close();
    const TFTDIDeviceList list = GetFTDIDeviceList(FWrapper);
    struct TCase {
        const char* Port;
        const char* Found; // null: none, with the two bridges named
    };
    // COM6 resolves through the manifest to LU4711; an empty port, COM9 with no entry and COM8,
    // whose entry names neither bridge, all give no device and a refusal naming both candidates in
    // list order.
    for (const TCase& c : {TCase{"COM6", "LU4711"}, TCase{"", nullptr}, TCase{"COM9", nullptr},
                           TCase{"COM8", nullptr}}) {
        QString refusal;
        const auto device = FindFTDIDevice(list, QStringLiteral("4711"), QLatin1String(c.Port), &refusal);
        if (c.Found != nullptr) {
            ASSERT_TRUE(device) << c.Port;
            EXPECT_EQ(device->SerialNumber, QLatin1String(c.Found));
            EXPECT_TRUE(refusal.isEmpty());
        } else {
            EXPECT_FALSE(device) << c.Port;
            EXPECT_TRUE(refusal.contains(QStringLiteral("IL47110, LU4711"))) << refusal.toStdString();
        }
    }
    // The port directory is process-wide, so it is reset for the tests that follow.
    TPortRegistry::SetPortDir({});
}

TEST_F(FtdiAccess, WritesWithEveryByteValueAndReadsBack)
{
    // Fifteen bytes including values below 0x20 and above 0x7F, so a text conversion on the way
    // would change them.
    const std::string block("JXC\x39\x30\x80\xFF\x01\x32\x10\x27\x10\x27\x7F\xFE", 15);
    auto device = FindFTDIDevice(GetFTDIDeviceList(FWrapper), QStringLiteral("LU4711"));
    ASSERT_TRUE(device);
    device->Data = Block(block);
    EXPECT_TRUE(device->WriteFactorData());
    // Stored must equal all fifteen written bytes.
    EXPECT_EQ(Bridge("LU4711").Stored, block);
    // The bus still shows the old description until the bridge is plugged in again.
    EXPECT_EQ(Bridge("LU4711").Presented, std::string("JXC\x10\x27", 5));
}

TEST_F(FtdiAccess, FailedReadIsNeverFollowedByAProgram)
{
    const TFTDIDeviceList list = GetFTDIDeviceList(FWrapper);
    // With only the read failing, the write stops before programming: the stored bytes stay as
    // they were and the error names the read.
    SetFaults("LU4711", true, false);
    list[0]->Data = Block("JXCnew");
    EXPECT_FALSE(list[0]->WriteFactorData());
    EXPECT_EQ(Bridge("LU4711").Stored, std::string("JXC\x10\x27", 5));
    EXPECT_TRUE(FWrapper.LastErr().startsWith(QStringLiteral("Error: Read EEPROM (WinAPI error: ")));

    // The same device is reused with the read now working, so the failure comes from the program
    // step.
    SetFaults("LU4711", false, true);
    EXPECT_FALSE(list[0]->WriteFactorData());
    EXPECT_TRUE(FWrapper.LastErr().startsWith(QStringLiteral("Error: Write EEPROM")));
}

TEST_F(FtdiAccess, ACutWriteTellsTheOperatorToRestoreTheBridge)
{
    SetFaults("LU4711", false, false, true);
    // Each attempt lists anew and writes again; the second attempt meets a bridge the first
    // already marked damaged and must give the same advice.
    for (int attempt = 0; attempt < 2; ++attempt) {
        auto device = GetFTDIDeviceList(FWrapper)[0];
        device->Data = Block("JXCnew");
        EXPECT_FALSE(device->WriteFactorData());
        EXPECT_TRUE(device->Problem.contains(QStringLiteral("USB bridge LU4711 is damaged"))) << attempt;
        EXPECT_TRUE(device->Problem.contains(QStringLiteral("maker's tool"))) << attempt;
    }
    EXPECT_TRUE(Bridge("LU4711").Damaged);
}

TEST_F(FtdiAccess, WaitsForAPortToComeBack)
{
    TPortRegistry::SetPortDir(FDir.path().toStdString());
    // No COM6 entry exists yet, so the wait gives up after its 200 ms.
    EXPECT_FALSE(WaitForComPort(QStringLiteral("COM6"), 200));
    // The timer is started after the first wait has returned, so the link appears 300 ms later;
    // the timer can only fire if WaitForComPort lets Qt process events, and the default wait must
    // be longer than 300 ms.
    QTimer::singleShot(300, [&] { QFile::link(QStringLiteral("/dev/null"), FDir.filePath(QStringLiteral("COM6"))); });
    EXPECT_TRUE(WaitForComPort(QStringLiteral("COM6")));
    TPortRegistry::SetPortDir({});
}

TEST_F(FtdiAccess, DeviceOfAnOlderListIsNotWritten)
{
    const auto old = GetFTDIDeviceList(FWrapper);
    // Listing again makes the devices of the first list stale; writing through one must fail and
    // leave the stored bytes untouched.
    GetFTDIDeviceList(FWrapper);
    old[0]->Data = Block("JXCstale");
    EXPECT_FALSE(old[0]->WriteFactorData());
    EXPECT_EQ(Bridge("LU4711").Stored, std::string("JXC\x10\x27", 5));
}

TEST_F(FtdiAccess, UnpluggedBridgeIsNotListed)
{
    std::string error;
    // Unplugging the first bus entry, LU4711, leaves only A1B2C3D4 listed.
    FBus.Update([](auto& devices) { devices[0].Plugged = false; }, &error);
    const auto list = GetFTDIDeviceList(FWrapper);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0]->SerialNumber, QStringLiteral("A1B2C3D4"));
}

TEST(FtdiWrapper, MissingLibraryIsNotTriedAgain)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("libabsent.so"));
    TFTDIWrapper wrapper(path);
    EXPECT_FALSE(wrapper.Load());
    EXPECT_FALSE(wrapper.Opened());
    EXPECT_TRUE(wrapper.InitFailed());
    EXPECT_TRUE(GetFTDIDeviceList(wrapper).empty());
    // Even once the library is there, the failed load stands.
    ASSERT_TRUE(QFile::copy(BuiltLibrary("liblumocal-d2xx-sim.so"), path));
    // The load is not retried once it has failed, so the copied library is ignored and Lib stays
    // null.
    EXPECT_FALSE(wrapper.Load());
    EXPECT_EQ(wrapper.Lib(), nullptr);
}

TEST(FtdiWrapper, MissingFunctionIsNeverCalled)
{
    TFTDIWrapper wrapper(BuiltLibrary("libtest-d2xx-partial.so"));
    ASSERT_TRUE(wrapper.Load());
    const auto list = GetFTDIDeviceList(wrapper);
    ASSERT_EQ(list.size(), 1u);
    // Flags and location come straight from the partial library's detail call.
    EXPECT_EQ(list[0]->Flags, 2u);
    EXPECT_EQ(list[0]->LocId, 0x21u);
    // Five bytes in hex are 5 × 3 − 1 = 14 characters, so left(14) holds exactly the description's
    // bytes.
    EXPECT_EQ(HexDump(list[0]->Data).left(14), QStringLiteral("4A 58 43 80 FF"));
    FT_PROGRAM_DATA data{};
    // The wrapper's entry for the missing function answers FT_NOT_SUPPORTED itself instead of
    // calling into the library.
    EXPECT_EQ(wrapper.FT_EE_Program(nullptr, &data), FT_NOT_SUPPORTED);
    EXPECT_FALSE(list[0]->WriteFactorData());
    EXPECT_TRUE(wrapper.LastErr().contains(QStringLiteral("FT_EE_Program")));
}

TEST(FtdiWrapper, StatusTexts)
{
    // Codes 17 and 99 have no table text and get the generic form, while 1 and 18 use their own
    // texts; every form ends with the WinAPI code.
    EXPECT_EQ(FTStatusText(17, 5), QStringLiteral("FTDI internal error 17 (WinAPI error: 5)"));
    EXPECT_EQ(FTStatusText(1, 0), QStringLiteral("Error: Invalid handle (WinAPI error: 0)"));
    EXPECT_EQ(FTStatusText(18, 2), QStringLiteral("A internal error occured. No description available (WinAPI error: 2)"));
    EXPECT_EQ(FTStatusText(99, 0), QStringLiteral("FTDI internal error 99 (WinAPI error: 0)"));
}

// FTDI's libftd2xx.so may stand in for the project's providers only if the declarations
// have the published Linux widths and record layout.
TEST(D2xxApi, DeclaresTheLinuxInterfaceWidths)
{
    EXPECT_EQ(sizeof(FT_STATUS), 4u);
    EXPECT_EQ(sizeof(DWORD), 4u);
    EXPECT_EQ(sizeof(ULONG), 4u);
    EXPECT_EQ(sizeof(WORD), 2u);
    // A different packing or a wider DWORD would move these offsets.
    EXPECT_EQ(offsetof(FT_PROGRAM_DATA, Signature2), 4u);
    EXPECT_EQ(offsetof(FT_PROGRAM_DATA, Version), 8u);
    EXPECT_EQ(offsetof(FT_PROGRAM_DATA, VendorId), 12u);
    EXPECT_EQ(offsetof(FT_PROGRAM_DATA, ProductId), 14u);
    EXPECT_EQ(offsetof(FT_PROGRAM_DATA, Manufacturer), 16u);
    EXPECT_EQ(offsetof(FT_PROGRAM_DATA, SerialNumber), 40u);
    EXPECT_EQ(offsetof(FT_PROGRAM_DATA, MaxPower), 48u);
}
