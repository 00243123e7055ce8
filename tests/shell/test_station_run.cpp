// The station from start-up to a saved result, as the operator runs it: white only, so
// the run is short.
#include <QAction>
#include <cstdio>
#include <QComboBox>
#include <QLabel>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

#include "DecimalFormat.h"
#include "K722Capabilities.h"
#include "MainWindowFixture.h"
#include "QtPrint.h"
#include "SimLumo.h"
#include "SimRadiometer.h"
#include "SimStimulator.h"
#include "Simulation.h"
#include "StationChecks.h"
#include "Tick.h"
#include "fmAbgleich.h"
#include "Action.h"

using namespace lumocal;
using lumocal::test::WaitFor;

namespace {

// Bounds both the whole run and the waits inside it, at two minutes.
constexpr int kRunMs = 120000;
constexpr int kWhiteCalcRow = 8; // colour list R, K, O, B, W, G: white's calculation is process 7
constexpr int kWhiteTestRow = 14;

class StationRun : public test::MainWindowFixture {
protected:
    // A K722 with white LEDs only, the radiometer, the luminance meter with its bridge on
    // the simulated bus; the reference gets the simulated radiometer's calibration.
    void SetUp() override
    {
        MainWindowFixture::SetUp();
        sim::TStimulatorModel model = sim::TStimulatorModel::K722();
        // Clearing these capability bits leaves the simulated K722 with white LEDs only.
        model.Capabilities &= ~(capRBLeds | capORLeds | capGreenLeds | capFullColor | cap30CD);
        FStim = &FBench->AddStimulator(QStringLiteral("COM12"), model);
        FBench->AddRadiometer();
        FLumo = &FBench->AddLumo();
        // The reference meter gets the simulated radiometer's responsivity, so its readings match
        // the simulation; the test below checks the two arrays are equal.
        FWindow->SetReferenceFactors(TSimulation::ReferenceFactors());
    }

    TfrmAbgleich& Frame() const { return *FWindow->FrameAbgleich(); }
    // Searches the calibration frame rather than the whole window; a missing child is reported by
    // name and returned as null.
    template <class T = QWidget> T* Part(const char* name) const
    {
        T* child = Frame().findChild<T*>(QLatin1String(name));
        EXPECT_NE(child, nullptr) << name;
        return child;
    }
    void Press(const char* button) { QTest::mouseClick(Part<QToolButton>(button), Qt::LeftButton); }
    QString Cell(const char* grid, int row, int col) const
    {
        // An empty cell with no item gives an empty string rather than a null dereference.
        const QTableWidgetItem* item = Part<QTableWidget>(grid)->item(row, col);
        return item ? item->text() : QString();
    }
    void ChooseHead(const QString& name)
    {
        auto* heads = Part<QComboBox>("cbbHeadList");
        const int index = heads->findText(name);
        ASSERT_GE(index, 0) << name.toStdString();
        heads->setCurrentIndex(index);
        // setCurrentIndex alone does not emit activated, which Qt emits only for user choices, so
        // the signal is emitted by hand to run the frame's handler.
        emit heads->activated(index); // as the operator's choice
    }

    sim::TSimStimulator* FStim = nullptr;
    sim::TSimLumo* FLumo = nullptr;
};

} // namespace

