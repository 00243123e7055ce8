/*
 * Reads the head list, the serial list and a product's state from the production database, and
 * inserts a run's result row. Each public routine first calls Open, which reconnects from the
 * settings when the connection is down or no longer answers. The reads then hold a TCloseAtEnd, so
 * the connection closes whether they return or throw. A failed read goes through ReadFailed, which
 * logs and throws TDbReadError. A failed insert is reported through Message and a false return
 * instead; the insert binds a TResultRow's values to InsertLines inside one transaction.
 */
#include "ProductionDB.h"

#include <algorithm>
#include <optional>

#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

#include "DbStatements.h"
#include "Log.h"
#include "ResultRow.h"
#include "XmlSettings.h"

namespace lumocal {

namespace {

// A count from the server is only a hint for the list's size.
constexpr qint64 kMaxReserve = 100000;
// PID and HID go into 16-bit columns, so an id outside 0 to 65535 is refused before anything is
// sent.
constexpr qint64 kMaxId = 65535;

// The reads close conDB when they end, whichever way.
class TCloseAtEnd {
public:
    explicit TCloseAtEnd(TDbConnection& connection) : FConnection(connection) {}
    // Also runs during unwinding, so a throw from ReadFailed still closes the connection.
    ~TCloseAtEnd() { FConnection.Close(); }
    TCloseAtEnd(const TCloseAtEnd&) = delete;
    TCloseAtEnd& operator=(const TCloseAtEnd&) = delete;

private:
    TDbConnection& FConnection;
};

// The read's error is logged where the station always logged it, then thrown.
[[noreturn]] void ReadFailed(const QSqlQuery& query, std::optional<TDebSrc> source = std::nullopt)
{
    const QString error = query.lastError().text();
    if (source)
        LogSource(*source, error);
    else
        LogDebug(error);
    // Throwing instead of returning means a caller never receives a partial list.
    throw TDbReadError(error.toStdString());
}

// A statement whose serial pattern is bound; false when it failed.
bool ExecPattern(QSqlQuery& query, const TPatternStatement& statement, const QString& pattern)
{
    // The pattern reaches the server as a bound value, separate from the statement text; a failed
    // prepare leaves its error on the query for ReadFailed.
    if (!query.prepare(JoinLines(statement.Bound)))
        return false;
    query.bindValue(QStringLiteral(":pattern"), pattern);
    return query.exec();
}

} // namespace

TProductionDB::TProductionDB(TJXxSettings& settings) : FSettings(settings) {}

void TProductionDB::ConnectDB()
{
    FconDB.Open(ReadConnectionFields(FSettings));
}

void TProductionDB::Open()
{
    // The insert leaves its session open, and the server may have ended it since.
    if (!FconDB.Connected() || !FconDB.Answers())
        ConnectDB();
}

void TProductionDB::Message(const QString& text) const
{
    if (FOnMessage)
        FOnMessage(text);
    else
        LogNotice(text);
}

TDbList TProductionDB::LoadHeadList()
{
    TDbList heads;
    // The fallback text null stands for no stored head; the check below excludes it, so a head
    // with that name is never selected through the fallback.
    const QString stored = FSettings.RWString(QStringLiteral("Config"), QStringLiteral("Head"), QStringLiteral("null"));
    Open();
    const TCloseAtEnd close(FconDB);
    QSqlQuery query(FconDB.Database());
    query.setForwardOnly(true);
    if (!query.exec(JoinLines(HeadListLines())))
        ReadFailed(query);
    while (query.next()) {
        heads.Items.push_back(
            {query.value(QStringLiteral("name")).toString(), query.value(QStringLiteral("HID")).toLongLong()});
        // When several heads carry the stored name, the last one ends up selected.
        if (stored != QLatin1String("null") && stored == heads.Items.back().Text)
            heads.Selected = static_cast<int>(heads.Items.size()) - 1;
    }
    // next() returns false both at the end and on an error, so the error is checked after the
    // loop.
    if (query.lastError().isValid())
        ReadFailed(query);
    return heads;
}

// Uses the connection the caller opened; GetSerialFromDB holds the close guard around this and
// ReadSerials.
qint64 TProductionDB::CountSerials()
{
    QSqlQuery count(FconDB.Database());
    if (!count.exec(JoinLines(SerialCountLines())))
        ReadFailed(count);
    // No row gives 0; the caller clamps the value before reserving.
    return count.next() ? count.value(QStringLiteral("count")).toLongLong() : 0;
}

void TProductionDB::ReadSerials(std::vector<TDbItem>& serials)
{
    QSqlQuery query(FconDB.Database());
    query.setForwardOnly(true);
    if (!query.exec(JoinLines(SerialListLines())))
        ReadFailed(query);
    // Looked up once: by name per row costs more than the rows themselves.
    const int text = query.record().indexOf(QStringLiteral("Seriennummer"));
    const int pid = query.record().indexOf(QStringLiteral("PID"));
    while (query.next())
        serials.push_back({query.value(text).toString(), query.value(pid).toLongLong()});
    if (query.lastError().isValid())
        ReadFailed(query);
}

bool TProductionDB::SelectsSerial(const TDbMeter& meter, const QString& text)
{
    // With the IL1700 the fixed text NOTHING is searched for instead, so only a list entry that
    // contains it is selected.
    const QString serial = meter.IL1700 ? QStringLiteral("NOTHING") : meter.Serial;
    // An empty serial selects nothing, since every text would contain it.
    return !serial.isEmpty() && text.contains(serial);
}

void TProductionDB::GetSerialFromDB(const TDbMeter& meter, TDbList& serials, QString& state)
{
    serials = {};
    Open();
    {
        const TCloseAtEnd close(FconDB);
        // Example: a count of 250000 reserves 100000; a negative count reserves nothing.
        serials.Items.reserve(static_cast<size_t>(std::clamp<qint64>(CountSerials(), 0, kMaxReserve)));
        ReadSerials(serials.Items);
    }
    // Every match is visited, so the last match stays selected and state holds the last status
    // read.
    for (size_t i = 0; i < serials.Items.size(); ++i) {
        if (!SelectsSerial(meter, serials.Items[i].Text))
            continue;
        serials.Selected = static_cast<int>(i);
        GetStatusFromDB(meter, serials.Items[i], state);
    }
}

void TProductionDB::GetStatusFromDB(const TDbMeter& meter, const std::optional<TDbItem>& serial, QString& state)
{
    // The leading % makes this an ends-with match; with the IL1700 the pattern is just %, which
    // matches any non-null serial.
    const QString pattern = QLatin1Char('%') + EscapeLike(meter.IL1700 ? QString() : meter.Serial);
    state.clear();
    Open();
    const TCloseAtEnd close(FconDB);
    QSqlQuery query(FconDB.Database());
    if (!ExecPattern(query, StatusLines(pattern, serial ? serial->Id : -1), pattern))
        ReadFailed(query);
    // LIMIT 1 gives at most one row; with none, state stays empty.
    while (query.next())
        state = query.value(QStringLiteral("status")).toString();
}

int TProductionDB::CountSerialInDB(const TDbMeter& meter, const std::optional<TDbItem>& serial)
{
    // A selected serial must match its whole text, escaped; without one, the meter's serial is
    // matched as an ending.
    const QString pattern = serial ? EscapeLike(serial->Text) : QLatin1Char('%') + EscapeLike(meter.Serial);
    Open();
    const TCloseAtEnd close(FconDB);
    const TPatternStatement statement = SerialCheckLines(pattern);
    // Logged before execution, so the statement appears in the log even when the count fails.
    LogSource(DEB_DB, LogForm(statement.Logged));
    QSqlQuery query(FconDB.Database());
    if (!ExecPattern(query, statement, pattern))
        ReadFailed(query, DEB_VIDEO);
    return query.next() ? query.value(QStringLiteral("count")).toInt() : 0;
}

bool TProductionDB::CheckSerialInDB(const TDbMeter& meter, const std::optional<TDbItem>& serial)
{
    // Zero matches and several matches both count as failure.
    return CountSerialInDB(meter, serial) == 1;
}

bool TProductionDB::IdsFit(const TSaveInput& input)
{
    // Only reached after SaveResultsToDB has made sure both items are present.
    for (const auto& [name, id] : {std::pair{"PID", input.Serial->Id}, std::pair{"HID", input.Head->Id}}) {
        if (id < 0 || id > kMaxId) {
            Message(QStringLiteral("%1 %2 does not fit its 16-bit column (0 to 65535); nothing is saved.")
                        .arg(QLatin1String(name))
                        .arg(id));
            return false;
        }
    }
    return true;
}

bool TProductionDB::SaveResultsToDB(const TSaveInput& input)
{
    if (!input.Serial || !input.Head) {
        Message(kNoSerialOrHead);
        return false;
    }
    // Open may throw TDbOpenError; it runs before the id check.
    Open();
    if (!IdsFit(input))
        return false;
    QString error;
    try {
        TResultRow row;
        // IdsFit has just bounded both ids to 0 to 65535, so the int casts keep their values.
        row.Set(QStringLiteral("PID"), static_cast<int>(input.Serial->Id));
        row.Set(QStringLiteral("HID"), static_cast<int>(input.Head->Id));
        SetRowResults(row, input);
        const QStringList lines = InsertLines();
        LogSource(DEB_DB, LogForm(lines));
        if (InsertRow(lines, row.Values(), error))
            return true;
    } catch (const TDbParamError& e) {
        error = QString::fromStdString(e.what());
    }
    LogSource(DEB_VIDEO, error);
    Message(error);
    return false;
}

bool TProductionDB::InsertRow(const QStringList& lines, const std::vector<QVariant>& values, QString& error)
{
    QSqlDatabase db = FconDB.Database();
    // One transaction for the whole insert; any failure after it begins ends in a rollback, so no
    // partial row remains.
    if (!db.transaction()) {
        error = db.lastError().text();
        return false;
    }
    {
        QSqlQuery query(db);
        bool done = query.prepare(JoinLines(lines));
        const auto& params = ResultRowParams();
        // values follows ResultRowParams' order because TResultRow builds its values from that
        // list; a failed prepare skips the binding.
        for (size_t i = 0; done && i < params.size(); ++i)
            query.bindValue(QLatin1Char(':') + params[i].Name, values[i]);
        if (done && query.exec() && db.commit())
            return true;
        // The query's error comes first; when it has none, the failure was the commit, and the
        // database's error is used.
        error = query.lastError().isValid() ? query.lastError().text() : db.lastError().text();
    }
    // Also reached when the statement ran but the commit failed.
    db.rollback();
    return false;
}

} // namespace lumocal
