// The IL1700 meter over its link against the simulated IL1700, its buttons pressed
// through the simulated box library.
#include <cmath>
#include <vector>

#include <QSettings>
#include <QTimer>

#include "IL1700Fixture.h"
#include "ILT5000.h"
#include "SimRadiometer.h"
#include "TimedReading.h"

using namespace lumocal;
using namespace lumocal::test;
using sim::TIL1700Mode;

namespace {

class IL1700Meter : public IL1700Fixture {
protected:
    void TearDown() override
    {
        // The reference goes first, and the static box message hook is cleared so that no later
        // case appends to a list owned by this one. Only then does the fixture release the meter
        // and the bench.
        FReference.reset();
        TAbgleichBoxDLL::SetOnMessage({});
        IL1700Fixture::TearDown();
    }

    void SwitchLightOn(char colour, double luminance)
    {
        FBench->Light().Set(sim::TLightState{.On = true, .Colour = colour, .Luminance = luminance});
    }

    // Waits until the meter's readings stay within 0.5 % of `expected`.
    bool Settled(TIL1700& meter, double expected)
    {
        // Each try waits up to 1 s for a fresh line, then compares. For an expected 100 * 1.6e-8 =
        // 1.6e-6, a reading of 1.605e-6 is 0.3 % off and counts as settled; the whole wait gives
        // up after 10 s.
        return WaitFor([&] {
            return NextLine(meter.Link(), 1000) &&
                   std::abs(meter.GetMeasuredValue() / expected - 1) < 0.005;
        }, 10000);
    }

    std::shared_ptr<TILT5000> FReference;
};

} // namespace

TEST_F(IL1700Meter, ListensToTheStreamAndReconnects)
{
    AddIL1700();
    auto& meter = ConnectedMeter();
    EXPECT_EQ(meter.GetComPort(), "COM16");
    SwitchLightOn('W', 100);
    ASSERT_TRUE(Settled(meter, 100 * 1.6e-8)) << meter.GetMeasuredStringValue().toStdString();
    // The string and the numeric value come from the same line.
    EXPECT_EQ(meter.GetMeasuredStringValue().toDouble(), meter.GetMeasuredValue());
    std::vector<int> types;
    // Right after connecting, the meter delivers as ddCurrent.
    meter.SetOnNewValue([&](double, int dtype) { types.push_back(dtype); });
    meter.SendValue();
    EXPECT_EQ(types, std::vector<int>{ddCurrent});
    // Refresh keeps the connection, and lines still arrive afterwards.
    meter.Refresh();
    EXPECT_TRUE(meter.GetConnected());
    EXPECT_TRUE(NextLine(meter.Link()));
}

TEST_F(IL1700Meter, MeasurementTypesPressTheirButtons)
{
    auto& il1700 = AddIL1700();
    auto& meter = ConnectedMeter();
    // The box reports a port of its own, COM17, apart from the meter's COM16.
    EXPECT_EQ(meter.BoxComPort(), "COM17");
    // Rows run in order on one meter, each from the state the previous row left. SetHold keeps the
    // ddIntegrate display chosen before it, MeasureCurrent switches the display to ddLightLevel,
    // and SetIsIntegrate moves the instrument between Integrate and DC without changing the
    // display.
    const struct {
        const char* Name;
        std::function<void()> Act;
        TIL1700Mode Mode;
        int Type;
        bool Integrating;
    } cases[] = {
        {"StopMeasureIntegrate", [&] { meter.StopMeasureIntegrate(); }, TIL1700Mode::Zero, ddCurrent, false},
        {"ddTransmission", [&] { meter.SetDataDisplay(ddTransmission); }, TIL1700Mode::DC, ddTransmission, false},
        {"ddIntegrate", [&] { meter.SetDataDisplay(ddIntegrate); }, TIL1700Mode::Integrate, ddIntegrate, true},
        {"SetHold", [&] { meter.SetHold(); }, TIL1700Mode::Hold, ddIntegrate, false},
        {"MeasureIntegrate", [&] { meter.MeasureIntegrate(); }, TIL1700Mode::Integrate, ddIntegrate, true},
        {"MeasureCurrent", [&] { meter.MeasureCurrent(); }, TIL1700Mode::DC, ddLightLevel, false},
        {"IsIntegrate true", [&] { meter.SetIsIntegrate(true); }, TIL1700Mode::Integrate, ddLightLevel, false},
        {"IsIntegrate false", [&] { meter.SetIsIntegrate(false); }, TIL1700Mode::DC, ddLightLevel, false},
    };
    for (const auto& c : cases) {
        c.Act();
        EXPECT_EQ(il1700.Mode(), c.Mode) << c.Name;
        EXPECT_EQ(meter.GetDataDisplay(), c.Type) << c.Name;
        EXPECT_EQ(meter.GetIsIntegrate(), c.Integrating) << c.Name;
    }
}

