// The luminance meter over its link against the simulated meter, and its factors in the
// simulated bridge.
#include <atomic>
#include <cmath>
#include <thread>

#include <QTimer>

#include "FTDIutil.h"
#include "LumoFixture.h"
#include "TimedReading.h"
#include "Tick.h"
#include "XmlSettings.h"

using namespace lumocal;
using namespace lumocal::test;

namespace {

// Adds nothing to LumoFixture and only names this group.
class LumoMeter : public LumoFixture {};

// The signature followed by six values of 10000, each meaning a factor of 1.0: the block of a
// bridge that was never written.
const std::string kFactoryBlock("JXC\x10\x27\x10\x27\x10\x27\x10\x27\x10\x27\x10\x27", 15);

// Sets the colours in index order, so each colour fires its own change notice.
void SetAllFactors(TLumoLightmeter& meter, double value)
{
    for (int c = 0; c < kColorCount; ++c)
        meter.setColorFactor(static_cast<TColorList>(c), value);
}

} // namespace

TEST_F(LumoMeter, IdentityAndSerial)
{
    auto& lumo = AddLumo();
    auto& meter = ConnectedMeter();
    // The serial is the third comma field of the identity.
    EXPECT_EQ(meter.GetIDN(), QStringLiteral("JX,LUMO-MONITOR,4711,1.02"));
    EXPECT_EQ(meter.GetSerial(), QStringLiteral("4711"));
    EXPECT_EQ(meter.GetComPort(), QStringLiteral("COM6"));
    // The meter answered "RAN:AUTO OFF", so the station switched auto-range on.
    EXPECT_TRUE(lumo.AutoRange());

    // An identity with only two fields holds no serial. After COM6 is unplugged, Refresh finds the
    // meter on COM7 and reports NO SN.
    sim::TLumoModel twoItems;
    twoItems.Identity = QStringLiteral("JX,LUMO");
    AddLumo(QStringLiteral("COM7"), twoItems);
    lumo.Unplug();
    meter.Refresh();
    EXPECT_EQ(meter.GetComPort(), QStringLiteral("COM7"));
    EXPECT_EQ(meter.GetSerial(), QStringLiteral("NO SN"));
}

TEST_F(LumoMeter, StableReadingOfTheBenchLight)
{
    auto& lumo = AddLumo();
    auto& meter = ConnectedMeter();
    FBench->Light().Set({true, 'G', 200.0});
    lumo.ClearReceived();
    // The simulated meter reads the light times its green sensitivity. Val keeps the three
    // readings, and each reading sent at least one *pho? query.
    const double expected = 200.0 * lumo.Model().Sensitivity[clG];
    const double value = meter.GetMeasuredValue();
    EXPECT_NEAR(value, expected, expected * 0.02);
    EXPECT_EQ(meter.Val().size(), 3u);
    EXPECT_EQ(meter.MeasureEntity(), QStringLiteral("CD/M2"));
    EXPECT_GE(lumo.Commands().count(QStringLiteral("*pho?")), 3);

    // A factor of 1/sensitivity brings the reading back to the 200 set on the bench, so the
    // corrected value is the measured value times the colour's factor.
    meter.setColorFactor(clG, 1.0 / lumo.Model().Sensitivity[clG]);
    EXPECT_NEAR(meter.GetCorrectedValue(clG), 200.0, 200.0 * 0.02);
    EXPECT_EQ(meter.GetMeasuredStringValue().count(QLatin1Char('.')), 1);
}

TEST_F(LumoMeter, OverloadAndErrorAnswersCostTheirSecond)
{
    auto& lumo = AddLumo();
    // The port is driven directly, without the meter object, so that one request can be timed.
    TUSBLumoCPort link;
    link.OpenLumoCPort(QStringLiteral("COM6"));
    ASSERT_TRUE(link.Connected());
    for (const bool overload : {true, false}) {
        lumo.SetOverload(overload);
        lumo.SetErrorAnswers(!overload);
        const uint64_t start = GetTickCount();
        EXPECT_FALSE(link.RequestValue()) << overload;
        // Both an OVL and an ERROR answer make RequestValue fail only after the full answer
        // time-out. Each leaves -2 as the value and keeps the offending line.
        EXPECT_GE(GetTickCount() - start, TUSBLumoCPort::kAnswerTimeoutMs) << overload;
        EXPECT_EQ(link.MeasureValue(), -2) << overload;
        EXPECT_TRUE(link.AnswerLine().contains(overload ? "OVL" : "ERROR")) << overload;
    }
}

TEST_F(LumoMeter, UnplugDuringMeasurementGivesMinusTwo)
{
    auto& lumo = AddLumo();
    auto& meter = ConnectedMeter();
    lumo.SetSilent(true);
    // The timer fires on the event loop, so it can unplug the meter only if the blocked reading
    // keeps serving events.
    QTimer::singleShot(1200, [&] { lumo.Unplug(); });
    EXPECT_EQ(meter.GetMeasuredValue(), -2);
    EXPECT_TRUE(meter.ValueHasError());
}

