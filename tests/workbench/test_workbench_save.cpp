// Save: the row into the SQLite demo database, then the factors into the meter's chip
// and the replug question, or why not.
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

#include "DbConnection.h"
#include "DemoDatabase.h"
#include "LogCapture.h"
#include "ProductionDB.h"
#include "QtPrint.h"
#include "WaitFor.h"
#include "WorkbenchEngine.h"
#include "WorkbenchSave.h"
#include "XmlSettings.h"

namespace lumocal {
namespace {

using test::TLogCapture;

// Tests SaveRun against a demo SQLite database in a temporary directory, with lambdas that count
// chip writes and reinits and record every message and replug question. SetUp builds the settings,
// the database and an input with a serial, a head and six factors. Save() is called repeatedly
// with the current input, so tests change a field and save again, then check the outcome, the
// counters and the table's row count. UnstorableColours is checked on its own at the storable
// range's edges, and AddRunResults is checked while the engine keeps writing idle notices.
const auto* const gLog = ::testing::AddGlobalTestEnvironment(new TLogCapture);

const TDbItem kSerial{QStringLiteral("JX-LM4711"), 102};
const TDbItem kHead{QStringLiteral("Kalibrierkopf A"), 1};

class WorkbenchSave : public ::testing::Test {
protected:
    // The temporary directory's settings file path is set before UseDemoSqlite gets the settings,
    // and the database object is built from them only afterwards.
    void SetUp() override {
        ASSERT_TRUE(FDir.isValid());
        FSettings.xmlFile = FDir.filePath(QStringLiteral("testSettings.xml"));
        ASSERT_TRUE(test::UseDemoSqlite(FSettings, FDir.path()));
        FDb = std::make_unique<TProductionDB>(FSettings);
        // Database messages and dialog messages go into the same list, so tests compare one
        // combined sequence.
        FDb->SetOnMessage([this](const QString& text) { FMessages << text; });
        FInput.Serial = kSerial;
        FInput.Head = kHead;
        // One factor per colour, in the order W, G, O, K, B, R that the range tests expect back.
        FInput.Meter.Factors = {1.1, 1.2, 1.3, 1.4, 1.5, 1.6};
    }

    // The write lambda returns FWriteSucceeds and the question lambda returns FAnswer, so a test
    // picks the chip and replug outcomes by setting those fields before calling.
    TSaveResult Save() {
        const TSaveMeterOps meter{[this] {
                                      ++FWrites;
                                      return FWriteSucceeds;
                                  },
                                  [this] { ++FReinits; }};
        const TSaveDialogs dialogs{[this](const QString& text) { FMessages << text; },
                                   [this](const QString& text) {
                                       FAsked << text;
                                       return FAnswer;
                                   }};
        return SaveRun(*FDb, FInput, meter, dialogs);
    }

    // Opens its own connection from the settings and returns -1 when the query fails, so a broken
    // table never reads as zero rows.
    int Rows() {
        TDbConnection check;
        check.Open(ReadConnectionFields(FSettings));
        QSqlQuery count(check.Database());
        return count.exec(QStringLiteral("SELECT count(*) FROM db_fb26_96_1")) && count.next()
                   ? count.value(0).toInt()
                   : -1;
    }

