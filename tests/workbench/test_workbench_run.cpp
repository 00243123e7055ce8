// Runs of the workbench frame against the simulated bench: white only, so a run is short.
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTimer>
#include <gtest/gtest.h>

#include "Action.h"
#include "DecimalFormat.h"
#include "FrameFixture.h"
#include "ILT5000.h"
#include "LogCapture.h"
#include "LumoLightmeter.h"
#include "RunJournal.h"
#include "QtPrint.h"
#include "SimLumo.h"
#include "StationChecks.h"
#include "WaitFor.h"
#include "ftdiwrap.h"

namespace lumocal {
namespace {

using test::TLogCapture;
using test::WaitFor;

const auto* const gLog = ::testing::AddGlobalTestEnvironment(new TLogCapture);

// Upper limit for waits that span a whole run against the simulators.
constexpr int kRunMs = 90000;
// White has index 4 in the colour list: calculation 3 + 4 = 7, test 9 + 4 = 13. The grid rows add
// one for the title row.
constexpr uint16_t kWhiteCalc = 7; // colour list R, K, O, B, W, G
constexpr uint16_t kWhiteTest = 13;
constexpr int kWhiteCalcRow = kWhiteCalc + 1;
constexpr int kWhiteTestRow = kWhiteTest + 1;

class WorkbenchRun : public test::FrameFixture {
protected:
    // A K722 with white LEDs only and without full colour, the radiometer reading cd/m²,
    // the luminance meter with its bridge on the simulated bus; then the frame's init.
    void Connect() {
        // Points the simulated FTDI bus at a file in the temporary folder. This is set before the
        // wrapper below loads the simulation library from the folder named by LUMOCAL_BIN_DIR.
        qputenv("LUMOCAL_FTDI_BUS",
                QFile::encodeName(FDir.filePath(QStringLiteral("ftdi-bus.txt"))));
        FWrapper =
            std::make_unique<TFTDIWrapper>(QDir(qEnvironmentVariable("LUMOCAL_BIN_DIR"))
                                               .filePath(QStringLiteral("liblumocal-d2xx-sim.so")));
        FLumo = &FBench->AddLumo(QStringLiteral("COM6"));
        sim::TStimulatorModel model = sim::TStimulatorModel::K722();
        // Clears every LED bit except white's, along with full colour and cap30CD. A run switches
        // full colour on and off, as the Stop test checks.
        model.Capabilities &= ~(capRBLeds | capORLeds | capGreenLeds | capFullColor | cap30CD);
        FStim = &FBench->AddStimulator(QStringLiteral("COM12"), model);
        auto& ilt = FBench->AddRadiometer(QStringLiteral("COM8"));
        FComm = FEngine->GetK720Comm();
        // Opens the stimulator through the engine's own comm unit, so the run uses this
        // connection.
        FComm->OpenK720();
        ASSERT_TRUE(FComm->Active());
        FComm->SetAutoSendValue(true);
        // The configuration word as connected, without full colour. The Stop test compares the
        // JXK= commands against it.
        FConfiguration = FComm->Configuration();
        FReference = MakeLightmeter<TILT5000>(200);
        FReference->Init();
        ASSERT_TRUE(FReference->GetConnected());
        // Each colour's factor is set to the simulated radiometer model's responsivity for that
        // colour.
        for (int c = 0; c < kColorCount; ++c)
            FReference->setColorFactor(static_cast<TColorList>(c),
                                       ilt.Model().Responsivity[static_cast<size_t>(c)]);
        FMeter = MakeLightmeter<TLumoLightmeter>(500);
        // The FTDI library must be given to the meter before Init connects it.
        FMeter->SetFTDILibrary(FWrapper.get());
        FMeter->Init();
        ASSERT_TRUE(FMeter->GetConnected());
        FEngine->SetRefLightmeter(FReference);
        FEngine->SetCalLightmeter(FMeter);
        // The engine's init runs before the frame's, so the frame builds its lists for a
        // stimulator with white LEDs only.
        FEngine->init();
        FFrame->init();
        // Drops the commands sent while connecting, so Sent and SentSoFar see only those of the
        // test's run.
        FStim->ClearReceived();
    }