TEST_F(IL1700Meter, HoldFreezesAndIntegrateAccumulates)
{
    AddIL1700();
    auto& meter = ConnectedMeter();
    SwitchLightOn('G', 50);
    // While integrating, each line is larger than the one before; after SetHold, two successive
    // lines carry the same text.
    meter.MeasureIntegrate();
    ASSERT_TRUE(NextLine(meter.Link()));
    const double first = meter.GetMeasuredValue();
    ASSERT_TRUE(NextLine(meter.Link()));
    EXPECT_GT(meter.GetMeasuredValue(), first);
    meter.SetHold();
    ASSERT_TRUE(NextLine(meter.Link()));
    const QString held = meter.GetMeasuredStringValue();
    ASSERT_TRUE(NextLine(meter.Link()));
    EXPECT_EQ(meter.GetMeasuredStringValue(), held);
}

TEST_F(IL1700Meter, SetZeroTakesAReadingAboveTheThresholdAsOffset)
{
    auto& il1700 = AddIL1700();
    auto& meter = ConnectedMeter();
    // 3 is an offset that must be replaced, and with streaming off only the injected lines can
    // arrive.
    meter.SetZeroOffset(3);
    il1700.SetStreaming(false);
    // Arrives while SetZero waits for the instrument to settle.
    QTimer::singleShot(200, [&] { il1700.Inject("5.0E-01\r\n"); });
    // The timer fires while SetZero is still waiting, so the event loop keeps running inside it.
    // SetZero presses zero and takes 5.0E-01 as an offset of 0.5.
    meter.SetZero();
    EXPECT_EQ(il1700.Mode(), TIL1700Mode::Zero);
    EXPECT_DOUBLE_EQ(meter.GetZeroOffset(), 0.5);
    // 1.0E-11 lies below the threshold, so the offset becomes 0 rather than staying at 0.5.
    QTimer::singleShot(200, [&] { il1700.Inject("1.0E-11\r\n"); });
    meter.SetZero();
    EXPECT_DOUBLE_EQ(meter.GetZeroOffset(), 0);
}

// The engine's factor is reference / raw reading: multiplied by it, a reading 20 % low
// matches the reference, as the test pass expects.
TEST_F(IL1700Meter, CorrectedValueMatchesTheReference)
{
    // The radiometer is the reference. The IL1700 reads about 0.8 of it, and the factor 1.25
    // brings that to about 1.0.
    FBench->AddRadiometer();
    AddIL1700();
    FReference = MakeLightmeter<TILT5000>(500);
    FReference->Init();
    ASSERT_TRUE(FReference->GetConnected());
    auto& meter = ConnectedMeter();
    meter.setColorFactor(clW, 1.25);
    SwitchLightOn('W', 100);
    ASSERT_TRUE(Settled(meter, 100 * 1.6e-8));
    const double reference = FReference->GetCorrectedValue(clW);
    EXPECT_NEAR(meter.GetCorrectedValue(clW) / reference, 1.0, 0.01);
    EXPECT_NEAR(meter.GetMeasuredValue() / reference, 0.8, 0.01);
    EXPECT_NEAR(meter.GetCorrectedStringValue(clW).toDouble() / reference, 1.0, 0.01);
}

TEST_F(IL1700Meter, FactorCopyIsWrittenBesideTheSettingsAtDestruction)
{
    AddIL1700();
    ConnectedMeter().setColorFactor(clG, 1.25);
    // Releasing the meter runs its destructor, which writes the copy into IL1700ColorFactor.ini in
    // the settings folder.
    FMeter.reset();
    QSettings ini(FDir.filePath(QStringLiteral("IL1700ColorFactor.ini")), QSettings::IniFormat);
    const QString copy = ini.value(QStringLiteral("ColorFactor/S")).toString();
    EXPECT_TRUE(copy.startsWith("4A 58 43 10 27 D4 30 10 27")) << copy.toStdString();
    // 64 two-character hex bytes joined by single spaces make 64 * 3 - 1 = 191 characters, and the
    // last two bytes are zero.
    EXPECT_EQ(copy.size(), 64 * 3 - 1);
    EXPECT_TRUE(copy.endsWith(" 00 00"));
}

TEST_F(IL1700Meter, WithoutTheBoxLibraryEveryBoxOperationIsHarmless)
{
    QStringList messages;
    TAbgleichBoxDLL::SetOnMessage([&](const QString& text) { messages.append(text); });
    auto& il1700 = AddIL1700();
    // The absent library is reported once, at construction; every box call after that does
    // nothing.
    FMeter = MakeLightmeter<TIL1700>(1000, FDir.filePath(QStringLiteral("absent.so")));
    EXPECT_EQ(messages, QStringList{"LoadLib NEVAdeviceControl.dll failed"});
    FMeter->Init();
    // Asking for integration changes neither the instrument, which stays in DC, nor
    // GetIsIntegrate.
    FMeter->SetDataDisplay(ddIntegrate);
    EXPECT_FALSE(FMeter->GetIsIntegrate());
    EXPECT_EQ(FMeter->BoxComPort(), "?");
    EXPECT_EQ(il1700.Mode(), TIL1700Mode::DC);
    EXPECT_TRUE(NextLine(FMeter->Link())) << "the readings still arrive";
}

