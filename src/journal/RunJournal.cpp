// The run journal's file, its tables and its writes.
#include "RunJournal.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QSqlError>
#include <QSqlQuery>

#include "Log.h"
#include "XmlSettings.h"

namespace lumocal {

namespace {

// Each statement uses IF NOT EXISTS, so opening an existing journal keeps its tables and rows.
// Every table but runs ties its rows to a run by its text id and orders them by an autoincrement
// seq.
const char* const kTables[] = {
    "CREATE TABLE IF NOT EXISTS runs (id TEXT PRIMARY KEY, started TEXT NOT NULL, station TEXT, head TEXT,"
    " head_id INTEGER, serial TEXT, pid INTEGER, meter TEXT, meter_serial TEXT, reference TEXT,"
    " reference_serial TEXT, meter_factors TEXT, reference_factors TEXT, ended TEXT, ended_as TEXT)",
    "CREATE TABLE IF NOT EXISTS programs (seq INTEGER PRIMARY KEY AUTOINCREMENT, run TEXT NOT NULL, at TEXT,"
    " process INTEGER, colour INTEGER, step INTEGER, want REAL, reference REAL, raw REAL, corrected REAL,"
    " factor REAL, deviation REAL, state INTEGER, time_ms INTEGER)",
    "CREATE TABLE IF NOT EXISTS processes (seq INTEGER PRIMARY KEY AUTOINCREMENT, run TEXT NOT NULL, at TEXT,"
    " name TEXT, colour INTEGER, state INTEGER, factor REAL, in_tolerance INTEGER)",
    "CREATE TABLE IF NOT EXISTS factors (seq INTEGER PRIMARY KEY AUTOINCREMENT, run TEXT NOT NULL, at TEXT,"
    " colour INTEGER, factor REAL)",
    "CREATE TABLE IF NOT EXISTS saves (seq INTEGER PRIMARY KEY AUTOINCREMENT, run TEXT NOT NULL, at TEXT,"
    " row TEXT, state TEXT, error TEXT, pid INTEGER, ended TEXT)",
    "CREATE TABLE IF NOT EXISTS chip_writes (seq INTEGER PRIMARY KEY AUTOINCREMENT, run TEXT NOT NULL, at TEXT,"
    " before BLOB, written BLOB, read_back BLOB, ok INTEGER)",
};

// Local time in ISO form with milliseconds; Runs sorts by this text, and SummaryOf parses it back
// with the same format.
QString Now() { return QDateTime::currentDateTime().toString(Qt::ISODateWithMs); }

// The factor array is stored as one compact JSON array of numbers in a text column of runs.
QString FactorText(const TFactorArray& factors)
{
    QJsonArray list;
    for (const double factor : factors)
        list.append(factor);
    return QString::fromUtf8(QJsonDocument(list).toJson(QJsonDocument::Compact));
}

// Each column becomes a two-element [name, value] array, in statement order; RowOf reads this back
// and turns a null value into an unset QVariant.
QString RowText(const TJournalRow& row)
{
    QJsonArray list;
    for (const auto& [name, value] : row)
        list.append(QJsonArray{name, QJsonValue::fromVariant(value)});
    return QString::fromUtf8(QJsonDocument(list).toJson(QJsonDocument::Compact));
}

// Date and time to the second, then four lowercase hex digits from a random number below 0x10000,
// left-padded with zeros; for example, a draw of 255 gives "00ff".
QString NewRunId()
{
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss-")) +
           QString::number(QRandomGenerator::global()->bounded(0x10000), 16).rightJustified(4, QLatin1Char('0'));
}

// An empty optional binds as an unset QVariant, so the column is stored as NULL; a bool binds as 0
// or 1.
QVariant Optional(const std::optional<double>& value) { return value ? QVariant(*value) : QVariant(); }
QVariant Optional(const std::optional<bool>& value) { return value ? QVariant(int(*value)) : QVariant(); }

} // namespace

// These names are the exact texts stored in saves.state and matched by the queries. Refused, and
// any value outside the enum, both give "refused".
QString SaveStateName(TSaveState state)
{
    switch (state) {
    case TSaveState::Attempt: return QStringLiteral("attempt");
    case TSaveState::Saved: return QStringLiteral("saved");
    case TSaveState::Pending: return QStringLiteral("pending");
    case TSaveState::Refused: break;
    }
    return QStringLiteral("refused");
}

// An absolute path is used as is; a relative one is resolved against the folder holding the
// settings file, not the working directory.
QString TRunJournal::ConfiguredDir()
{
    const QString dir = GlobalSettings().RWString(QStringLiteral("Journal"), QStringLiteral("Dir"), QStringLiteral("journal"));
    return QFileInfo(dir).isAbsolute() ? dir : QFileInfo(GlobalSettings().xmlFile).dir().filePath(dir);
}

// The connection name carries this object's address in hex, so two journals open at once get
// separate Qt connections.
TRunJournal::TRunJournal(const QString& dir)
    : FPath(QDir(dir).filePath(kFileName)),
      FConnection(QStringLiteral("lumocal-journal-%1").arg(reinterpret_cast<quintptr>(this), 0, 16))
{
    if (!QDir().mkpath(dir))
        throw TJournalError(QStringLiteral("cannot make the journal's folder %1").arg(dir).toStdString());
    FDb = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), FConnection);
    FDb.setDatabaseName(FPath);
    if (!FDb.open())
        throw TJournalError(
            QStringLiteral("cannot open the journal %1: %2").arg(FPath, FDb.lastError().text()).toStdString());
    // Tables are made on every open; a journal that cannot take them makes the constructor throw,
    // so no object is left holding a half-made journal.
    CreateTables();
}

