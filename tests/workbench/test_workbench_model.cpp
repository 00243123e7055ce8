// The workbench's logic without widgets.
#include <gtest/gtest.h>

#include "ColorFactor.h"
#include "GridColours.h"
#include "LightmeterFixture.h"
#include "LogCapture.h"
#include "QtPrint.h"
#include "WorkbenchEngine.h"
#include "WorkbenchModel.h"

namespace lumocal {
namespace {

using test::kAllLeds;
using test::SuspendedEngine;
using test::TLogCapture;

const auto* const gLog = ::testing::AddGlobalTestEnvironment(new TLogCapture);

// White's programs are 20, 22 and 23, as the step rows below show. Step 21 belongs to blue only.
constexpr size_t kWhite25 = 20; // the first background program white has

// Joins each colour's letter in list order. With checkedOnly set, unchecked colours are skipped,
// so "RKOBWG" with only white checked gives "W".
QString Letters(const QList<TCalibrationColour>& colours, bool checkedOnly) {
    QString letters;
    for (const auto& item : colours)
        if (!checkedOnly || item.Checked)
            letters += ColorLetter(item.Color);
    return letters;
}

TEST(WorkbenchColours, ListOrderIsFixedAndMarksFollowTheStimulatorsLeds) {
    // The argument is the stimulator's capability word. With 0, white is still checked.
    EXPECT_EQ(Letters(InitialColourList(0), false), "RKOBWG");
    EXPECT_EQ(Letters(InitialColourList(0), true), "W") << "before the stimulator is connected";
    // Each LED capability bit marks further colours as checked, and white stays checked with every
    // word shown.
    EXPECT_EQ(Letters(InitialColourList(capRBLeds), true), "RBW");
    EXPECT_EQ(Letters(InitialColourList(capORLeds | capGreenLeds), true), "KOWG");
    EXPECT_EQ(Letters(InitialColourList(kAllLeds), true), "RKOBWG");
}

TEST(WorkbenchProcessList, CalculationsThenTestsAndStepRowsPerListedColour) {
    auto engine = SuspendedEngine(capRBLeds);
    // Blue is checked, white is unchecked and green is checked. With capRBLeds there are no green
    // LEDs.
    const QList<TCalibrationColour> colours{{clB, true}, {clW, false}, {clG, true}};
    // IDs 0 to 2 are fixed entries, followed by one calculation and one test for each listed
    // colour: 3 + 2 × 3 = 9.
    ASSERT_TRUE(BuildProcessList(*engine, colours, capRBLeds));
    const TProcArray& list = engine->myProcess();
    ASSERT_EQ(list.size(), 9u);
    EXPECT_EQ(list[3].name, "Calculate Factor Blue (470 nm)");
    EXPECT_EQ(list[6].name, "Test Factor Blue (470 nm)");
    const TProcessState states[] = {csEnabled, csInvalid, csInvalid}; // checked, unchecked, no LEDs
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(list[3 + i].status, states[i]) << i;
        EXPECT_EQ(list[6 + i].status, states[i]) << i;
    }
    ASSERT_EQ(engine->FktTestResults().size(), 24u) << "rebuilt with the list";

