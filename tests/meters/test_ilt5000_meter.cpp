// The radiometer meter over its link against the simulated radiometer.
#include <cmath>
#include <mutex>
#include <vector>

#include "ILT5000.h"
#include "IltFixture.h"
#include "TimedReading.h"

using namespace lumocal;
using namespace lumocal::test;

namespace {

class IltMeter : public IltFixture {
protected:
    void TearDown() override
    {
        // The meter is released before the base TearDown, so it lets go of its link while the
        // simulated bench still exists.
        FMeter.reset();
        IltFixture::TearDown();
    }

    // A meter on its found and initialised radiometer; the record starts empty.
    TILT5000& ConnectedMeter(sim::TSimILT5000& ilt)
    {
        FMeter = MakeLightmeter<TILT5000>(500);
        FMeter->Init();
        EXPECT_TRUE(FMeter->GetConnected());
        // The record is cleared after Init so that each test sees only the commands it causes.
        ilt.ClearReceived();
        return *FMeter;
    }

    std::shared_ptr<TILT5000> FMeter;
};

} // namespace

TEST_F(IltMeter, CorrectedReading)
{
    auto& ilt = AddRadiometer();
    auto& meter = ConnectedMeter(ilt);
    const struct {
        QByteArray Current;
        double Factor;
        double Expected; // NaN: no value
    } cases[] = {
        {"2E-6\r\n", 0.5, 4E-6}, {"2E-6\r\n", 0, 2E-6}, {"-501\r\n", 0.5, NAN},
        {"-0.1\r\n", 0.5, NAN},  {"x\r\n", 0.5, NAN},   {"0\r\n", 0.5, 0},
    };
    for (const auto& c : cases) {
        ilt.SetReply("gc", c.Current);
        meter.setColorFactor(clG, c.Factor);
        const double value = meter.GetCorrectedValue(clG);
        const std::string name =
            c.Current.trimmed().toStdString() + " / " + std::to_string(c.Factor);
        if (std::isnan(c.Expected))
            EXPECT_TRUE(std::isnan(value)) << name;
        else
            EXPECT_DOUBLE_EQ(value, c.Expected) << name;
    }
    ilt.SetReply("gc", "2E-6\r\n");
    meter.setColorFactor(clG, 0.5);
    // The string form writes the exponent with two digits.
    EXPECT_EQ(meter.GetCorrectedStringValue(clG), "4E-06");
}

TEST_F(IltMeter, CorrectedReadingLeavesTheMeterReadingCurrent)
{
    auto& ilt = AddRadiometer();
    auto& meter = ConnectedMeter(ilt);
    meter.SetDataDisplay(ddTransmission);
    // A corrected reading sends gc even though the display type is transmission.
    meter.GetCorrectedValue(clW);
    std::vector<int> types;
    meter.SetOnNewValue([&](double, int dtype) { types.push_back(dtype); });
    // SendValue reads again with gc and reports the value as ddCurrent, while the link's own type
    // stays transmission.
    meter.SendValue();
    EXPECT_EQ(types, std::vector<int>{ddCurrent});
    EXPECT_EQ(ilt.Commands(), (QStringList{"gc", "gc"}));
    EXPECT_EQ(meter.GetDataDisplay(), ddTransmission) << "the link keeps its own type";
}

TEST_F(IltMeter, AveragedReading)
{
    auto& ilt = AddRadiometer();
    auto& meter = ConnectedMeter(ilt);
    meter.MeasureCurrent();
    // The averaging command is answered with 5, and the first reading is valid, so one gc is
    // enough.
    ilt.SetReply("setautoaveraging", "5\r\n");
    ilt.SetReply("gc", "3E-07\r\n");
    EXPECT_DOUBLE_EQ(meter.GetAveragedValue(), 3E-07);
    EXPECT_EQ(ilt.Commands(), (QStringList{"setautoaveraging", "gc"})) << "a valid first reading";

    ilt.ClearReceived();
    // Averaging was refused, so it is asked for again. This time the reading -0.1 makes the meter
    // read three times and return the third value as it came.
    ilt.SetReply("setautoaveraging", "0\r\n");
    ilt.SetReply("gc", "-0.1\r\n");
    EXPECT_DOUBLE_EQ(meter.GetAveragedValue(), -0.1) << "the third reading as it came";
    EXPECT_EQ(ilt.Commands(), (QStringList{"setautoaveraging", "gc", "gc", "gc"}))
        << "refused averaging asked again";

    ilt.ClearReceived();
    // Averaging was accepted on the second call, so a third call does not ask for it.
    meter.GetAveragedValue();
    EXPECT_FALSE(ilt.Commands().contains("setautoaveraging")) << "switched on once";
}