    // The frame goes before the engine, and the instruments are released before the fixture
    // removes the port folder.
    void TearDown() override {
        FFrame.reset();
        FEngine.reset();
        if (FComm)
            FComm->CloseUSBCPort();
        FReference.reset();
        FMeter.reset();
        test::FrameFixture::TearDown();
    }

    QAction* Start() const { return FFrame->findChild<QAction*>(QStringLiteral("actStart")); }
    QAction* Action(const char* name) const { return FFrame->findChild<QAction*>(QLatin1String(name)); }
    // Calls the action's Update before reading isEnabled, so the state is read fresh rather than
    // taken from the last refresh.
    bool Enabled(const char* action) {
        static_cast<TAction*>(Action(action))->Update();
        return Action(action)->isEnabled();
    }
    // A run has ended once the Start action is unchecked again.
    bool RunEnded() {
        return WaitFor([&] { return !Start()->isChecked(); }, kRunMs);
    }
    TProcessState State(uint16_t pid) const { return FEngine->myProcess().at(pid).status; }
    QStringList Sent(const QString& pattern) const {
        // Commands in the order they were sent whose text starts with pattern. pattern is a
        // regular expression, so its special characters apply.
        return FStim->Commands().filter(QRegularExpression(QStringLiteral("^") + pattern));
    }
    bool SentSoFar(const QString& command) {
        // Waits until the exact command has been sent at least once.
        return WaitFor([&] { return FStim->Commands().contains(command); }, kRunMs);
    }