TEST_F(LumoMeter, ZeroOffsetFromADarkReading)
{
    auto& lumo = AddLumo();
    auto& meter = ConnectedMeter();
    // A dark reading of 0.05 leaves the offset at 0. A reading of 0.3 is taken as the offset, and
    // subtracting it brings the averaged value to about zero.
    FBench->Light().Set({true, 'W', 0.05 / lumo.Model().Sensitivity[clW]});
    meter.SetZero();
    EXPECT_EQ(meter.GetZeroOffset(), 0);
    FBench->Light().Set({true, 'W', 0.3 / lumo.Model().Sensitivity[clW]});
    meter.SetZero();
    EXPECT_NEAR(meter.GetZeroOffset(), 0.3, 0.01);
    EXPECT_NEAR(meter.GetAveragedValue(), 0.0, 0.01);
}

TEST_F(LumoMeter, SearchOrder)
{
    const struct {
        const char* Port;
        const char* ProductId;
    } cases[] = {{"COM9", "6001"}, {"COM11", "E732"}, {"COM3", "1234"}};
    // Each case restarts the fixture, so only this meter and a radiometer on COM2 are present. The
    // meter must be found under any of the three product ids, and its port must be saved under
    // LumoConfig's COMPORT setting.
    for (const auto& c : cases) {
        SimPortFixture::TearDown();
        SimPortFixture::SetUp();
        sim::TLumoModel model;
        model.ProductId = QLatin1String(c.ProductId);
        AddLumo(QLatin1String(c.Port), model);
        FBench->AddRadiometer(QStringLiteral("COM2")); // answers nothing the meter's way
        TUSBLumoCPort link;
        EXPECT_EQ(link.GetConnectedComPort(), QLatin1String(c.Port)) << c.ProductId;
        EXPECT_TRUE(link.LumoFound());
        EXPECT_EQ(GlobalSettings().ReadString(QStringLiteral("LumoConfig"), QStringLiteral("COMPORT"), {}),
                  QLatin1String(c.Port));
    }
}

TEST_F(LumoMeter, FactorBlockRoundTripsThroughTheBridge)
{
    auto& lumo = AddLumo();
    auto& meter = ConnectedMeter();
    const struct {
        double Written;
        double ReadBack;
        // 1.28 reads back as 1.2801 because its zero low byte is moved up. 0.0128 can be stored
        // only as red, the last factor, with every other colour left at 1.1.
        bool LastOnly; // only red: a small factor has a zero high byte
    } cases[] = {{1.0, 1.0, false},       {1.2345, 1.2345, false}, {1.28, 1.2801, false},
                 {6.5535, 6.5535, false}, {0.0128, 0.0128, true}};
    for (const auto& c : cases) {
        SetAllFactors(meter, 1.1);
        meter.setColorFactor(clR, c.Written);
        if (!c.LastOnly)
            SetAllFactors(meter, c.Written);
        ASSERT_TRUE(meter.setFTDI()) << c.Written << FMessages.join('\n').toStdString();
        EXPECT_TRUE(meter.hasFTDIData());
        // A replug drops the connection, and WaitFor lets the meter find its port again before the
        // bridge is read.
        lumo.Unplug();
        lumo.Plug();
        ASSERT_TRUE(WaitFor([&] { return meter.GetConnected(); }, 5000));
        // Setting every colour to 3.0 first shows that getFTDI(true) replaces the factors with
        // those read from the bridge; its hex text starts with the signature.
        SetAllFactors(meter, 3.0);
        EXPECT_TRUE(meter.getFTDI(true).startsWith(QStringLiteral("4A 58 43")));
        EXPECT_NEAR(meter.getColorFactor(clR), c.ReadBack, 1e-9) << c.Written;
        EXPECT_NEAR(meter.getColorFactor(clW), c.LastOnly ? 1.1 : c.ReadBack, 1e-9) << c.Written;
    }
    EXPECT_TRUE(FMessages.isEmpty()) << FMessages.join('\n').toStdString();
}

TEST_F(LumoMeter, FactorsTheBridgeCannotHoldAreNeverWritten)
{
    auto& lumo = AddLumo();
    auto& meter = ConnectedMeter();
    // 7.0 cannot be stored. 0.0128 as white, the first factor, would leave a zero byte inside the
    // block. Each refusal adds one message and leaves the factory block in the bridge.
    meter.setColorFactor(clO, 7.0);
    EXPECT_FALSE(meter.setFTDI());
    meter.setColorFactor(clO, 1.0);
    meter.setColorFactor(clW, 0.0128);
    EXPECT_FALSE(meter.setFTDI());
    EXPECT_EQ(FMessages.size(), 2);
    EXPECT_EQ(lumo.Bridge().Stored, kFactoryBlock);
    EXPECT_TRUE(meter.GetConnected()); // the port is found again afterwards
}