TEST_F(IltMeter, ZeroOffsetIsTheInstrumentsAmbientLevel)
{
    auto& ilt = AddRadiometer();
    auto& meter = ConnectedMeter(ilt);
    ilt.SetReply("getambientlevel", "2.5E-09\r\n");
    // Neither call sends a command. GetZeroOffset then gives the instrument's ambient-level reply,
    // not the 5 that was passed in.
    meter.SetZeroOffset(5);
    meter.SetZero();
    EXPECT_TRUE(ilt.Commands().isEmpty()) << "refused without a command";
    EXPECT_DOUBLE_EQ(meter.GetZeroOffset(), 2.5E-09);
}

TEST_F(IltMeter, FactorsComeFromTheSettings)
{
    // No Init is run, so this checks only what the constructor reads from the settings. R is
    // missing there, so it defaults to 1.0 and is written back.
    ILT5000Settings().WriteFloat("G", 0.8);
    auto meter = MakeLightmeter<TILT5000>(500);
    EXPECT_DOUBLE_EQ(meter->getColorFactor(clG), 0.8);
    EXPECT_DOUBLE_EQ(meter->getColorFactor(clR), 1.0);
    EXPECT_DOUBLE_EQ(ILT5000Settings().ReadFloat("R", 0), 1.0) << "default written back";
    EXPECT_FALSE(meter->GetConnected());
}

TEST_F(IltMeter, InitWithoutRadiometerStaysUnconnected)
{
    auto meter = MakeLightmeter<TILT5000>(500);
    // Without a radiometer, Init leaves the meter unconnected and its port as "?".
    meter->Init();
    EXPECT_FALSE(meter->GetConnected());
    EXPECT_EQ(meter->GetComPort(), "?");
}

TEST_F(IltMeter, ListsAfterInit)
{
    auto& ilt = AddRadiometer();
    // The reply and settings are set before ConnectedMeter because Init reads the table and the
    // stored choice.
    ilt.SetReply("getcalfactor 1", "Lum 2.5E-05 1000\r\n");
    ILT5000Settings().WriteInteger("SelectedCalFactor", 4);
    ilt.SetReply("getinfo", "Model: ILT5000\r\nSerial: 42\r\n");
    auto& meter = ConnectedMeter(ilt);
    EXPECT_EQ(meter.GetComPort(), "COM8");
    EXPECT_EQ(meter.GetCalFactor(), 4) << "the station's stored choice";
    QStringList list;
    meter.GetCalFactorList(list);
    // 21 entries cover indexes 0 to 20. Entry 0 shows only its index, and entry 1 shows its name
    // and multiplier.
    ASSERT_EQ(list.size(), 21);
    EXPECT_EQ(list.mid(0, 2), (QStringList{"0", "Lum 2.5E-05"}));
    meter.GetDataDisplayList(list);
    EXPECT_EQ(list, (QStringList{"Default", "Current", "LightLevel", "Transmission", "Integrate"}));
    meter.GetUseFeedbackResList(list);
    EXPECT_EQ(list.first(), "Auto");
    EXPECT_EQ(meter.GetInfo(), (QStringList{"Model: ILT5000", "Serial: 42"}));
}

TEST_F(IltMeter, SettingsSentOnlyWhenTheyChange)
{
    auto& ilt = AddRadiometer();
    auto& meter = ConnectedMeter(ilt);
    // The instrument reports feedback 2 and sample time 100, and each setter asks for the current
    // value first. Setting 2 or 100 then sends nothing more, 3 and 200 send their temporary
    // commands, and 9 sends nothing at all.
    ilt.SetReply("usefeedbackres", "2\r\n");
    ilt.SetReply("getsampletime", "100\r\n");
    meter.SetUseFeedbackRes(2);
    meter.SetUseFeedbackRes(3);
    meter.SetUseFeedbackRes(9);
    meter.setSampletime(100);
    meter.setSampletime(200);
    meter.SetDataDisplay(7);
    EXPECT_EQ(ilt.Commands(),
              (QStringList{"usefeedbackres", "usefeedbackres", "usefeedbackrestemp 3",
                           "getsampletime", "getsampletime", "setsampletimetemp 200"}));
    // 7 is no display type, so the meter keeps current.
    EXPECT_EQ(meter.GetDataDisplay(), ddCurrent);
}