    sim::TSimStimulator* FStim = nullptr;
    TK720Comm* FComm = nullptr;
    uint32_t FConfiguration = 0;
    std::shared_ptr<TILT5000> FReference;
    std::unique_ptr<TFTDIWrapper> FWrapper;
    sim::TSimLumo* FLumo = nullptr;
    std::shared_ptr<TLumoLightmeter> FMeter;
};

TEST_F(WorkbenchRun, WhiteRunFillsTheGridsAndSaveInsertsTheRow) {
    Connect();
    Press("btnStart");
    // The Start action shows Stop while a run is active.
    EXPECT_TRUE(WaitFor([&] { return Start()->text() == "Stop"; }));
    EXPECT_FALSE(Child<QToolButton>("btnSave")->isEnabled()) << "the engine is writing the results";
    // While the run goes on, the runtime panel shows whole seconds only.
    EXPECT_TRUE(WaitFor([&] {
        return QRegularExpression("^00:00:0\\d$").match(Panel("statusPanel3")).hasMatch();
    })) << "the run time counts every second";
    ASSERT_TRUE(RunEnded());
    EXPECT_EQ(Start()->text(), "Start");
    EXPECT_TRUE(WaitFor([&] { return Child<QToolButton>("btnSave")->isEnabled(); }));

    // The calculated factor is the inverse of the simulated meter's white sensitivity, within 1%.
    const double factor = FMeter->getColorFactor(clW);
    const double sensitivity = FLumo->Model().Sensitivity[clW];
    EXPECT_NEAR(factor, 1 / sensitivity, 0.01 / sensitivity);
    const QStringList calc{"7", "LProg", "Calculate Factor White", "Finished"};
    for (int c = 0; c < calc.size(); ++c)
        EXPECT_EQ(Cell(Processes(), kWhiteCalcRow, c), calc[c]) << c;
    EXPECT_EQ(Cell(Processes(), kWhiteCalcRow, 6), FormatDecimal9(factor))
        << "the mean, as set into the meter";
    EXPECT_EQ(Cell(Processes(), kWhiteCalcRow, 7), "True");
    EXPECT_EQ(Cell(Processes(), kWhiteTestRow, 3), "Finished");
    EXPECT_EQ(Cell(Processes(), kWhiteTestRow, 7), "True");
    // Row 3 is ID 2. Its Processtime column holds a time with milliseconds.
    EXPECT_TRUE(
        QRegularExpression("^00:00:\\d\\d\\.\\d\\d\\d$").match(Cell(Processes(), 3, 8)).hasMatch())
        << Cell(Processes(), 3, 8).toStdString();
    EXPECT_EQ(Panel("statusPanel2"), "100%");
    // After the run, the runtime panel shows milliseconds as well.
    EXPECT_TRUE(
        QRegularExpression("^00:00:\\d\\d\\.\\d\\d\\d$").match(Panel("statusPanel3")).hasMatch());
    // Rows 2 to 4 are white's three programs. Column 5, the reference reading, must be within 10%
    // of column 4, the wanted luminance.
    for (int row = 2; row < 5; ++row) {
        EXPECT_EQ(Cell(Steps(), row, 11), "Tested") << row;
        EXPECT_NEAR(Cell(Steps(), row, 5).toDouble(), Cell(Steps(), row, 4).toDouble(),
                    0.1 * Cell(Steps(), row, 4).toDouble())
            << "the reference reads the program's luminance";
        EXPECT_TRUE(Cell(Steps(), row, 12).endsWith(" ms"));
    }
    EXPECT_EQ(Cell(Steps(), 1, 0), "") << "the running line is empty after the run";

    // The run is in the journal, its ID in the status bar.
    const QString run = FFrame->RunId();
    ASSERT_FALSE(run.isEmpty());
    EXPECT_EQ(Panel("statusPanelRun"), "Run " + run);
    // A fresh journal on the configured folder shows what the run recorded.
    const TRunJournal journal(TRunJournal::ConfiguredDir());
    ASSERT_TRUE(journal.Run(run));
    EXPECT_EQ(journal.Run(run)->State, "measured");
    EXPECT_EQ(journal.Run(run)->Serial, "JX-LM4711");
    EXPECT_EQ(journal.Programs(run).size(), 6) << "three programs, calculated and tested";
    ASSERT_EQ(journal.Factors(run).size(), 1);
    EXPECT_EQ(journal.Factors(run).first().Factor, FMeter->getColorFactor(clW));

    EXPECT_EQ(Child<QComboBox>("cbbSerial")->currentText(), "JX-LM4711")
        << "selected from the meter's serial";
    Press("btnSave");
    EXPECT_TRUE(FMessages.isEmpty()) << FMessages.join('|').toStdString();
    // Save asks the replug question once. Because FAnswer is true, it goes on to write the bridge
    // and the database.
    EXPECT_EQ(FAsked, QStringList{"Please remove USB, turn off Lumo and plug back in."});
    // Decodes the block the simulated bridge stored. The factor is stored × 10000, so white's
    // factor must match within half a step of 1/10000.
    const std::array<double, kColorCount> stored = test::StoredFactors(FLumo->Bridge().Stored);
    EXPECT_NEAR(stored[clW], factor, 0.00005) << "white's factor in the bridge";
    EXPECT_EQ(stored[clB], 1.0) << "the others as they were";
    // Reads the demo database file over a connection of its own.
    const QList<QVariantList> rows = test::SqliteRows(
        FDir.filePath(QStringLiteral("jx.sqlite")),
        "SELECT PID, HID, S_Serial, S_Teststation, S_W_1, S_W_3, F_W_R_1, F_W_F, C_W_1, F_B_F FROM db_fb26_96_1");
    ASSERT_EQ(rows.size(), 1);
    const QVariantList& row = rows.first();
    EXPECT_EQ(row[0].toInt(), 102);
    EXPECT_EQ(row[1].toInt(), 2);
    EXPECT_EQ(row[2].toString(), "JX-LM4711");
    EXPECT_EQ(row[3].toString(), "LM: 280-28");
    // S_W_1 and S_W_3 hold the wanted luminance of white's first and third programs, 25 and 450.
    EXPECT_EQ(row[4].toString(), "25");
    EXPECT_EQ(row[5].toString(), "450");
    EXPECT_NEAR(row[6].toDouble(), 25, 2.5);
    EXPECT_DOUBLE_EQ(row[7].toDouble(), factor);
    EXPECT_EQ(row[8].toString(), "☒");
    EXPECT_TRUE(row[9].isNull()) << "blue was not calibrated";
    EXPECT_FALSE(TLogCapture::NextEndingWith("SetReady not used!").isEmpty());

    Press("btnStart"); // one press starts a new run, which finds nothing left to do
    EXPECT_TRUE(Start()->isChecked());
    EXPECT_TRUE(RunEnded());
}

// Stop during white's second program: the pass ends after it, the stimulator is reset
// and the full colour the pass switched on is off again.
TEST_F(WorkbenchRun, StopInTheMiddleResetsTheStimulatorAndSwitchesFullColourBack) {
    Connect();
    Press("btnStart");
    // Waits until white's second program has been sent, so that Stop comes in the middle of the
    // calculation.
    ASSERT_TRUE(SentSoFar(QStringLiteral("JXL=W,2")));
    Press("btnStart");
    EXPECT_FALSE(Start()->isChecked());
    // Stop lets the pass end after the current program, and the calculation ends as Failed.
    ASSERT_TRUE(WaitFor([&] { return State(kWhiteCalc) == csFailed; }, kRunMs));
    EXPECT_TRUE(WaitFor([&] { return Cell(Processes(), kWhiteCalcRow, 3) == "Failed"; }));
    EXPECT_FALSE(FFrame->findChild<QTimer*>(QStringLiteral("tmrRuntime"))->isActive());
    const QStringList configurations = Sent(QStringLiteral("JXK="));
    ASSERT_FALSE(configurations.isEmpty()) << FStim->Commands().join(' ').toStdString();
    // The first JXK= switches full colour on for the pass. The last restores the word as it was
    // when connected.
    EXPECT_EQ(configurations.first(), QStringLiteral("JXK=%1").arg(FConfiguration | capFullColor));
    EXPECT_EQ(configurations.last(), QStringLiteral("JXK=%1").arg(FConfiguration));
    const QStringList commands = FStim->Commands();
    // A JXR=N reset follows the last JXL= that was sent.
    EXPECT_TRUE(
        commands.mid(commands.lastIndexOf(Sent(QStringLiteral("JXL=")).last())).contains("JXR=N"));
    EXPECT_EQ(State(kWhiteTest), csEnabled) << "the run did not go on";
    // Only programs 1 and 2 were sent before the pass ended.
    EXPECT_EQ(Sent(QStringLiteral("JXL=")).size(), 2);
}

// Pause during white's calculation ends that pass; Pause again goes on with the next
// process, white's test, and the run ends.
TEST_F(WorkbenchRun, PauseAndResumeContinuesFromTheCurrentProcess) {
    Connect();
    Press("btnStart");
    // Pause comes once white's first program has been sent.
    ASSERT_TRUE(SentSoFar(QStringLiteral("JXL=W,1")));
    Press("btnPause");
    ASSERT_TRUE(WaitFor([&] { return State(kWhiteCalc) == csFailed; }, kRunMs));
    EXPECT_TRUE(Start()->isChecked()) << "paused, not stopped";
    EXPECT_EQ(Start()->text(), "Stop");
    EXPECT_EQ(State(kWhiteTest), csEnabled);
    // The second press needs Pause to be enabled again, which happens once the paused pass has
    // returned.
    ASSERT_TRUE(WaitFor([&] { return Enabled("actPause"); })) << "resumes once the pass has returned";
    Press("btnPause");
    ASSERT_TRUE(RunEnded());
    EXPECT_EQ(State(kWhiteTest), csFinished);
    EXPECT_EQ(State(kWhiteCalc), csFailed) << "not run again in this run";
    // Program 1 is sent once by the paused calculation and once by the test.
    EXPECT_EQ(Sent(QStringLiteral("JXL=W,1")).size(), 2) << "one from each pass";
    EXPECT_EQ(Panel("statusPanel2"), "100%");
}

// What may run beside the engine, by the run's phase: nothing that reaches the
// instruments, the list or the factors from Start until the operation in progress has
// returned; Stop always.
TEST_F(WorkbenchRun, ActionsFollowTheEnginesBusyFromStartUntilTheOperationReturned) {
    Connect();
    const char* beside[] = {"actUpdate", "actSave"};
    // Each phase checks Start, Pause, and the two actions that must not run beside the engine.
    const auto expect = [&](const char* phase, bool start, bool pause, bool others) {
        EXPECT_EQ(Enabled("actStart"), start) << phase;
        EXPECT_EQ(Enabled("actPause"), pause) << phase;
        for (const char* name : beside)
            EXPECT_EQ(Enabled(name), others) << phase << " " << name;
    };
    expect("idle", true, true, true);
    Press("btnStart");
    // During the run, Start stays enabled so that it can stop the run, while Update and Save are
    // off.
    expect("running", true, true, false);
    ASSERT_TRUE(SentSoFar(QStringLiteral("JXL=W,2")));
    Press("btnStart");
    // The engine waits for this thread to take the stopped pass's next report.
    expect("stopped, pass not returned", false, false, false);
    // Start is disabled at this point, so the press leaves the action unchecked.
    Press("btnStart");
    EXPECT_FALSE(Start()->isChecked()) << "a start now is refused";
    // Start is enabled again once the stopped pass has returned.
    ASSERT_TRUE(WaitFor([&] { return Enabled("actStart"); }, kRunMs));
    expect("returned", true, true, true);
}

// Stop, then Start as soon as the stopped program lets it: the calculation runs again,
// its factor reaches the meter and the grid, and the test uses it.
TEST_F(WorkbenchRun, StopThenStartRunsTheStoppedCalculationAgainWithItsFactor) {
    Connect();
    Press("btnStart");
    ASSERT_TRUE(SentSoFar(QStringLiteral("JXL=W,2")));
    Press("btnStart");
    // Waiting until Start is enabled means the stopped pass has returned before its results are
    // checked.
    ASSERT_TRUE(WaitFor([&] { return Enabled("actStart"); }, kRunMs));
    EXPECT_EQ(State(kWhiteCalc), csFailed);
    EXPECT_EQ(Cell(Processes(), kWhiteCalcRow, 6), "-") << "a stopped calculation sets no factor";
    // 1.0 is the meter's factor before any calculation.
    EXPECT_EQ(FMeter->getColorFactor(clW), 1.0);
    // The new run takes up the failed calculation again, and the test follows with the new factor.
    Press("btnStart");
    ASSERT_TRUE(RunEnded());
    EXPECT_EQ(State(kWhiteCalc), csFinished);
    EXPECT_EQ(State(kWhiteTest), csFinished);
    const double sensitivity = FLumo->Model().Sensitivity[clW];
    EXPECT_NEAR(FMeter->getColorFactor(clW), 1 / sensitivity, 0.01 / sensitivity);
    EXPECT_EQ(Cell(Processes(), kWhiteCalcRow, 6), FormatDecimal9(FMeter->getColorFactor(clW)));
    EXPECT_EQ(Cell(Processes(), kWhiteTestRow, 7), "True");
}

// The luminance meter unplugged in the middle of white's calculation: the programs
// after it fail, no factor is set, the test is out of tolerance, and Save refuses.
TEST_F(WorkbenchRun, AMeterUnpluggedMidRunFailsTheRunAndNothingIsSaved) {
    Connect();
    Press("btnStart");
    ASSERT_TRUE(SentSoFar(QStringLiteral("JXL=W,2")));
    // The simulated meter is unplugged during white's second program, so the readings after it
    // fail.
    FLumo->Unplug();
    ASSERT_TRUE(RunEnded());
    EXPECT_EQ(State(kWhiteCalc), csFailed);
    EXPECT_EQ(State(kWhiteTest), csFailed);
    EXPECT_EQ(FMeter->getColorFactor(clW), 1.0) << "no factor from a failed calculation";
    EXPECT_EQ(Cell(Processes(), kWhiteTestRow, 7), "False");
    EXPECT_EQ(Cell(Steps(), 4, 11), "Failed") << "the 450 cd/m² program";
    // Save becomes enabled after the failed run, and pressing it is refused with a message.
    ASSERT_TRUE(WaitFor([&] { return Enabled("actSave"); }));
    Press("btnSave");
    ASSERT_EQ(FMessages.size(), 1);
    EXPECT_TRUE(FMessages.first().startsWith("Not saved: Calculate Factor White, Test Factor White failed"))
        << FMessages.first().toStdString();
    // No replug question, since nothing is saved.
    EXPECT_TRUE(FAsked.isEmpty());
    // No row reaches the database either.
    EXPECT_TRUE(test::SqliteRows(FDir.filePath(QStringLiteral("jx.sqlite")), "SELECT PID FROM db_fb26_96_1").isEmpty());
}

} // namespace
} // namespace lumocal