TEST_F(StationRun, FromStartUpToASavedResult)
{
    const auto responsivity = sim::TRadiometerModel::Default().Responsivity;
    const TFactorArray reference = TSimulation::ReferenceFactors();
    EXPECT_TRUE(std::equal(reference.begin(), reference.end(), responsivity.begin(), responsivity.end()))
        << "--simulate gives the reference the simulated radiometer's calibration";

    FWindow->show();
    ASSERT_TRUE(Finished(60000));
    ASSERT_TRUE(FFinishedOk);
    ChooseHead(QStringLiteral("Kalibrierkopf B"));
    // The chosen head is expected to be saved under Config/Head in the global settings.
    EXPECT_EQ(GlobalSettings().ReadString(QStringLiteral("Config"), QStringLiteral("Head"), {}), "Kalibrierkopf B");
    EXPECT_EQ(Part<QComboBox>("cbbSerial")->currentText(), "JX-LM4711") << "selected from the meter's serial";

    Press("btnUpdate");
    // The spy is set up before Start so that a run ending quickly is not missed.
    QSignalSpy finished(&Frame(), &TfrmAbgleich::runFinished);
    Press("btnStart");
    EXPECT_FALSE(FEngine->GetRefLightmeter()->GetRunning()) << "live values pause during the run";
    ASSERT_TRUE(WaitFor([&] { return !finished.isEmpty(); }, kRunMs));
    // runFinished's first argument is expected to be true for a run that succeeded.
    EXPECT_TRUE(finished.first().first().toBool());
    EXPECT_EQ(Part<QToolButton>("btnStart")->text(), "Start");

    const double factor = FEngine->GetCalLightmeter()->getColorFactor(clW);
    const double sensitivity = FLumo->Model().Sensitivity[clW];
    // The factor must lie within 1% of 1/sensitivity: a sensitivity of 2 would need 0.5 ± 0.005.
    EXPECT_NEAR(factor, 1 / sensitivity, 0.01 / sensitivity);
    EXPECT_EQ(Cell("grdProcess", kWhiteCalcRow, 3), "Finished");
    EXPECT_EQ(Cell("grdProcess", kWhiteCalcRow, 6), FormatDecimal9(factor));
    EXPECT_EQ(Cell("grdProcess", kWhiteTestRow, 3), "Finished");
    EXPECT_EQ(Cell("grdProcess", kWhiteTestRow, 7), "True");
    // The row just above white's calculation is expected to be blue's, and it is invalid because
    // the stimulator has no blue LEDs.
    EXPECT_EQ(Cell("grdProcess", kWhiteCalcRow - 1, 3), "Invalid") << "blue: the stimulator has no blue LEDs";
    for (int row = 2; row < 5; ++row)
        EXPECT_EQ(Cell("grdTLProg", row, 11), "Tested") << row;
    EXPECT_EQ(Part<QLabel>("statusPanel2")->text(), "100%");

    ASSERT_TRUE(WaitFor([&] { return Part<QToolButton>("btnSave")->isEnabled(); }, 5000));
    Press("btnSave");
    EXPECT_EQ(FAsked, QStringList{"Please remove USB, turn off Lumo and plug back in."});
    // StoredFactors reads the factors back out of the bridge's stored data; white must match the
    // computed factor within 0.00005.
    const auto stored = test::StoredFactors(FLumo->Bridge().Stored);
    EXPECT_NEAR(stored[clW], factor, 0.00005) << "white's factor in the bridge";
    EXPECT_EQ(stored[clR], 1.0) << "the others as they were";

    const QList<QVariantList> rows = test::SqliteRows(FDir.filePath(QStringLiteral("jx.sqlite")),
                                                      "SELECT PID, HID, S_Serial, S_W_1, F_W_R_1, F_W_F, F_R_F "
                                                      "FROM db_fb26_96_1");
    ASSERT_EQ(rows.size(), 1);
    const QVariantList& row = rows.first();
    EXPECT_EQ(row[0].toInt(), 102);
    EXPECT_EQ(row[1].toInt(), 2);
    EXPECT_EQ(row[2].toString(), "JX-LM4711");
    EXPECT_EQ(row[3].toString(), "25");
    // S_W_1 is stored as the text "25". The reference's reading in F_W_R_1 must lie within 10% of
    // 25 cd/m².
    EXPECT_NEAR(row[4].toDouble(), 25, 2.5) << "the reference read the program in cd/m²";
    EXPECT_DOUBLE_EQ(row[5].toDouble(), factor);
    EXPECT_TRUE(row[6].isNull()) << "red was not calibrated";
    EXPECT_TRUE(FMessages.isEmpty()) << FMessages.join('|').toStdString();
}

// Every control that reaches an instrument, the list or the meter's factors follows
// the engine: off from Start until the stopped operation has returned. A meter that
// answers only overload still lets Stop end the run within a bound.
TEST_F(StationRun, ControlsBesideTheRunFollowTheEngine)
{
    FWindow->show();
    ASSERT_TRUE(Finished(60000));
    const char* beside[] = {"actJXZ",        "actJXM",        "actLumoLoadFactor", "actLumoSaveFactor",
                            "actLumoReload", "actLumoRunning", "actIltRunning",     "actGanzfeld",
                            "actUpdate",     "actSave"};
    // ASSERT inside the lambda only leaves the lambda, so a missing action ends that one check and
    // the test goes on.
    const auto expectAll = [&](bool on, const char* phase) {
        for (const char* name : beside) {
            auto* action = FWindow->findChild<TAction*>(QLatin1String(name));
            ASSERT_NE(action, nullptr) << name;
            EXPECT_EQ(action->Update(), on) << phase << ": " << name;
        }
    };
    expectAll(true, "idle");
    Press("btnStart");
    expectAll(false, "running");
    // The stimulator receiving JXL=W,1 shows the white step is under way before the meter is made
    // to overload.
    ASSERT_TRUE(WaitFor([&] { return FStim->Commands().contains(QStringLiteral("JXL=W,1")); }, kRunMs));
    FLumo->SetOverload(true);
    const qsizetype asked = FLumo->Commands().size();
    // More than three further meter commands show that the run keeps polling the overloaded meter.
    ASSERT_TRUE(WaitFor([&] { return FLumo->Commands().size() > asked + 3; }, kRunMs)) << "reading overload";
    const uint64_t stopped = GetTickCount();
    // Pressing Start during a run acts as Stop; the actions must stay disabled until the engine is
    // no longer busy.
    Press("btnStart");
    expectAll(false, "stopped, its operation not returned");
    ASSERT_TRUE(WaitFor([&] { return !FEngine->Busy(); }, 10000)) << "the stop reaches the meter's loop";
    // The stop-to-idle time is only printed, not asserted; GetTickCount values are unsigned, and
    // the later value is subtracted from the earlier one.
    std::printf("stop to idle with an overloaded meter: %llu ms\n",
                static_cast<unsigned long long>(GetTickCount() - stopped));
    expectAll(true, "returned");
}