    // StepRows lists the programs of each listed colour in list order. Blue has five, steps 17 to
    // 21, and white has three. Step 20 appears under both colours. The unchecked white is listed,
    // but green is not.
    const std::vector<TStepRow> rows = StepRows(engine->FktTestResults(), colours);
    std::vector<std::pair<int32_t, TColorList>> got;
    for (const TStepRow& row : rows)
        got.emplace_back(row.Step, row.Color);
    const std::vector<std::pair<int32_t, TColorList>> want{
        {17, clB}, {18, clB}, {19, clB}, {20, clB}, {21, clB}, {20, clW}, {22, clW}, {23, clW}};
    EXPECT_EQ(got, want) << "green has no LEDs, so no programs";
}

TEST(WorkbenchReports, OwnReportOrTheProcessItsRecordCameFrom) {
    // Fields are p.step, the entry passed as called, and the expected target.
    TProcess p;
    p.data.step = 19;
    const struct {
        int32_t pStep, called;
        TReportTarget want;
    } cases[] = {
        {-1, 4, {4, 19, true}}, // a new entry
        {4, 4, {4, 19, true}},  // its own stored record
        {0, 3, {0, -1, false}}, // the idle wait notice, stored for entry 0
    };
    for (const auto& c : cases) {
        p.step = c.pStep;
        const TReportTarget got = ReportTarget(p, c.called);
        EXPECT_EQ(got.Process, c.want.Process) << c.pStep;
        EXPECT_EQ(got.Step, c.want.Step) << c.pStep;
        EXPECT_EQ(got.Own, c.want.Own) << c.pStep;
    }
}

class WorkbenchResults : public ::testing::Test {
protected:
    void SetUp() override {
        // ApplyProcessResult writes a calculated factor into this meter, so the meter is set
        // before any result is applied.
        FEngine->SetCalLightmeter(FMeter);
        // With white listed first, white calculates in ID 3 and is tested in ID 5.
        ASSERT_TRUE(BuildProcessList(*FEngine, {{clW, true}, {clB, true}}, kAllLeds));
    }

    // Sets the process's final state in place and returns it, so ApplyProcessResult treats the
    // process as ended.
    TProcess& Ended(uint16_t pid, TProcessState state) {
        TProcess& p = FEngine->myProcessEntry(pid);
        p.status = state;
        return p;
    }