TEST_F(LumoMeter, FailedBridgeReadIsNeverFollowedByAProgram)
{
    auto& lumo = AddLumo();
    auto& meter = ConnectedMeter();
    // With the bridge fault set, setFTDI fails and reports no data. The bridge keeps the factory
    // block, and exactly one message explains why.
    lumo.SetBridgeFaults(true, false);
    SetAllFactors(meter, 1.5);
    EXPECT_FALSE(meter.setFTDI());
    EXPECT_FALSE(meter.hasFTDIData());
    EXPECT_EQ(lumo.Bridge().Stored, kFactoryBlock);
    ASSERT_EQ(FMessages.size(), 1);
    EXPECT_TRUE(FMessages[0].startsWith(QStringLiteral("The factors could not be written")));
}

TEST_F(LumoMeter, BridgeOfAnotherSerialIsNotFound)
{
    sim::TLumoModel model;
    // The bridge's serial LU9999 does not hold 4711, so no bridge is found: getFTDI returns its
    // fixed not-found text, and setFTDI refuses with one message.
    model.BridgeSerial = "LU9999";
    AddLumo(QStringLiteral("COM6"), model);
    auto& meter = ConnectedMeter();
    EXPECT_EQ(meter.getFTDI(), QStringLiteral("Nix gefunden"));
    EXPECT_FALSE(meter.hasFTDIData());
    EXPECT_FALSE(meter.setFTDI());
    EXPECT_EQ(FMessages, QStringList{QStringLiteral("Serial 4711 not found")});
}

TEST_F(LumoMeter, MeasuresFromAnotherThreadWhileTheUiThreadReceives)
{
    auto& lumo = AddLumo();
    auto& meter = ConnectedMeter();
    FBench->Light().Set({true, 'B', 50.0});
    std::atomic<double> value{0};
    std::atomic<bool> done{false};
    // The reading runs on a second thread while this thread stays in WaitFor. The result must be
    // 50 times the blue sensitivity, within 3%.
    std::thread engine([&] {
        value = meter.GetCorrectedValue(clB);
        done = true;
    });
    EXPECT_TRUE(WaitFor([&] { return done.load(); }, 10000));
    engine.join();
    EXPECT_NEAR(value.load(), 50.0 * lumo.Model().Sensitivity[clB], 50.0 * 0.03);
}

// A stop reaches the meter's own loop: a reading that would sit out a silent meter's
// time-outs or an overloaded meter's 39 attempts ends at once with the failure value, and
// so does every reading until the break is lifted.
TEST_F(LumoMeter, BreakEndsAReadingAtOnce)
{
    auto& lumo = AddLumo();
    auto& meter = ConnectedMeter();
    FBench->Light().Set({true, 'W', 100.0});
    for (const bool silent : {true, false}) {
        lumo.SetSilent(silent);
        lumo.SetOverload(!silent);
        lumo.ClearReceived();
        // MsToEndAfterBreak sets the break once the first *pho? query has been sent, then times
        // how long the reading takes to end.
        TTimedReading reading([&] { return meter.GetAveragedValue(); });
        EXPECT_LT(MsToEndAfterBreak(meter, reading, [&] { return lumo.Commands().contains("*pho?"); }),
                  kEndAfterBreakMs)
            << silent;
        EXPECT_EQ(reading.Value(), TUSBLumoCPort::kFailedQuery) << silent;
        const qsizetype sent = lumo.Commands().size();
        // While the break is still set, a new reading returns kFailedQuery at once and sends
        // nothing. SetBreak(false) then lifts the break for the next round.
        EXPECT_EQ(meter.GetCorrectedValue(clW), TUSBLumoCPort::kFailedQuery) << silent;
        EXPECT_EQ(lumo.Commands().size(), sent) << "nothing sent while the break is set";
        meter.SetBreak(false);
    }
    lumo.SetOverload(false);
    EXPECT_GT(meter.GetAveragedValue(), 0) << "read again once the break is lifted";
}

// A silent meter is given up after three time-outs instead of 39 attempts; from then on a
// reading costs one exchange, and an answer makes the meter present again.
TEST_F(LumoMeter, SilentMeterIsGoneAfterThreeTimeOutsUntilItAnswers)
{
    auto& lumo = AddLumo();
    auto& meter = ConnectedMeter();
    FBench->Light().Set({true, 'W', 100.0});
    lumo.SetSilent(true);
    lumo.ClearReceived();
    // Three time-outs, each costing one *pho? query, mark the silent meter as gone.
    EXPECT_EQ(meter.GetAveragedValue(), TUSBLumoCPort::kFailedQuery);
    EXPECT_EQ(lumo.Commands().count("*pho?"), 3);

    lumo.ClearReceived();
    const uint64_t start = GetTickCount();
    // A reading from a gone meter costs a single exchange and takes less than two answer
    // time-outs.
    EXPECT_EQ(meter.GetAveragedValue(), TUSBLumoCPort::kFailedQuery);
    EXPECT_LT(GetTickCount() - start, 2 * TUSBLumoCPort::kAnswerTimeoutMs);
    EXPECT_EQ(lumo.Commands(), QStringList{"*pho?"}) << "one exchange for a gone meter";

    // Once the meter answers again, it counts as present and its readings return to normal.
    lumo.SetSilent(false);
    const double expected = 100.0 * lumo.Model().Sensitivity[clW];
    EXPECT_NEAR(meter.GetAveragedValue(), expected, expected * 0.02);
}
