// The cross-calibration engine against the simulated stimulator and radiometer over
// pseudo-terminals, with a meter under calibration that reads the bench's light.
#include <algorithm>
#include <cmath>

#include <QRegularExpression>
#include <QStringList>
#include <gtest/gtest.h>

#include "BenchMeter.h"
#include "ColorFactor.h"
#include "ILT5000.h"
#include "K720CommUnit.h"
#include "K722Capabilities.h"
#include "LogCapture.h"
#include "LumoAbgleich.h"
#include "QtPrint.h"
#include "SimPortFixture.h"
#include "Tick.h"
#include "WaitFor.h"

namespace lumocal {
namespace {

using test::TBenchMeter;
using test::TLogCapture;
using test::WaitFor;

const auto* const gLog = ::testing::AddGlobalTestEnvironment(new TLogCapture);

constexpr std::array<double, kColorCount> kSensitivity = {0.9, 1.1, 1.2, 0.7, 0.8, 1.3};
constexpr size_t kFirstBackground = 17;
constexpr int kRunMs = 60000;

sim::TStimulatorModel K722Without(uint32_t capabilities)
{
    sim::TStimulatorModel model = sim::TStimulatorModel::K722();
    model.Capabilities &= ~capabilities;
    return model;
}

class LumoCalib : public test::SimPortFixture {
protected:
    // A stimulator of this model, the radiometer reading cd/m² and the bench meter,
    // all connected to a fresh engine whose reports the test records.
    void Connect(const sim::TStimulatorModel& model)
    {
        FStim = &FBench->AddStimulator(QStringLiteral("COM12"), model);
        auto& ilt = FBench->AddRadiometer(QStringLiteral("COM8"));
        FIlt = &ilt;
        FComm = FEngine->GetK720Comm();
        FComm->OpenK720();
        ASSERT_TRUE(FComm->Active());
        FComm->SetAutoSendValue(true); // as the main window does once the stimulator is reported
        FReference = MakeLightmeter<TILT5000>(200);
        FReference->Init();
        ASSERT_TRUE(FReference->GetConnected());
        for (int c = 0; c < kColorCount; ++c) // so that the reference reads cd/m²
            FReference->setColorFactor(static_cast<TColorList>(c), ilt.Model().Responsivity[static_cast<size_t>(c)]);
        FMeter = MakeLightmeter<TBenchMeter>(FBench->Light(), kSensitivity);
        FEngine->SetRefLightmeter(FReference);
        FEngine->SetCalLightmeter(FMeter);
        FEngine->SetOnMessage([this](const QString& text) { FMessages << text; });
        FEngine->Setcallback([this](int32_t step) {
            const TProcess& p = FEngine->myProcess().at(static_cast<size_t>(step));
            FReports.push_back(p.data);
            FNotified.push_back(step);
            FFinished = FFinished || step == 2;
            FOffUiThread += !IsUiThread();
            if (FOnReport)
                FOnReport(p.data);
        });
        FEngine->SetOnRunOver([this] { ++FRunsOver; });
        FEngine->init();
        ASSERT_TRUE(FEngine->MakeLumoResults());
    }

    void TearDown() override
    {
        FEngine->Stop(); // while the callback and its records still exist
        FEngine.reset();
        if (FComm)
            FComm->CloseUSBCPort(); // the application owns it and would keep the port
        FReference.reset();
        FMeter.reset();
        EXPECT_EQ(FOffUiThread, 0) << "reports handed over outside the UI thread";
        test::SimPortFixture::TearDown();
    }

    int32_t Add(TProcessType type, TColorList color, TProcessCall operation)
    {
        TProcess p;
        p.procType = type;
        p.status = csEnabled;
        p.color = color;
        p.process = std::move(operation);
        return FEngine->ProcessAdd(p);
    }

    // Runs the list from its start until the engine halts after it.
    bool Run()
    {
        FFinished = false;
        FEngine->SetmyProcessID(0);
        FEngine->ResumeProcessList();
        return WaitFor([&] { return FFinished; }, kRunMs);
    }

    const TK722FktTestColor& Program(size_t i, TColorList color) const
    {
        return FEngine->FktTestResults().at(i).color[static_cast<size_t>(color)];
    }

    QStringList ProgramCommands() const
    {
        return FStim->Commands().filter(QRegularExpression(QStringLiteral("^JXL=")));
    }

