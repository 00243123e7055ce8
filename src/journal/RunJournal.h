#pragma once
#include <optional>
#include <stdexcept>

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QPair>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QVariant>

#include "LightmeterTypedefs.h"
#include "ProgramReport.h"

namespace lumocal {

class TJournalError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// What a run starts from: where, for whom, with which meters, and the meters'
// factors as found.
struct TRunStart {
    QString Station;
    QString Head;
    qint64 HeadId = 0;
    QString Serial;
    qint64 Pid = 0;
    QString Meter;
    QString MeterSerial;
    QString Reference;
    QString ReferenceSerial;
    TFactorArray MeterFactors{};
    TFactorArray ReferenceFactors{};
};

enum class TRunEnd { Measured, Stopped, Failed };

// A Save attempt is marked before its insert, then given its outcome; Pending waits
// for a retry, Refused needs the operator.
enum class TSaveState { Attempt, Saved, Pending, Refused };

QString SaveStateName(TSaveState state);

// A result row as it was bound: column names and values in statement order.
using TJournalRow = QList<QPair<QString, QVariant>>;

struct TRunSummary {
    QString Id;
    QDateTime Started;
    QString Station;
    QString Serial;
    QString Head;
    QString State; // measuring, measured, saved, pending, stopped, failed
};

struct TSaveAttempt {
    qint64 Seq = 0;
    QString Run;
    TSaveState State = TSaveState::Attempt;
    TJournalRow Row;
    QString Error;
};

struct TJournalFactor {
    TColorList Color = clW;
    double Factor = 0;
};

// The station's own record of every run, in journal.sqlite: append-only in use (the
// station adds records and marks states, it never deletes), each record its own
// transaction, so a crash or SIGKILL leaves every completed record readable. Used on
// one thread; the production database is not touched here.
class TRunJournal {
public:
    static inline const QString kFileName = QStringLiteral("journal.sqlite");

    // The setting Journal/Dir; default "journal" beside the settings file.
    static QString ConfiguredDir();
    // Opens journal.sqlite in dir, making both when missing; TJournalError naming the
    // file when it cannot.
    explicit TRunJournal(const QString& dir);
    ~TRunJournal();
    TRunJournal(const TRunJournal&) = delete;
    TRunJournal& operator=(const TRunJournal&) = delete;

    QString FilePath() const { return FPath; }

    // The writes: false (with a log line) when the record could not be written.
    // A new run and its ID ("20261213-101502-3fa9"); empty when it could not be written.
    QString BeginRun(const TRunStart& start);
    bool AddProgram(const QString& run, const TProgramReport& report);
    bool AddProcess(const QString& run, const QString& name, TColorList color, TProcessState state,
                    std::optional<double> factor, std::optional<bool> inTolerance);
    bool AddFactor(const QString& run, TColorList color, double factor);
    bool EndRun(const QString& run, TRunEnd end);
    // The attempt's number, or 0 when it could not be marked.
    qint64 BeginSave(const QString& run, const TJournalRow& row);
    bool EndSave(qint64 attempt, TSaveState state, const QString& error = {}, qint64 pid = 0);
    bool AddChipWrite(const QString& run, const QByteArray& before, const QByteArray& written,
                      const QByteArray& readBack, bool ok);

    // The reads.
    QList<TRunSummary> Runs(bool pendingOnly = false) const;
    std::optional<TRunSummary> Run(const QString& id) const;
    QList<TProgramReport> Programs(const QString& run) const;
    QList<TJournalFactor> Factors(const QString& run) const;
    // Each run's latest attempt when it is not saved yet (Attempt or Pending); of one
    // run, or of all when run is empty.
    QList<TSaveAttempt> OpenSaves(const QString& run = {}) const;
    // Whether a Save of the run has already put its row in.
    bool RowSaved(const QString& run) const;

private:
    std::optional<QSqlQuery> Write(const QString& what, const QString& statement, const QVariantList& values) const;
    bool Exec(const QString& what, const QString& statement, const QVariantList& values) const;
    qint64 Insert(const QString& what, const QString& statement, const QVariantList& values) const;
    void CreateTables();

    QString FPath;
    QString FConnection;
    QSqlDatabase FDb;
};

} // namespace lumocal
