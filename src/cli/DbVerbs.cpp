/*
 * Provides the "db" verbs and WithDatabase, which the verbs that query the database run through.
 * WithDatabase builds a TProductionDB from the global settings, routes its operator messages to
 * standard error, and turns a TDbError thrown by the body into a failure exit. Heads and Serials
 * print one item per line as id, tab and text, marking selected items with a trailing "\t*".
 * Status prints the state text for the given serial, and Check prints a count that succeeds only
 * at exactly one. Init creates an SQLite file directly, without WithDatabase.
 */
#include "DbVerbs.h"

#include <functional>

#include <QCommandLineParser>

#include "DbScript.h"
#include "ProductionDB.h"
#include "XmlSettings.h"

namespace lumocal::cli {

namespace {

const QString kSerialsUsage = QStringLiteral("db serials [--serial S]");
const QString kStatusUsage = QStringLiteral("db status [--serial S]");
const QString kCheckUsage = QStringLiteral("db check [PATTERN] [--serial S]");
const QString kInitUsage = QStringLiteral("db init --sqlite FILE [--demo]");

// The luminance meter's serial, as the station would have read it from the meter.
TDbMeter MeterOf(const TCliContext& context)
{
    // Only Serial is filled; every other field of the meter keeps its default.
    TDbMeter meter;
    meter.Serial = context.Options->value(QStringLiteral("serial"));
    return meter;
}

QString Marked(const TDbItem& item, bool selected)
{
    // Example: item 3 "Head A" selected gives "3\tHead A\t*".
    return QString::number(item.Id) + QLatin1Char('\t') + item.Text + (selected ? QStringLiteral("\t*") : QString());
}

int Heads(TCliContext& context)
{
    if (!context.Words.isEmpty())
        return Usage(context, QStringLiteral("db heads"));
    return WithDatabase(context, [&](TProductionDB& db) {
        const TDbList heads = db.LoadHeadList();
        for (size_t i = 0; i < heads.Items.size(); ++i)
            context.Out << Marked(heads.Items[i], static_cast<int>(i) == heads.Selected) << '\n';
        return int(kExitOk);
    });
}

int Serials(TCliContext& context)
{
    if (!context.Words.isEmpty())
        return Usage(context, kSerialsUsage);
    return WithDatabase(context, [&](TProductionDB& db) {
        const TDbMeter meter = MeterOf(context);
        TDbList serials;
        QString state;
        db.GetSerialFromDB(meter, serials, state);
        for (const TDbItem& item : serials.Items)
            context.Out << Marked(item, TProductionDB::SelectsSerial(meter, item.Text)) << '\n';
        return int(kExitOk);
    });
}

int Status(TCliContext& context)
{
    if (!context.Words.isEmpty())
        return Usage(context, kStatusUsage);
    return WithDatabase(context, [&](TProductionDB& db) {
        TDbList serials;
        QString state;
        db.GetSerialFromDB(MeterOf(context), serials, state);
        // A negative Selected means no product matched, and no state is printed.
        if (serials.Selected < 0)
            return Fail(context, QStringLiteral("no product of the group has the serial"));
        context.Out << state << '\n';
        return int(kExitOk);
    });
}

int Check(TCliContext& context)
{
    if (context.Words.size() > 1)
        return Usage(context, kCheckUsage);
    return WithDatabase(context, [&](TProductionDB& db) {
        std::optional<TDbItem> selected;
        if (!context.Words.isEmpty())
            selected = TDbItem{context.Words.first(), 0};
        const int count = db.CountSerialInDB(MeterOf(context), selected);
        context.Out << count << '\n';
        // Zero matches and duplicates both fail: a count of 2 prints 2 and returns kExitFailed.
        return count == 1 ? int(kExitOk) : int(kExitFailed);
    });
}

int Init(TCliContext& context)
{
    const QString file = context.Options->value(QStringLiteral("sqlite"));
    // Extra words or a missing --sqlite value are usage errors, checked before any file is
    // touched.
    if (!context.Words.isEmpty() || file.isEmpty())
        return Usage(context, kInitUsage);
    QString error;
    if (!CreateSqliteDatabase(file, context.Options->isSet(QStringLiteral("demo")), &error))
        return Fail(context, QStringLiteral("cannot create %1: %2").arg(file, error));
    return kExitOk;
}

} // namespace

int WithDatabase(TCliContext& context, const std::function<int(TProductionDB&)>& body)
{
    TProductionDB db(GlobalSettings());
    db.SetOnMessage(ErrorPrinter(context));
    try {
        // Only TDbError from the body is caught and turned into a failure; its summary is the
        // reason.
        return body(db);
    } catch (const TDbError& e) {
        return Fail(context, e.Summary());
    }
}

QList<TVerbEntry> DbVerbs()
{
    return {
        {{QStringLiteral("db"), QStringLiteral("heads")}, QStringLiteral("db heads"), Heads},
        {{QStringLiteral("db"), QStringLiteral("serials")}, kSerialsUsage, Serials},
        {{QStringLiteral("db"), QStringLiteral("status")}, kStatusUsage, Status},
        {{QStringLiteral("db"), QStringLiteral("check")}, kCheckUsage, Check},
        {{QStringLiteral("db"), QStringLiteral("init")}, kInitUsage, Init},
    };
}

} // namespace lumocal::cli