TEST_F(IltMeter, IntegrationSwitchesTheTypeAndStopsDelivery)
{
    auto& ilt = AddRadiometer();
    auto& meter = ConnectedMeter(ilt);
    meter.MeasureIntegrate();
    EXPECT_TRUE(meter.GetIsIntegrate());
    EXPECT_EQ(meter.MeasureType(), ddIntegrate);
    // Stopping integration also clears running, so no more readings are delivered.
    meter.SetRunning(true);
    meter.StopMeasureIntegrate();
    EXPECT_FALSE(meter.GetIsIntegrate());
    EXPECT_FALSE(meter.GetRunning());
    EXPECT_EQ(ilt.Commands(), (QStringList{"startintegrate", "stopintegrate"}));
}

TEST_F(IltMeter, RunningMeterDeliversReadingsOnTheUiThread)
{
    auto& ilt = AddRadiometer();
    auto& meter = ConnectedMeter(ilt);
    ilt.SetReply("gc", "1.5E-07\r\n");
    std::mutex mutex;
    std::vector<double> values;
    bool allOnUiThread = true;
    meter.SetOnNewValue([&](double value, int) {
        std::lock_guard lock(mutex);
        values.push_back(value);
        allOnUiThread = allOnUiThread && IsUiThread();
    });
    // A 10 ms interval gives three deliveries well within the ten-second wait.
    meter.SetInterval(10);
    meter.SetRunning(true);
    const bool delivered = WaitFor(
        [&] {
            std::lock_guard lock(mutex);
            return values.size() >= 3;
        },
        10000);
    // SetHold comes before the assertions so that delivery stops even when one of them returns
    // early. The lock below still guards against a callback in flight.
    meter.SetHold();
    ASSERT_TRUE(delivered);
    std::lock_guard lock(mutex);
    EXPECT_TRUE(allOnUiThread);
    EXPECT_EQ(values[0], 1.5E-07);
}

// A stop ends a reading of a silent radiometer at once instead of after its 5 s time-outs,
// and readings fail without a command until the break is lifted.
TEST_F(IltMeter, BreakEndsAReadingOfASilentRadiometerAtOnce)
{
    auto& ilt = AddRadiometer();
    auto& meter = ConnectedMeter(ilt);
    ilt.SetReply("gc", "1.5E-07\r\n");
    ilt.SetSilent(true);
    {
        TTimedReading reading([&] { return meter.GetAveragedValue(); });
        // The time is measured from the first command reaching the silent radiometer, and it must
        // stay under kEndAfterBreakMs.
        EXPECT_LT(MsToEndAfterBreak(meter, reading, [&] { return !ilt.Commands().isEmpty(); }), kEndAfterBreakMs);
        EXPECT_TRUE(std::isnan(reading.Value()));
    }
    // The break is still set, so even an answering radiometer gets no command, and the corrected
    // reading is NaN.
    ilt.SetSilent(false);
    ilt.ClearReceived();
    EXPECT_TRUE(std::isnan(meter.GetCorrectedValue(clW)));
    EXPECT_TRUE(ilt.Commands().isEmpty()) << "nothing sent while the break is set";
    // Lifting the break lets the next reading go out and be answered.
    meter.SetBreak(false);
    EXPECT_DOUBLE_EQ(meter.GetMeasuredValue(), 1.5E-07);
}

// A silent radiometer is given up after three time-outs; from then on a reading costs one
// exchange, and an answer makes the radiometer present again.
TEST_F(IltMeter, SilentRadiometerIsGoneAfterThreeTimeOutsUntilItAnswers)
{
    auto& ilt = AddRadiometer();
    auto& meter = ConnectedMeter(ilt);
    meter.MeasureCurrent();
    ilt.SetReply("gc", "1.5E-07\r\n");
    // While the radiometer is silent, the first averaged reading sends the averaging command and
    // two readings; the time-outs of these three exchanges make the radiometer count as gone.
    ilt.SetSilent(true);
    EXPECT_TRUE(std::isnan(meter.GetAveragedValue()));
    EXPECT_EQ(ilt.Commands(), (QStringList{"setautoaveraging", "gc", "gc"}));

    ilt.ClearReceived();
    EXPECT_TRUE(std::isnan(meter.GetAveragedValue()));
    EXPECT_EQ(ilt.Commands(), QStringList{"gc"}) << "one exchange for a gone radiometer";

    // An answer marks the radiometer present again, and the next averaged reading switches
    // averaging on before it reads.
    ilt.SetSilent(false);
    ilt.ClearReceived();
    EXPECT_DOUBLE_EQ(meter.GetAveragedValue(), 1.5E-07);
    EXPECT_EQ(ilt.Commands(), QStringList{"gc"});
    EXPECT_DOUBLE_EQ(meter.GetAveragedValue(), 1.5E-07);
    EXPECT_EQ(ilt.Commands(), (QStringList{"gc", "setautoaveraging", "gc"})) << "averaging switched on once present";
}