    TEngineOwner<test::TWorkbenchEngine> FEngine = SuspendedEngine(kAllLeds);
    std::shared_ptr<test::TTestMeter> FMeter = std::make_shared<test::TTestMeter>(0);
};

TEST_F(WorkbenchResults, CalculationSetsThePositiveFactorMeanIntoRecordAndMeter) {
    FMeter->setColorFactor(clW, 1.5);
    FEngine->Program(kWhite25, clW).state = ssAdjusted;
    FEngine->Program(kWhite25, clW).value = 1.2;
    FEngine->Program(22, clW).state = ssAdjusted;
    FEngine->Program(22, clW).value = 1.4;
    FEngine->Program(23, clW).state = ssAdjusted; // a failed reading: left out
    FEngine->Program(23, clW).value = std::numeric_limits<double>::quiet_NaN();
    TProcess& p = Ended(3, csFinished);
    const TProcessResult result = ApplyProcessResult(*FEngine, p);
    ASSERT_TRUE(result.Factor);
    // The mean of the adjusted values 1.2 and 1.4 is 1.3. The NaN reading is skipped, not averaged
    // in.
    EXPECT_DOUBLE_EQ(*result.Factor, 1.3);
    // The factor is also written into the process record's Tolerance3.
    EXPECT_DOUBLE_EQ(p.data.Tolerance3, 1.3);
    EXPECT_DOUBLE_EQ(FMeter->getColorFactor(clW), 1.3);
    EXPECT_FALSE(result.InTolerance);
}

TEST_F(WorkbenchResults, AFailedCalculationSetsNoFactor) {
    FMeter->setColorFactor(clW, 1.5);
    FEngine->Program(kWhite25, clW).state = ssAdjusted;
    FEngine->Program(kWhite25, clW).value = 1.2;
    FEngine->Program(22, clW).state = ssFailed;
    // The process ended csFailed and one of its programs failed, so no factor is produced and the
    // meter keeps 1.5.
    const TProcessResult result = ApplyProcessResult(*FEngine, Ended(3, csFailed));
    EXPECT_FALSE(result.Factor);
    EXPECT_EQ(FMeter->getColorFactor(clW), 1.5) << "the meter keeps its factor";
}

TEST_F(WorkbenchResults, TestVerdictNeedsEveryProgramMeasuredWithinTheLimit) {
    TProcess& p = Ended(5, csFinished);
    // White's three programs are all marked tested, each within its limit.
    for (const size_t i : {kWhite25, size_t{22}, size_t{23}}) {
        FEngine->Program(i, clW).state = ssTested;
        FEngine->Program(i, clW).rec.tolerableDev = true;
    }
    EXPECT_EQ(ApplyProcessResult(*FEngine, p).InTolerance, true);
    // The verdict is also stored in the process record's tolerableDev.
    EXPECT_TRUE(p.data.tolerableDev);
    FEngine->Program(22, clW).state = ssFailed;
    EXPECT_EQ(ApplyProcessResult(*FEngine, p).InTolerance, false) << "a program not measured";
    EXPECT_FALSE(p.data.tolerableDev);
}

TEST_F(WorkbenchResults, NothingForAProcessStillRunningOrAnInformationEntry) {
    FMeter->setColorFactor(clW, 1.5);
    // ID 3 is still active, and ID 2 is a fixed entry. Both give an empty result and leave the
    // meter alone.
    const TProcessResult running = ApplyProcessResult(*FEngine, Ended(3, csActive));
    const TProcessResult info = ApplyProcessResult(*FEngine, Ended(2, csFinished));
    EXPECT_FALSE(running.Factor || running.InTolerance || info.Factor || info.InTolerance);
    EXPECT_EQ(FMeter->getColorFactor(clW), 1.5);
}

// The enabling table of the process grid's "State" column. The list: 3 W calc, 4 B calc,
// 5 W test, 6 B test; a run stands at process 4.
TEST_F(WorkbenchResults, StateColumnEnablingTable) {
    // Fields: whether a run is active, the process clicked, its state before, whether Ctrl is
    // held, and nextPID before. Then the expected state, effect and nextPID.
    const struct {
        bool processing;
        uint16_t pid;
        TProcessState before;
        bool ctrl;
        uint16_t nextBefore;
        TProcessState after;
        TToggle effect;
        uint16_t nextAfter;
    } cases[] = {
        {false, 3, csEnabled, false, 0, csDisabled, TToggle::Disabled, 0},
        {false, 3, csFinished, false, 0, csEnabled, TToggle::Enabled, 0},
        {false, 3, csInvalid, false, 0, csInvalid, TToggle::Unchanged, 0},
        {false, 2, csReserved, false, 0, csReserved, TToggle::Unchanged, 0},
        {true, 5, csEnabled, false, 0, csDisabled, TToggle::Disabled, 0},
        {true, 5, csFailed, false, 0, csEnabled, TToggle::Enabled, 0},
        {true, 4, csActive, true, 0, csActive, TToggle::Unchanged, 0},
        {true, 3, csFinished, false, 6, csFinished, TToggle::Unchanged, 6},
        {true, 3, csEnabled, true, 0, csDisabled, TToggle::DisabledBehind, 0},
        {true, 3, csFinished, true, 6, csEnabled, TToggle::EnabledBehind, 3},
        {true, 3, csDisabled, true, 0, csEnabled, TToggle::EnabledBehind, 0},
    };
    for (const auto& c : cases) {
        // Each case starts from an idle engine, current process 4 and the case's nextPID.
        // Processing is switched on last.
        FEngine->SetProcessing(false);
        FEngine->myProcessEntry(c.pid).status = c.before;
        FEngine->SetmyProcessID(4);
        FEngine->SetnextPID(c.nextBefore);
        FEngine->SetProcessing(c.processing);
        EXPECT_EQ(ToggleProcess(*FEngine, c.pid, c.ctrl), c.effect) << c.pid << " " << c.before;
        EXPECT_EQ(FEngine->myProcess().at(c.pid).status, c.after) << c.pid << " " << c.before;
        EXPECT_EQ(FEngine->GetnextPID(), c.nextAfter) << c.pid << " " << c.before;
    }
    // Leaves processing off for the fixture's teardown.
    FEngine->SetProcessing(false);
}

TEST_F(WorkbenchResults, ReenablingATestReenablesItsPrograms) {
    FEngine->Program(kWhite25, clW).state = ssTested;
    FEngine->myProcessEntry(5).status = csFinished;
    // Re-enabling a finished test also resets its programs from Tested to Enabled.
    EXPECT_EQ(ToggleProcess(*FEngine, 5, false), TToggle::Enabled);
    EXPECT_EQ(FEngine->Program(kWhite25, clW).state, ssEnabled);
}

TEST(WorkbenchProgress, PercentHalvesToEvenAndRunTimeWrapsAfterADay) {
    const struct {
        int position, maximum, percent;
    } cases[] = {{3, 6, 50}, {1, 8, 12}, {3, 8, 38},   {1, 3, 33},
                 {2, 3, 67}, {0, 0, 0},  {12, 12, 100}};
    for (const auto& c : cases)
        EXPECT_EQ(ProgressPercent(c.position, c.maximum), c.percent)
            << c.position << "/" << c.maximum;
    // 3723004 ms is 1 h 2 min 3 s 4 ms. The flag adds the milliseconds.
    EXPECT_EQ(FormatRunTime(3723004, true), "01:02:03.004");
    EXPECT_EQ(FormatRunTime(3723004, false), "01:02:03");
    // 25 h + 1 ms shows as 01:00:00.001, so hours wrap at 24.
    EXPECT_EQ(FormatRunTime(25ull * 3600 * 1000 + 1, true), "01:00:00.001");
}

TEST(WorkbenchCellColours, ProcessGridByTypeThenFailedThenCurrentProcessThenSelection) {
    // TProcessCell fields: row, column, ID text, type, state and a flag. current is the running
    // process's ID.
    const struct {
        TProcessCell cell;
        int current;
        QRgb want; // 0: the grid's default look
    } cases[] = {
        {{1, 2, "0", "Info", "Reserved", true}, 0, 0},
        {{4, 2, "3", "LProg", "Enabled", false}, 0, 0xE3E1FF},
        {{5, 2, "4", "DAC", "Enabled", false}, 0, 0xEAE1FF},
        {{10, 2, "9", "TLProg", "Enabled", false}, 0, 0xEEFFC8},
        {{11, 2, "10", "TFLFC", "Enabled", false}, 0, 0xF6FFE1},
        {{2, 2, "1", "Info", "Reserved", false}, 0, 0xE5E5E5},
        {{3, 2, "2", "XENON", "Reserved", false}, 0, 0xF2F2F2},
        {{4, 2, "3", "LProg", "Failed", false}, 0, 0xFFC4C4},
        {{4, 3, "3", "LProg", "Failed", false}, 3, 0x97FF7F},
        {{4, 4, "3", "LProg", "Active", false}, 3, 0x97FF7F},
        {{4, 2, "3", "LProg", "Active", false}, 3, 0xE3E1FF},
        {{4, 2, "3", "LProg", "Failed", true}, 0, 0x97FF7F},
        {{4, 2, "", "LProg", "Failed", true}, 3, 0xFFC4C4},
    };
    for (const auto& c : cases) {
        const QColor got = ProcessCellColour(c.cell, c.current);
        EXPECT_EQ(got.isValid() ? got.rgb() & 0xFFFFFF : 0, c.want)
            << c.cell.Row << "," << c.cell.Col << " " << c.cell.State.toStdString();
    }
}

TEST(WorkbenchCellColours, StepGridByLetterThenOutOfTolerance) {
    // face is the colour returned for row 0, the title row.
    const QColor face(0x123456);
    const struct {
        TStepCell cell;
        QRgb want;
    } cases[] = {
        {{0, "Step #", "Color", "State", false}, 0x123456},
        {{1, "", "", "", false}, 0x97FF7F},
        {{2, "", "", "", true}, 0x97FF7F},
        {{2, "", "", "", false}, 0},
        {{2, "17", "G", "Enabled", true}, 0xC0FFB1},
        {{3, "17", "G", "Enabled", false}, 0xD5FFCB},
        {{2, "17", "O", "", false}, 0xFFD8B1},
        {{3, "17", "K", "", false}, 0xC8C4FB},
        {{2, "17", "B", "", false}, 0xB0B0FF},
        {{3, "17", "R", "", false}, 0xFFC4C4},
        {{2, "20", "W", "", false}, 0xE5E5E5},
        {{3, "20", "X", "", false}, 0xF2F2F2},
        {{2, "20", "B", "Out of Tolerance", false}, 0xFFB0B0},
    };
    for (const auto& c : cases) {
        const QColor got = StepCellColour(c.cell, face);
        EXPECT_EQ(got.isValid() ? got.rgb() & 0xFFFFFF : 0, c.want)
            << c.cell.Row << " " << c.cell.Letter.toStdString();
    }
}

} // namespace
} // namespace lumocal