// A stop ends the meter's waits at once: the averaging of readings an interval apart and
// the settling before the zero reading. Readings fail until the break is lifted.
TEST_F(IL1700Meter, BreakEndsAveragingAndZeroingAtOnce)
{
    auto& il1700 = AddIL1700();
    // With readings 5 s apart, a full average takes at least 10 s, far above kEndAfterBreakMs, so
    // ending under that limit proves the pause was cut short.
    auto& meter = ConnectedMeter(5000); // three readings 5 s apart
    SwitchLightOn('W', 100);
    {
        TTimedReading reading([&] { return meter.GetAveragedValue(); });
        // After the first reading the averaging sits in its pause.
        EXPECT_LT(MsToEndAfterBreak(meter, reading, [&] { return reading.Started() && NextLine(meter.Link()); }),
                  kEndAfterBreakMs);
        // A broken average is NaN, not a mean of the readings already taken, and the meter's own
        // reading stays NaN while the break is set.
        EXPECT_TRUE(std::isnan(reading.Value()));
    }
    EXPECT_TRUE(std::isnan(meter.GetMeasuredValue()));
    meter.SetBreak(false);
    // 3 is set so that the 0 checked below shows the offset was cleared and no reading replaced
    // it.
    meter.SetZeroOffset(3);
    {
        TTimedReading zero([&] {
            meter.SetZero();
            return meter.GetZeroOffset();
        });
        // Mode Zero shows that SetZero has pressed its button and sits in its settling wait.
        EXPECT_LT(MsToEndAfterBreak(meter, zero, [&] { return il1700.Mode() == TIL1700Mode::Zero; }),
                  kEndAfterBreakMs);
        EXPECT_EQ(zero.Value(), 0) << "no reading taken for the offset";
    }
    // With the break lifted, lines are readings again.
    meter.SetBreak(false);
    EXPECT_TRUE(NextLine(meter.Link()));
    EXPECT_FALSE(std::isnan(meter.GetMeasuredValue()));
}

// An IL1700 that stops streaming gives no reading instead of its last one for ever; its
// next line is a reading again.
TEST_F(IL1700Meter, SilentStreamGivesNoReadingUntilALineComes)
{
    auto& il1700 = AddIL1700();
    auto& meter = ConnectedMeter();
    ASSERT_TRUE(NextLine(meter.Link()));
    EXPECT_FALSE(std::isnan(meter.GetMeasuredValue()));
    // Once streaming stops, the last reading turns NaN within twice kQuietLimitMs.
    il1700.SetStreaming(false);
    EXPECT_TRUE(WaitFor([&] { return std::isnan(meter.GetMeasuredValue()); }, 2 * TIL1700USBCPort::kQuietLimitMs));
    // The first line after streaming resumes is a reading again.
    il1700.SetStreaming(true);
    ASSERT_TRUE(NextLine(meter.Link()));
    EXPECT_FALSE(std::isnan(meter.GetMeasuredValue()));
}

// Unplugged, the meter's last line is no reading of anything: every reading fails at once.
TEST_F(IL1700Meter, UnpluggedMeterGivesNoReading)
{
    auto& il1700 = AddIL1700();
    auto& meter = ConnectedMeter();
    SwitchLightOn('W', 100);
    ASSERT_TRUE(NextLine(meter.Link()));
    ASSERT_FALSE(std::isnan(meter.GetMeasuredValue()));
    il1700.Unplug();
    // The checks below wait for the disconnect, so they see the unplugged state.
    ASSERT_TRUE(WaitFor([&] { return !meter.GetConnected(); }, 5000));
    EXPECT_TRUE(std::isnan(meter.GetMeasuredValue()));
    EXPECT_EQ(meter.GetMeasuredStringValue(), QStringLiteral("NaN"));
    EXPECT_TRUE(std::isnan(meter.GetAveragedValue()));
    EXPECT_TRUE(std::isnan(meter.GetCorrectedValue(clW)));
}

TEST(IL1700Average, OneReadingThatIsNoNumberMakesTheMeanNoNumber)
{
    const struct {
        std::vector<double> Readings;
        double Mean;
    } cases[] = {{{1, 2, 3}, 2}, {{1, 2, NAN}, NAN}, {{NAN, 2, 3}, NAN}};
    for (const auto& c : cases) {
        // next indexes the readings, and at() throws past the third, so at most three are read.
        size_t next = 0;
        int pauses = 0;
        const double mean =
            AverageOfReadings(3, [&] { return c.Readings.at(next++); }, [&] { ++pauses; });
        // Every row has one pause per reading, even after a NaN has come, so a NaN does not cut
        // the averaging short; {1, 2, 3} gives 6 / 3 = 2.
        EXPECT_EQ(pauses, 3);
        if (std::isnan(c.Mean))
            EXPECT_TRUE(std::isnan(mean));
        else
            EXPECT_DOUBLE_EQ(mean, c.Mean);
    }
}
