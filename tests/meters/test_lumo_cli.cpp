// lumocal-cli's luminance meter verbs as a process against an in-process simulated bench.
#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "QtPrint.h"
#include "CliBenchFixture.h"
#include "RunProgram.h"
#include "SimBench.h"
#include "SimFtdiBus.h"
#include "WaitFor.h"

using namespace lumocal;
using namespace lumocal::test;

namespace {

// Adds nothing to CliBenchFixture and only names this group.
class CliLumo : public CliBenchFixture {};

} // namespace

TEST_F(CliLumo, InfoPrintsTheMemoLines)
{
    FBench.AddLumo();
    const auto r = Cli({"lumo", "info"});
    ASSERT_TRUE(r.Finished);
    EXPECT_EQ(r.ExitCode, 0) << r.Err.toStdString();
    // The FTDI line prints the bridge's stored description twice: first as text, where byte 0x27
    // shows as an apostrophe, then as hex bytes.
    const QStringList expected{"Port COM6",
                               "",
                               "Lumo-Monitor Connected!",
                               "",
                               "Connected with JX,LUMO-MONITOR,4711,1.02",
                               "Serial: 4711",
                               "FTDI D2xx LU4711 - JXC\x10'\x10'\x10'\x10'\x10'\x10' - 4A 58 43 10 27 10 27 10 27 10 27 "
                               "10 27 10 27",
                               "",
                               "Correction factors:",
                               "   White: 1",
                               "   Blue: 1",
                               "   Red: 1",
                               "   Royalblue: 1",
                               "   Orange: 1",
                               "   Green: 1",
                               ""};
    EXPECT_EQ(r.Out.split('\n'), expected);
}

TEST_F(CliLumo, ReadAndItsFailure)
{
    auto& lumo = FBench.AddLumo();
    FBench.Light().Set({true, 'W', 100.0});
    auto r = Cli({"lumo", "read"});
    ASSERT_TRUE(r.Finished);
    EXPECT_EQ(r.ExitCode, 0) << r.Err.toStdString();
    // The printed reading is the bench light times the model's first sensitivity, within 2.0.
    EXPECT_NEAR(r.Out.trimmed().toDouble(), 100.0 * lumo.Model().Sensitivity[0], 2.0);

    // A meter unplugged while it measures ends the reading at once with -2.
    lumo.SetOverload(true);
    lumo.ClearReceived();
    // The CLI runs as its own process, so this thread can unplug the meter once the first *pho?
    // query has reached it.
    TRunningProgram cli(BuiltProgram("lumocal-cli"), Arguments({"lumo", "read"}), Environment());
    ASSERT_TRUE(WaitFor([&] { return lumo.Commands().contains("*pho?"); }, 10000));
    lumo.Unplug();
    r = cli.WaitForEnd(30000);
    EXPECT_EQ(r.ExitCode, 1);
    EXPECT_EQ(r.Out, QStringLiteral("-2\n"));
}

TEST_F(CliLumo, FactorsWrittenAndReadBack)
{
    auto& lumo = FBench.AddLumo();
    auto r = Cli({"lumo", "factors", "--write", "W=1.2345,R=1.28"});
    ASSERT_TRUE(r.Finished);
    EXPECT_EQ(r.ExitCode, 0) << r.Err.toStdString();
    // R=1.28 scales to 12800, whose zero low byte is avoided by storing 12801, so the CLI prints
    // 1.2801. Colours that were not named keep 1.0000.
    EXPECT_EQ(r.Out, QStringLiteral("W=1.2345\nG=1.0000\nO=1.0000\nK=1.0000\nB=1.0000\nR=1.2801\n"));

    // After a replug, the values printed still match the written ones.
    lumo.Unplug();
    lumo.Plug();
    r = Cli({"lumo", "factors"});
    EXPECT_EQ(r.ExitCode, 0) << r.Err.toStdString();
    EXPECT_EQ(r.Out, QStringLiteral("W=1.2345\nG=1.0000\nO=1.0000\nK=1.0000\nB=1.0000\nR=1.2801\n"));

    r = Cli({"lumo", "factors", "--write", "G=7"});
    // G=7 scales past 65535 and is refused with exit code 1. Usage errors exit with 2: an unknown
    // colour or an extra word.
    EXPECT_EQ(r.ExitCode, 1);
    EXPECT_TRUE(r.Err.contains("Factor 7 of colour G cannot be stored")) << r.Err.toStdString();
    for (const QStringList& bad : {QStringList{"lumo", "factors", "--write", "X=1"},
                                   QStringList{"lumo", "factors", "now"}, QStringList{"lumo", "read", "twice"}})
        EXPECT_EQ(Cli(bad).ExitCode, 2) << bad.join(' ').toStdString();
}

// The IL1700's bridge IL47110 plugged before the meter's LU4711: both serials hold 4711.
TEST_F(CliLumo, FactorsGoIntoTheMetersOwnBridgeOnly)
{
    auto& lumo = FBench.AddLumo();
    sim::TSimFtdiBusFile bus(FDir.filePath(QStringLiteral("ftdi-bus.txt")).toStdString());
    std::string error;
    ASSERT_TRUE(bus.Update(
        [](std::vector<sim::TSimFtdiDevice>& devices) {
            // The second bridge is placed at the front of the bus file's device list, ahead of the
            // meter's own bridge.
            sim::TSimFtdiDevice il1700;
            il1700.Serial = "IL47110";
            il1700.Plugged = true;
            il1700.Presented = il1700.Stored = "IL1700 bridge";
            devices.insert(devices.begin(), il1700);
        },
        &error));
    const auto r = Cli({"lumo", "factors", "--write", "W=1.1"});
    EXPECT_EQ(r.ExitCode, 0) << r.Err.toStdString();
    // 1.1 scales to 11000, which is 0x2AF8, stored as F8 then 2A after the signature.
    EXPECT_EQ(lumo.Bridge().Stored.substr(0, 5), std::string("JXC\xF8\x2A", 5)); // 11000
    std::vector<sim::TSimFtdiDevice> devices;
    ASSERT_TRUE(bus.Read(&devices, &error));
    // The other bridge's description is left untouched.
    EXPECT_EQ(sim::FindSimFtdiDevice(devices, "IL47110")->Stored, "IL1700 bridge");
}

TEST_F(CliLumo, ABridgeWithoutAFactorBlockIsSaidSo)
{
    auto& lumo = FBench.AddLumo();
    lumo.SetBridgeDescription("FT232R USB UART");
    lumo.Unplug();
    lumo.Plug();
    const auto r = Cli({"lumo", "factors"});
    // A description without the signature gives exit code 1, an empty standard output and the
    // reason on standard error.
    EXPECT_EQ(r.ExitCode, 1);
    EXPECT_TRUE(r.Out.isEmpty()) << r.Out.toStdString();
    EXPECT_TRUE(r.Err.contains(QStringLiteral("holds no factor block"))) << r.Err.toStdString();
}