    QStringList ConfigurationCommands() const
    {
        return FStim->Commands().filter(QRegularExpression(QStringLiteral("^JXK=")));
    }

    TEngineOwner<TLumoCalibThread> FEngine = CreateEngine<TLumoCalibThread>(true);
    sim::TSimStimulator* FStim = nullptr;
    sim::TSimILT5000* FIlt = nullptr;
    TK720Comm* FComm = nullptr;
    std::shared_ptr<TILT5000> FReference;
    std::shared_ptr<TBenchMeter> FMeter;
    std::vector<TCallbackRec> FReports;
    std::vector<int32_t> FNotified; // the entry of each hand-over
    int FRunsOver = 0;
    bool FFinished = false; // the run's end was reported
    std::function<void(const TCallbackRec&)> FOnReport;
    QStringList FMessages;
    int FOffUiThread = 0;
};

} // namespace

TEST_F(LumoCalib, TableHas24ProgramsWithTheBackgroundsEnabledWhereTheLedsAre)
{
    Connect(K722Without(capRBLeds));
    const TK722FktTestArray& programs = FEngine->FktTestResults();
    ASSERT_EQ(programs.size(), 24u);
    const double backgrounds[] = {10, 15, 20, 30, 50, 100, 450}; // 25 is 30 on this stimulator
    for (size_t i = 0; i < 7; ++i) {
        EXPECT_EQ(programs[kFirstBackground + i].testtype, ftTLBG);
        EXPECT_EQ(programs[kFirstBackground + i].luminance, backgrounds[i]);
        EXPECT_EQ(programs[kFirstBackground + i].group, 0) << "a new entry's group";
    }
    EXPECT_TRUE(Program(20, clW).isEnabled);
    EXPECT_TRUE(Program(17, clG).isEnabled);
    EXPECT_FALSE(Program(17, clB).isEnabled) << "no blue LEDs";
    EXPECT_EQ(Program(17, clB).state, ssDisabled);
    for (size_t i = 0; i < kFirstBackground; ++i)
        for (int c = 0; c < kColorCount; ++c)
            EXPECT_FALSE(Program(i, static_cast<TColorList>(c)).isEnabled) << i;
}

// Blue on a K722 without full colour: five programs, the factor of each is reference /
// raw, the stored 24 of the 25 cd/m² program is corrected, and the test pass with the
// mean factor set finds the meter in tolerance.
TEST_F(LumoCalib, BlueFactorsThenTestOnAStimulatorWithoutFullColour)
{
    const sim::TStimulatorModel model = K722Without(capFullColor | cap30CD);
    Connect(model);
    const int blue25 = 4 * 10 + 3;
    FStim->SetMemoryWord(blue25, 24);
    FStim->ClearReceived();
    const uint32_t configuration = FComm->Configuration();

    Add(ptLProg, clB, FEngine->AdjustOperation());
    ASSERT_TRUE(Run());
    EXPECT_EQ(FEngine->myProcess().at(3).status, csFinished);
    EXPECT_EQ(ProgramCommands(), (QStringList{"JXL=B,1", "JXL=B,2", "JXL=B,3", "JXL=B,4", "JXL=B,5"}));
    ASSERT_FALSE(ConfigurationCommands().isEmpty()) << FStim->Commands().join(' ').toStdString();
    EXPECT_EQ(ConfigurationCommands().first(), QStringLiteral("JXK=%1").arg(configuration | 512));
    EXPECT_EQ(ConfigurationCommands().last(), QStringLiteral("JXK=%1").arg(configuration));
    EXPECT_EQ(FStim->MemoryWord(blue25), 25);
    EXPECT_FALSE(TLogCapture::NextEndingWith("Wrong Value in EEPROM 43 - 24 <> 25. Reset Value.").isEmpty());

    for (size_t i = kFirstBackground; i < kFirstBackground + 5; ++i) {
        const TK722FktTestColor& record = Program(i, clB);
        EXPECT_EQ(record.state, ssAdjusted) << i;
        EXPECT_NEAR(record.value, 1 / kSensitivity[clB], 0.01 / kSensitivity[clB]) << i;
        EXPECT_EQ(record.adj.Offset1, static_cast<int32_t>(i - kFirstBackground));
        EXPECT_EQ(record.adj.CandelaWant, FEngine->FktTestResults()[i].luminance);
        EXPECT_TRUE(record.isFullfilled) << "the reference reads the program's luminance";
    }
    EXPECT_TRUE(std::any_of(FReports.begin(), FReports.end(),
                            [](const TCallbackRec& r) { return r.msg == "... done ..."; }));

    const double factor = MeanAdjustedFactor(FEngine->FktTestResults(), clB);
    FMeter->setColorFactor(clB, factor);
    Add(ptTLProg, clB, FEngine->TestOperation());
    FEngine->SetProcessEnable(4);
    FEngine->myProcessEntry(3).status = csFinished;
    ASSERT_TRUE(Run());
    EXPECT_EQ(FEngine->myProcess().at(4).status, csFinished);
    EXPECT_TRUE(FactorTestPassed(FEngine->FktTestResults(), clB));
    for (size_t i = kFirstBackground; i < kFirstBackground + 5; ++i) {
        const TK722FktTestColor& record = Program(i, clB);
        EXPECT_EQ(record.state, ssTested) << i;
        EXPECT_NEAR(record.value3, record.value, 0.01 * record.value) << "corrected reading matches the reference";
        EXPECT_EQ(record.rec.Tolerance3, factor);
        EXPECT_EQ(record.rec.LightmeterOffset, 0.125);
        EXPECT_EQ(record.rec.color, clW) << "the test pass never sets its record's colour";
        EXPECT_TRUE(record.rec.tolerableDev);
    }
}

TEST_F(LumoCalib, AColourWithoutItsLedsOnlyReportsDone)
{
    Connect(K722Without(capRBLeds));
    FStim->ClearReceived();
    Add(ptLProg, clR, FEngine->AdjustOperation());
    ASSERT_TRUE(Run());
    EXPECT_EQ(FEngine->myProcess().at(3).status, csFinished);
    EXPECT_TRUE(ProgramCommands().isEmpty());
    ASSERT_FALSE(FReports.empty());
    EXPECT_EQ(FReports.front().msg, "... done ...") << "the pass's only report";
}

// A stop after the second program: the rest keep their state, the pass fails, and the
// full colour it switched on is off again.
TEST_F(LumoCalib, StopEndsThePassAfterTheCurrentProgramAndSwitchesFullColourBack)
{
    Connect(K722Without(capFullColor));
    const uint32_t configuration = FComm->Configuration();
    FStim->ClearReceived();
    FOnReport = [this](const TCallbackRec& rec) {
        if (rec.msg == QStringLiteral("Tested step# %1 ").arg(kFirstBackground + 1))
            FEngine->SetbreakFlag(true);
    };
    Add(ptLProg, clB, FEngine->AdjustOperation());
    ASSERT_TRUE(Run());
    EXPECT_EQ(FEngine->myProcess().at(3).status, csFailed);
    EXPECT_EQ(Program(kFirstBackground, clB).state, ssAdjusted);
    EXPECT_EQ(Program(kFirstBackground + 1, clB).state, ssAdjusted);
    for (size_t i = kFirstBackground + 2; i < kFirstBackground + 5; ++i)
        EXPECT_EQ(Program(i, clB).state, ssEnabled) << i;
    EXPECT_EQ(ProgramCommands().size(), 2);
    ASSERT_FALSE(ConfigurationCommands().isEmpty()) << FStim->Commands().join(' ').toStdString();
    EXPECT_EQ(ConfigurationCommands().last(), QStringLiteral("JXK=%1").arg(configuration));
    const QStringList commands = FStim->Commands();
    EXPECT_TRUE(commands.mid(commands.lastIndexOf(ProgramCommands().last())).contains("JXR=N"))
        << "the stimulator is reset";
}

// Readings that never settle end after the limit with the larger of the last two.
TEST_F(LumoCalib, UnstableReadingsEndAtTheLimitWithTheLargerReading)
{
    Connect(sim::TStimulatorModel::K722());
    // Each turn reads the raw value twice, four readings apart: clean, then three times it.
    FMeter->SetShaper([](int n, double clean) { return n % 4 < 2 ? clean : 3 * clean; });
    DuoDouble values;
    uint64_t took = 0;
    Add(ptLProg, clW, [&](TColorList color, int32_t) {
        const uint64_t started = GetTickCount();
        FEngine->MeasureDuo(QStringLiteral("L=W,2"), color, values);
        took = GetTickCount() - started;
        return true;
    });
    ASSERT_TRUE(Run());
    ASSERT_EQ(values.size(), 3u);
    EXPECT_GE(took, TLumoCalibThread::kStableLimitMs);
    EXPECT_LT(took, TLumoCalibThread::kStableLimitMs + 3000);
    EXPECT_NEAR(values[1], 3 * 100 * kSensitivity[clW], 0.01) << "the larger raw reading";
    EXPECT_NEAR(values[0], 100, 1);
}

constexpr size_t kWhite30 = kFirstBackground + 3;
constexpr size_t kWhite100 = kFirstBackground + 5;
constexpr size_t kWhite450 = kFirstBackground + 6;

// A failed reading of the meter under calibration (its failure values, not a number,
// 0) fails its program after the tries, and the pass with it: the entry ends csFailed,
// so the next start runs it again, and the failed program adds no factor.
class LumoCalibFailedReading : public LumoCalib, public ::testing::WithParamInterface<double> {};

TEST_P(LumoCalibFailedReading, FailsItsProgramAndThePass)
{
    const double failed = GetParam();
    Connect(sim::TStimulatorModel::K722());
    FStim->ClearReceived();
    FMeter->SetShaper([failed](int, double clean) {
        return std::abs(clean - 100 * kSensitivity[clW]) < 1 ? failed : clean;
    });
    Add(ptLProg, clW, FEngine->AdjustOperation());
    ASSERT_TRUE(Run());
    EXPECT_EQ(FEngine->myProcess().at(3).status, csFailed);
    EXPECT_EQ(Program(kWhite30, clW).state, ssAdjusted);
    EXPECT_EQ(Program(kWhite100, clW).state, ssFailed);
    EXPECT_FALSE(Program(kWhite100, clW).isFullfilled) << "never in tolerance";
    EXPECT_FALSE(Program(kWhite100, clW).adj.tolerableDev);
    EXPECT_EQ(Program(kWhite450, clW).state, ssAdjusted);
    EXPECT_EQ(ProgramCommands().count(QStringLiteral("JXL=W,2")), TLumoCalibThread::kTries);
    const double expected = 1 / kSensitivity[clW];
    EXPECT_NEAR(MeanAdjustedFactor(FEngine->FktTestResults(), clW), expected, 0.01 * expected)
        << "not pulled towards 0";
}

INSTANTIATE_TEST_SUITE_P(Values, LumoCalibFailedReading,
                         ::testing::Values(-2.0, std::numeric_limits<double>::quiet_NaN(), 0.0));

// In the test pass a failed corrected reading leaves the colour out of tolerance,
// whatever the reference read.
TEST_F(LumoCalib, ATestWithAFailedReadingIsNeverInTolerance)
{
    Connect(sim::TStimulatorModel::K722());
    FMeter->setColorFactor(clW, 1 / kSensitivity[clW]);
    FMeter->SetShaper([](int n, double clean) { return n < 4 ? clean : -2.0; });
    Add(ptTLProg, clW, FEngine->TestOperation());
    FEngine->SetProcessEnable(3);
    ASSERT_TRUE(Run());
    EXPECT_EQ(FEngine->myProcess().at(3).status, csFailed);
    EXPECT_EQ(Program(kWhite100, clW).state, ssFailed);
    EXPECT_FALSE(Program(kWhite100, clW).rec.tolerableDev);
    EXPECT_FALSE(FactorTestPassed(FEngine->FktTestResults(), clW));
}

// Stop reaches the meters' own loops at once; a start is refused until the stopped
// program has returned, and the end of the stopped entry is reported for that entry.
// Then the list runs again from the failed entry.
TEST_F(LumoCalib, StopThenStartWaitsForTheStoppedProgram)
{
    Connect(sim::TStimulatorModel::K722());
    bool refused = false;
    FOnReport = [&](const TCallbackRec& rec) {
        if (rec.msg != QStringLiteral("Doing step# %1 for 100cd/m²").arg(kWhite100) || refused)
            return;
        FEngine->SetProcessing(false); // the workbench's Stop
        FEngine->SetbreakFlag(true);
        EXPECT_TRUE(FMeter->GetBreak());
        EXPECT_TRUE(FReference->GetBreak());
        EXPECT_TRUE(FEngine->Busy());
        FEngine->SetmyProcessID(0);
        refused = !FEngine->ResumeProcessList();
    };
    Add(ptLProg, clW, FEngine->AdjustOperation());
    FEngine->SetmyProcessID(0);
    ASSERT_TRUE(FEngine->ResumeProcessList());
    ASSERT_TRUE(WaitFor([&] { return FRunsOver == 1; }, kRunMs));
    EXPECT_TRUE(refused) << "started while the stopped program was still measuring";
    EXPECT_FALSE(FEngine->Busy());
    EXPECT_FALSE(FMeter->GetBreak()) << "lifted once the stopped program returned: live readings go on";
    EXPECT_EQ(FEngine->myProcess().at(3).status, csFailed);
    EXPECT_EQ(Program(kWhite100, clW).state, ssInterrupted);
    EXPECT_EQ(Program(kWhite450, clW).state, ssEnabled);
    EXPECT_EQ(std::count(FNotified.begin(), FNotified.end(), 0), 0)
        << "the stopped entry's reports and end notice name it, whatever the current index";

    FOnReport = {};
    ASSERT_TRUE(Run());
    EXPECT_FALSE(FMeter->GetBreak()) << "a start clears the meters' break";
    EXPECT_EQ(FEngine->myProcess().at(3).status, csFinished);
    EXPECT_EQ(Program(kWhite450, clW).state, ssAdjusted);
}

// A stop with the reference gone silent ends the run without waiting out its time-outs.
TEST_F(LumoCalib, StopWithASilentReferenceEndsWithinItsBound)
{
    Connect(sim::TStimulatorModel::K722());
    uint64_t stopped = 0;
    FOnReport = [&](const TCallbackRec& rec) {
        if (rec.msg == QStringLiteral("Tested step# %1 ").arg(kWhite30))
            FIlt->SetSilent(true);
        if (rec.msg == QStringLiteral("Doing step# %1 for 100cd/m²").arg(kWhite100) && stopped == 0) {
            stopped = GetTickCount();
            FEngine->SetProcessing(false);
            FEngine->SetbreakFlag(true);
        }
    };
    Add(ptLProg, clW, FEngine->AdjustOperation());
    FEngine->SetmyProcessID(0);
    ASSERT_TRUE(FEngine->ResumeProcessList());
    ASSERT_TRUE(WaitFor([&] { return FRunsOver == 1; }, kRunMs));
    ASSERT_NE(stopped, 0u);
    // A reference exchange times out after 5 s; the stimulator's reset still runs.
    EXPECT_LT(GetTickCount() - stopped, 4000u);
    EXPECT_EQ(Program(kWhite100, clW).state, ssInterrupted);
}

// An instrument unplugged after white's first program fails the rest of the pass
// quickly instead of measuring the wrong light or a stale value.
class LumoCalibUnplugged : public LumoCalib, public ::testing::WithParamInterface<const char*> {};

TEST_P(LumoCalibUnplugged, TheRestOfThePassFails)
{
    Connect(sim::TStimulatorModel::K722());
    const QString which = QString::fromLatin1(GetParam());
    sim::TSimInstrument* instrument = which == "stimulator" ? static_cast<sim::TSimInstrument*>(FStim) : FIlt;
    ASSERT_NE(instrument, nullptr);
    FOnReport = [&](const TCallbackRec& rec) {
        if (rec.msg == QStringLiteral("Tested step# %1 ").arg(kWhite30))
            instrument->Unplug();
    };
    Add(ptLProg, clW, FEngine->AdjustOperation());
    const uint64_t started = GetTickCount();
    ASSERT_TRUE(Run());
    EXPECT_LT(GetTickCount() - started, 60000u);
    EXPECT_EQ(FEngine->myProcess().at(3).status, csFailed);
    EXPECT_EQ(Program(kWhite30, clW).state, ssAdjusted);
    for (const size_t i : {kWhite100, kWhite450}) {
        EXPECT_EQ(Program(i, clW).state, ssFailed) << i;
        EXPECT_FALSE(Program(i, clW).isFullfilled) << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Instruments, LumoCalibUnplugged, ::testing::Values("stimulator", "radiometer"));

} // namespace lumocal