    QTemporaryDir FDir;
    TJXxSettings FSettings;
    std::unique_ptr<TProductionDB> FDb;
    TSaveInput FInput;
    QStringList FMessages;
    QStringList FAsked;
    bool FAnswer = true;
    bool FWriteSucceeds = true;
    int FWrites = 0;
    int FReinits = 0;
};

TEST_F(WorkbenchSave, WithoutHeadOrWithASerialNotExactlyOneProductNothingIsSaved) {
    FInput.Head.reset();
    EXPECT_EQ(Save().Outcome, TSaveOutcome::Refused);
    FInput.Head = kHead;
    FInput.Serial.reset();
    FInput.Meter.Serial = QStringLiteral("LM2408"); // "%LM2408" matches several products
    EXPECT_EQ(Save().Outcome, TSaveOutcome::Refused);
    // One message per refused call. The question dialog is never reached.
    EXPECT_EQ(FMessages, (QStringList{"geht nicht", "geht nicht"}));
    EXPECT_EQ(Rows(), 0);
    EXPECT_EQ(FWrites, 0);
    EXPECT_TRUE(FAsked.isEmpty());
}

// Each of the three saves inserts a row whatever happens at the chip, hence three rows at the end.
TEST_F(WorkbenchSave, RowThenChipThenReplugQuestion) {
    TSaveResult result = Save();
    EXPECT_TRUE(result.RowInserted);
    EXPECT_EQ(result.Outcome, TSaveOutcome::MeterReinited);
    EXPECT_EQ(FWrites, 1);
    EXPECT_EQ(FAsked, QStringList{"Please remove USB, turn off Lumo and plug back in."});
    EXPECT_EQ(FReinits, 1);
    EXPECT_FALSE(TLogCapture::NextEndingWith("SetReady not used!").isEmpty());

    // When the replug question is declined, the chip stays written but the meter is not
    // reinitialised.
    FAnswer = false;
    EXPECT_EQ(Save().Outcome, TSaveOutcome::ChipWritten);
    EXPECT_EQ(FReinits, 1) << "Cancel: nothing more";
    // A failed write ends before the question, so FAsked keeps the one question from each earlier
    // successful write.
    FWriteSucceeds = false;
    EXPECT_EQ(Save().Outcome, TSaveOutcome::ChipNotWritten);
    EXPECT_EQ(FAsked.size(), 2) << "no question after a failed write";
    EXPECT_EQ(Rows(), 3);
}

// Both flags stop at the row. Each call adds one row, and no chip write or question follows.
TEST_F(WorkbenchSave, IncomingInspectionOrIL1700SavesTheRowOnly) {
    FInput.Entree = true;
    EXPECT_EQ(Save().Outcome, TSaveOutcome::RowOnly);
    FInput.Entree = false;
    FInput.Meter.IL1700 = true;
    EXPECT_EQ(Save().Outcome, TSaveOutcome::RowOnly);
    EXPECT_EQ(Rows(), 2);
    EXPECT_EQ(FWrites, 0);
    EXPECT_TRUE(FAsked.isEmpty());
}

// A colour whose calculation found no adjusted program has the factor 0: its row goes
// in, but nothing goes into the chip and nobody is asked to replug.
TEST_F(WorkbenchSave, FactorsTheChipCannotHoldAreNamedAndNothingIsWritten) {
    // 7.0 lies above 6.5535 (G), NaN cannot be stored (B) and 0.0 lies below 0.0001 (R).
    FInput.Meter.Factors = {1.0, 7.0, 1.0, 1.0, std::numeric_limits<double>::quiet_NaN(), 0.0};
    const TSaveResult result = Save();
    EXPECT_TRUE(result.RowInserted);
    EXPECT_EQ(result.Outcome, TSaveOutcome::FactorsRefused);
    EXPECT_EQ(result.UnstorableColours, (QStringList{"G", "B", "R"}));
    ASSERT_EQ(FMessages.size(), 1);
    EXPECT_TRUE(FMessages[0].startsWith("Factors of G, B, R cannot be stored in the meter"))
        << FMessages[0].toStdString();
    EXPECT_EQ(FWrites, 0);
    EXPECT_TRUE(FAsked.isEmpty());
    EXPECT_EQ(Rows(), 1);
}

TEST(WorkbenchSaveRange, BlockHoldsFactorsFromOneTenThousandthTo6_5535) {
    // At four decimals, 0.00006 rounds to 0.0001 and 6.55354 to 6.5535, both inside the range.
    // 0.00004 rounds to 0 and 6.55355 to 6.5536, both outside it.
    EXPECT_TRUE(UnstorableColours({0.0001, 6.5535, 1.0, 0.00006, 6.55354, 2.0}).isEmpty())
        << "after rounding";
    EXPECT_EQ(UnstorableColours(
                  {0.00004, 6.55355, -1.0, std::numeric_limits<double>::infinity(), 0.0, 1.0}),
              (QStringList{"W", "G", "O", "K", "B"}));
}

// Save copies the run's list while the idle engine writes its wait notice into the
// current entry every 5 s (ThreadSanitizer watches the copy).
TEST(WorkbenchSaveInput, TheRunsListIsCopiedWhileIdleNoticesArrive) {
    auto engine = test::SuspendedEngine(test::kAllLeds);
    ASSERT_TRUE(engine->ProcessClean());
    TProcess quick;
    quick.procType = ptLProg;
    quick.status = csEnabled;
    quick.process = [](TColorList, int32_t) { return true; };
    // ProcessAdd returns the new entry's index. The run's entry is at 3 and the idle entry at 4,
    // five entries in all.
    ASSERT_EQ(engine->ProcessAdd(quick), 3);
    engine->ProcessAdd(quick); // the entry the idle notices go to after the run
    int notices = 0;
    engine->Setcallback([&](int32_t) { ++notices; });
    engine->SetmyProcessID(0);
    ASSERT_TRUE(engine->ResumeProcessList());
    TSaveInput input;
    QTimer save;
    // Every 20 ms the list is copied while the engine thread writes. After many ticks the test
    // still expects exactly five entries, so each call must replace the list rather than add to
    // it.
    QObject::connect(&save, &QTimer::timeout, [&] { AddRunResults(input, engine.get()); });
    save.start(20);
    // Two entries, the run's end, then an idle notice at once and one 5 s later.
    EXPECT_TRUE(test::WaitFor([&] { return notices >= 5; }, 20000));
    save.stop();
    ASSERT_EQ(input.Processes.size(), 5u);
    EXPECT_EQ(input.Processes[3].status, csFinished);
    // The callback captures the local counter by reference, so it is cleared before the test
    // returns.
    engine->Setcallback({});
}

} // namespace
} // namespace lumocal
