// The run journal's reads: the runs with their states, a run's programs and factors,
// and the Save attempts still open.
#include <QJsonArray>
#include <QJsonDocument>
#include <QSqlError>
#include <QSqlQuery>

#include "Log.h"
#include "RunJournal.h"

namespace lumocal {

namespace {

// A run's state: its row's fate when a Save was tried, else how its measuring ended.
const QString kRunColumns = QStringLiteral(
    "SELECT r.id, r.started, r.station, r.serial, r.head,"
    " CASE WHEN EXISTS (SELECT 1 FROM saves s WHERE s.run = r.id AND s.state = 'saved') THEN 'saved'"
    " WHEN (SELECT s.state FROM saves s WHERE s.run = r.id ORDER BY s.seq DESC LIMIT 1) IN ('attempt', 'pending')"
    " THEN 'pending' ELSE COALESCE(r.ended_as, 'measuring') END AS state FROM runs r");

// Reads columns by position, so the column order in kRunColumns (id, started, station, serial,
// head, state) must match TRunSummary's field order.
TRunSummary SummaryOf(const QSqlQuery& q)
{
    return {q.value(0).toString(), QDateTime::fromString(q.value(1).toString(), Qt::ISODateWithMs),
            q.value(2).toString(), q.value(3).toString(), q.value(4).toString(), q.value(5).toString()};
}

// Malformed text parses to an empty array and so gives an empty row; a pair without a name element
// gets an empty name.
TJournalRow RowOf(const QString& text)
{
    TJournalRow row;
    for (const QJsonValue& pair : QJsonDocument::fromJson(text.toUtf8()).array()) {
        const QJsonValue value = pair.toArray().at(1);
        // An unset column is kept as null: it must be bound as NULL again.
        row.append({pair.toArray().at(0).toString(), value.isNull() ? QVariant() : value.toVariant()});
    }
    return row;
}

// Colours are kept by ordinal; a damaged journal's number reads as white.
TColorList ColourOf(const QVariant& value)
{
    // For example, a stored 99 or -1 is outside 0..kColorCount-1 and gives clW.
    const int ordinal = value.toInt();
    return ordinal >= 0 && ordinal < kColorCount ? static_cast<TColorList>(ordinal) : clW;
}

TStepState StepStateOf(const QVariant& value)
{
    // Any ordinal outside 0..kStepStateCount-1 gives ssInvalid.
    const int ordinal = value.toInt();
    return ordinal >= 0 && ordinal < kStepStateCount ? static_cast<TStepState>(ordinal) : ssInvalid;
}

TSaveState SaveStateOf(const QString& name)
{
    // Refused is left out of the loop because it is the fallback: "refused" and any unknown name
    // both map to it.
    for (const TSaveState state : {TSaveState::Attempt, TSaveState::Saved, TSaveState::Pending})
        if (SaveStateName(state) == name)
            return state;
    return TSaveState::Refused;
}

// A failed statement is logged and still returned; next() on it gives false, so callers just see
// no rows.
QSqlQuery Select(const QSqlDatabase& db, const QString& statement, const QVariantList& values)
{
    QSqlQuery query(db);
    query.prepare(statement);
    for (const QVariant& value : values)
        query.addBindValue(value);
    if (!query.exec())
        LogError(QStringLiteral("Journal %1 not read: %2").arg(db.databaseName(), query.lastError().text()));
    return query;
}

} // namespace

QList<TRunSummary> TRunJournal::Runs(bool pendingOnly) const
{
    // Binding pendingOnly as 0 or 1 lets one statement serve both cases: with 0, the first test is
    // true for every run.
    QSqlQuery q = Select(FDb, QStringLiteral("SELECT * FROM (%1) WHERE ? = 0 OR state = 'pending' ORDER BY started, id")
                                  .arg(kRunColumns),
                         {int(pendingOnly)});
    QList<TRunSummary> runs;
    while (q.next())
        runs.append(SummaryOf(q));
    return runs;
}

std::optional<TRunSummary> TRunJournal::Run(const QString& id) const
{
    // The WHERE clause is appended after FROM runs r, so r.id is in scope.
    QSqlQuery q = Select(FDb, kRunColumns + QStringLiteral(" WHERE r.id = ?"), {id});
    if (!q.next())
        return std::nullopt;
    return SummaryOf(q);
}

QList<TProgramReport> TRunJournal::Programs(const QString& run) const
{
    QSqlQuery q = Select(FDb,
                         QStringLiteral("SELECT process, colour, step, want, reference, raw, corrected, factor, deviation,"
                                        " state, time_ms FROM programs WHERE run = ? ORDER BY seq"),
                         {run});
    QList<TProgramReport> programs;
    // Values are read by position in SELECT order, which follows TProgramReport's field order.
    while (q.next())
        programs.append({q.value(0).toInt(), ColourOf(q.value(1)),
                         q.value(2).toInt(), q.value(3).toDouble(), q.value(4).toDouble(), q.value(5).toDouble(),
                         q.value(6).toDouble(), q.value(7).toDouble(), q.value(8).toDouble(),
                         StepStateOf(q.value(9)), q.value(10).toLongLong()});
    return programs;
}

QList<TJournalFactor> TRunJournal::Factors(const QString& run) const
{
    QSqlQuery q = Select(FDb, QStringLiteral("SELECT colour, factor FROM factors WHERE run = ? ORDER BY seq"), {run});
    QList<TJournalFactor> factors;
    while (q.next())
        factors.append({ColourOf(q.value(0)), q.value(1).toDouble()});
    return factors;
}

QList<TSaveAttempt> TRunJournal::OpenSaves(const QString& run) const
{
    // The run is bound twice, once for each ?. An empty run makes the first test true and lists
    // the open saves of every run. A run with any 'saved' attempt is never listed, even if a later
    // attempt is pending.
    QSqlQuery q = Select(FDb,
                         QStringLiteral("SELECT s.seq, s.run, s.state, s.row, s.error FROM saves s"
                                        " WHERE (? = '' OR s.run = ?)"
                                        " AND s.seq = (SELECT MAX(t.seq) FROM saves t WHERE t.run = s.run)"
                                        " AND s.state IN ('attempt', 'pending')"
                                        " AND NOT EXISTS (SELECT 1 FROM saves u WHERE u.run = s.run AND u.state = 'saved')"
                                        " ORDER BY s.seq"),
                         {run.isEmpty() ? QStringLiteral("") : run, run}); // a null text would bind NULL
    QList<TSaveAttempt> saves;
    while (q.next())
        saves.append({q.value(0).toLongLong(), q.value(1).toString(), SaveStateOf(q.value(2).toString()),
                      RowOf(q.value(3).toString()), q.value(4).toString()});
    return saves;
}

bool TRunJournal::RowSaved(const QString& run) const
{
    // True as soon as one saved attempt exists; a failed query also reads as false.
    QSqlQuery q = Select(FDb, QStringLiteral("SELECT 1 FROM saves WHERE run = ? AND state = 'saved'"), {run});
    return q.next();
}

} // namespace lumocal