TRunJournal::~TRunJournal()
{
    // The handle is dropped before removeDatabase, because Qt keeps the connection and warns while
    // a QSqlDatabase still refers to it.
    FDb.close();
    FDb = QSqlDatabase();
    QSqlDatabase::removeDatabase(FConnection);
}

// WAL: a commit is whole after a crash or SIGKILL and costs no wait for the disk
// each time; another process may read the journal while the station writes it.
void TRunJournal::CreateTables()
{
    QSqlQuery query(FDb);
    QStringList failed;
    for (const char* pragma : {"PRAGMA journal_mode=WAL", "PRAGMA synchronous=NORMAL", "PRAGMA busy_timeout=5000"})
        if (!query.exec(QString::fromLatin1(pragma)))
            failed << query.lastError().text();
    for (const char* table : kTables)
        if (!query.exec(QString::fromLatin1(table)))
            failed << query.lastError().text();
    if (!failed.isEmpty())
        throw TJournalError(QStringLiteral("the journal %1 cannot be used: %2")
                                .arg(FPath, failed.join(QStringLiteral("; ")))
                                .toStdString());
}

// The statement run with its values; nothing when it failed, with a log line.
std::optional<QSqlQuery> TRunJournal::Write(const QString& what, const QString& statement,
                                            const QVariantList& values) const
{
    // Values are bound by position in list order, so they must match the statement's ?
    // placeholders one to one.
    QSqlQuery query(FDb);
    query.prepare(statement);
    for (const QVariant& value : values)
        query.addBindValue(value);
    if (query.exec())
        return query;
    LogError(QStringLiteral("Journal %1: %2 not recorded: %3").arg(FPath, what, query.lastError().text()));
    return std::nullopt;
}

// The new row's id, or 0 when the write failed. Callers that return bool treat 0 as failure;
// AUTOINCREMENT ids start at 1, so 0 never names a real row.
qint64 TRunJournal::Insert(const QString& what, const QString& statement, const QVariantList& values) const
{
    const std::optional<QSqlQuery> query = Write(what, statement, values);
    return query ? query->lastInsertId().toLongLong() : 0;
}

// An update must touch exactly one row. Zero rows means the id or seq was not found, and that is
// logged separately from SQL errors.
bool TRunJournal::Exec(const QString& what, const QString& statement, const QVariantList& values) const
{
    const std::optional<QSqlQuery> query = Write(what, statement, values);
    if (query && query->numRowsAffected() == 1)
        return true;
    if (query)
        LogError(QStringLiteral("Journal %1: %2 not recorded: no such record").arg(FPath, what));
    return false;
}

