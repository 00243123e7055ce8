// The run journal: a run written and read back, its states, the open Save attempts,
// and records that survive the writer being killed.
#include <signal.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "LogCapture.h"
#include "QtPrint.h"
#include "RunJournal.h"
#include "RunProgram.h"

namespace lumocal {
namespace {

const auto* const gLog = ::testing::AddGlobalTestEnvironment(new test::TLogCapture);

TRunStart Start()
{
    // Serial, Head and Station are compared after reading back. The other fields only need to be
    // stored.
    TRunStart start;
    start.Station = QStringLiteral("LM: 280-28");
    start.Head = QStringLiteral("Kalibrierkopf A");
    start.HeadId = 1;
    start.Serial = QStringLiteral("JX-LM4711");
    start.Pid = 102;
    start.Meter = QStringLiteral("LMT L1009");
    start.MeterSerial = QStringLiteral("4711");
    start.Reference = QStringLiteral("ILT5000");
    start.ReferenceSerial = QStringLiteral("5000123");
    start.MeterFactors = {1, 1, 1, 1, 1, 1};
    start.ReferenceFactors = {2e-8, 2.4e-8, 1.8e-8, 1.2e-8, 1.5e-8, 2.8e-8};
    return start;
}

TProgramReport Program(int step, TStepState state)
{
    // Only step and state vary, so records differ just where the tests look.
    return {3, clW, step, 100, 99.5, 110.2, 0, 0.9029, -0.5, state, 6480};
}

class Journal : public ::testing::Test {
protected:
    // The journal folder does not exist at first; a journal opened on it is expected to create it,
    // as the read-back test checks.
    QString Dir() const { return FDir.filePath(QStringLiteral("journal")); }
    QTemporaryDir FDir;
};

} // namespace

// A run's records read back whole from a journal opened again, as another process
// (lumocal-cli journal) would open it.
TEST_F(Journal, ARunReadsBackWholeFromTheFile)
{
    QString run;
    {
        TRunJournal journal(Dir());
        run = journal.BeginRun(Start());
        // Run ids must be eight digits, six digits and four lowercase hex digits joined by
        // hyphens.
        ASSERT_TRUE(QRegularExpression(QStringLiteral("^\\d{8}-\\d{6}-[0-9a-f]{4}$")).match(run).hasMatch())
            << run.toStdString();
        EXPECT_TRUE(journal.AddProgram(run, Program(20, ssAdjusted)));
        EXPECT_TRUE(journal.AddProgram(run, Program(22, ssFailed)));
        EXPECT_TRUE(journal.AddProcess(run, QStringLiteral("Calculate Factor White"), clW, csFailed, std::nullopt,
                                       std::nullopt));
        EXPECT_TRUE(journal.AddFactor(run, clB, 1.25));
        EXPECT_TRUE(journal.EndRun(run, TRunEnd::Failed));
    }
    EXPECT_TRUE(QFile::exists(QDir(Dir()).filePath(QStringLiteral("journal.sqlite"))));
    const TRunJournal journal(Dir());
    const auto summary = journal.Run(run);
    ASSERT_TRUE(summary);
    EXPECT_EQ(summary->Serial, "JX-LM4711");
    EXPECT_EQ(summary->Head, "Kalibrierkopf A");
    EXPECT_EQ(summary->Station, "LM: 280-28");
    EXPECT_EQ(summary->State, "failed");
    const QList<TProgramReport> programs = journal.Programs(run);
    ASSERT_EQ(programs.size(), 2);
    // Compared field by field through ProgramFields.
    EXPECT_EQ(ProgramFields(programs[1]), ProgramFields(Program(22, ssFailed)));
    ASSERT_EQ(journal.Factors(run).size(), 1);
    EXPECT_EQ(journal.Factors(run).first().Color, clB);
    EXPECT_EQ(journal.Factors(run).first().Factor, 1.25);
}

// A run's state: a Save's fate when one was tried, else how its measuring ended. Only
// the latest attempt of a run not yet saved is open for a retry.
TEST_F(Journal, StatesAndOpenSaves)
{
    TRunJournal journal(Dir());
    const TJournalRow row{{QStringLiteral("PID"), 102}, {QStringLiteral("S_Serial"), QStringLiteral("JX-LM4711")},
                          {QStringLiteral("F_W_F"), 0.9029}, {QStringLiteral("F_B_F"), QVariant()}};
    // Each run starts and may end. Then one Save per listed state is begun and ended at once in
    // order, and a Pending save gets the error "gone".
    const auto runWith = [&](std::optional<TRunEnd> end, std::initializer_list<TSaveState> saves) {
        const QString run = journal.BeginRun(Start());
        if (end)
            journal.EndRun(run, *end);
        for (const TSaveState state : saves)
            journal.EndSave(journal.BeginSave(run, row), state, state == TSaveState::Pending ? "gone" : QString());
        return run;
    };
    // A later Saved wins in either order, an unfinished Attempt counts as pending, and Refused
    // leaves the run measured.
    const struct {
        QString Run;
        const char* State;
    } cases[] = {
        {runWith(std::nullopt, {}), "measuring"},
        {runWith(TRunEnd::Measured, {}), "measured"},
        {runWith(TRunEnd::Stopped, {}), "stopped"},
        {runWith(TRunEnd::Measured, {TSaveState::Pending}), "pending"},
        {runWith(TRunEnd::Measured, {TSaveState::Pending, TSaveState::Saved}), "saved"},
        {runWith(TRunEnd::Measured, {TSaveState::Saved, TSaveState::Pending}), "saved"},
        {runWith(TRunEnd::Measured, {TSaveState::Attempt}), "pending"},
        {runWith(TRunEnd::Measured, {TSaveState::Refused}), "measured"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(journal.Run(c.Run)->State, c.State) << c.Run.toStdString();
    EXPECT_EQ(journal.Runs().size(), 8);
    // Only cases 3 and 6 are pending, and case 3 must come first.
    const QList<TRunSummary> pending = journal.Runs(true);
    ASSERT_EQ(pending.size(), 2);
    EXPECT_EQ(pending[0].Id, cases[3].Run);
    const QList<TSaveAttempt> open = journal.OpenSaves();
    // Case 4's Pending is closed by its later Saved, so only case 3's Pending and case 6's Attempt
    // stay open.
    ASSERT_EQ(open.size(), 2);
    EXPECT_EQ(open[0].Run, cases[3].Run);
    EXPECT_EQ(open[0].State, TSaveState::Pending);
    EXPECT_EQ(open[0].Error, "gone");
    EXPECT_EQ(open[0].Row, row) << "the row as it was bound, NULLs included";
    EXPECT_EQ(open[1].State, TSaveState::Attempt);
    EXPECT_TRUE(journal.OpenSaves(cases[4].Run).isEmpty());
    // Case 5 saved before its Pending, and the row still counts as saved.
    EXPECT_TRUE(journal.RowSaved(cases[5].Run));
    EXPECT_FALSE(journal.RowSaved(cases[3].Run));
}

TEST_F(Journal, AFolderThatCannotBeMadeIsNamed)
{
    // A plain file stands where the folder should be made, so the constructor must throw and name
    // the folder's path.
    QFile blocker(FDir.filePath(QStringLiteral("journal")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    try {
        TRunJournal journal(Dir());
        FAIL() << "opened a journal where a file stands";
    } catch (const TJournalError& error) {
        EXPECT_TRUE(QString::fromUtf8(error.what()).contains(Dir())) << error.what();
    }
}

// Killed in the middle of writing, the writer leaves every record it had finished.
TEST_F(Journal, EveryFinishedRecordSurvivesSigkill)
{
    test::TRunningProgram writer(QStringLiteral(JOURNAL_WRITER), {Dir()});
    // Waits up to 30 s for 300 committed records before killing the writer.
    ASSERT_TRUE(writer.WaitForLine(QStringLiteral("written 300"), 30000));
    writer.Signal(SIGKILL);
    const test::TProgramResult r = writer.WaitForEnd(10000);
    ASSERT_TRUE(r.Finished);
    // Each non-empty output line is one "written N", so the count is the last record reported as
    // committed.
    const qsizetype last = r.Out.split('\n', Qt::SkipEmptyParts).size();
    ASSERT_GE(last, 300);
    const TRunJournal journal(Dir());
    const QList<TRunSummary> runs = journal.Runs();
    ASSERT_EQ(runs.size(), 1);
    // The writer never ends its run, so the run stays "measuring".
    EXPECT_EQ(runs.first().State, "measuring");
    const QList<TProgramReport> programs = journal.Programs(runs.first().Id);
    // Every reported record must be present. Steps must run from 1 without a gap.
    EXPECT_GE(programs.size(), last) << "a record the writer had reported is missing";
    for (qsizetype i = 0; i < programs.size(); ++i)
        ASSERT_EQ(programs[i].Step, i + 1);
    {
        // A separately named connection, destroyed at the end of this scope before removeDatabase
        // is called, as Qt requires.
        QSqlDatabase check = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("check"));
        check.setDatabaseName(journal.FilePath());
        EXPECT_TRUE(check.open());
        QSqlQuery integrity(check);
        EXPECT_TRUE(integrity.exec(QStringLiteral("PRAGMA integrity_check")) && integrity.next());
        EXPECT_EQ(integrity.value(0).toString(), "ok");
    }
    QSqlDatabase::removeDatabase(QStringLiteral("check"));
}

} // namespace lumocal