QString TRunJournal::BeginRun(const TRunStart& s)
{
    // An id already present in runs is skipped and a new one drawn, up to three draws. An insert
    // that fails for any other reason stops at once with an empty id.
    for (int attempt = 0; attempt < 3; ++attempt) {
        const QString id = NewRunId();
        if (Run(id))
            continue; // two runs in one second drew the same number
        if (Exec(QStringLiteral("the run's start"),
                 QStringLiteral("INSERT INTO runs (id, started, station, head, head_id, serial, pid, meter, meter_serial,"
                                " reference, reference_serial, meter_factors, reference_factors)"
                                " VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?)"),
                 {id, Now(), s.Station, s.Head, s.HeadId, s.Serial, s.Pid, s.Meter, s.MeterSerial, s.Reference,
                  s.ReferenceSerial, FactorText(s.MeterFactors), FactorText(s.ReferenceFactors)}))
            return id;
        return {};
    }
    return {};
}

// Colour and state are stored as enum ordinals; ColourOf and StepStateOf map them back when
// reading.
bool TRunJournal::AddProgram(const QString& run, const TProgramReport& r)
{
    return Insert(QStringLiteral("a program"),
                  QStringLiteral("INSERT INTO programs (run, at, process, colour, step, want, reference, raw, corrected,"
                                 " factor, deviation, state, time_ms) VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?)"),
                  {run, Now(), r.Process, int(r.Color), r.Step, r.Want, r.Reference, r.Raw, r.Corrected, r.Factor,
                   r.Deviation, int(r.State), qint64(r.TimeMs)}) != 0;
}

bool TRunJournal::AddProcess(const QString& run, const QString& name, TColorList color, TProcessState state,
                             std::optional<double> factor, std::optional<bool> inTolerance)
{
    return Insert(QStringLiteral("a process"),
                  QStringLiteral("INSERT INTO processes (run, at, name, colour, state, factor, in_tolerance)"
                                 " VALUES (?,?,?,?,?,?,?)"),
                  {run, Now(), name, int(color), int(state), Optional(factor), Optional(inTolerance)}) != 0;
}

bool TRunJournal::AddFactor(const QString& run, TColorList color, double factor)
{
    return Insert(QStringLiteral("a factor"), QStringLiteral("INSERT INTO factors (run, at, colour, factor) VALUES (?,?,?,?)"),
                  {run, Now(), int(color), factor}) != 0;
}

// names is indexed by the enum's ordinal, so its order must follow TRunEnd: Measured, Stopped,
// Failed.
bool TRunJournal::EndRun(const QString& run, TRunEnd end)
{
    static const char* const names[] = {"measured", "stopped", "failed"};
    return Exec(QStringLiteral("the run's end"), QStringLiteral("UPDATE runs SET ended = ?, ended_as = ? WHERE id = ?"),
                {Now(), QString::fromLatin1(names[static_cast<int>(end)]), run});
}

// The row is stored as JSON before the Save is tried, so an interrupted Save leaves an 'attempt'
// record that OpenSaves lists as open.
qint64 TRunJournal::BeginSave(const QString& run, const TJournalRow& row)
{
    return Insert(QStringLiteral("a Save attempt"),
                  QStringLiteral("INSERT INTO saves (run, at, row, state) VALUES (?,?,?,?)"),
                  {run, Now(), RowText(row), SaveStateName(TSaveState::Attempt)});
}

// The update finds the attempt by the seq that BeginSave returned; a pid of 0 is stored as NULL.
bool TRunJournal::EndSave(qint64 attempt, TSaveState state, const QString& error, qint64 pid)
{
    return Exec(QStringLiteral("a Save's outcome"),
                QStringLiteral("UPDATE saves SET state = ?, error = ?, pid = ?, ended = ? WHERE seq = ?"),
                {SaveStateName(state), error, pid == 0 ? QVariant() : QVariant(pid), Now(), attempt});
}

// The three byte arrays are stored as blobs, and ok as 0 or 1.
bool TRunJournal::AddChipWrite(const QString& run, const QByteArray& before, const QByteArray& written,
                               const QByteArray& readBack, bool ok)
{
    return Insert(QStringLiteral("a chip write"),
                  QStringLiteral("INSERT INTO chip_writes (run, at, before, written, read_back, ok) VALUES (?,?,?,?,?,?)"),
                  {run, Now(), before, written, readBack, int(ok)}) != 0;
}

} // namespace lumocal
