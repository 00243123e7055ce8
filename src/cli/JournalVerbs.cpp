// lumocal-cli journal: the runs the station has recorded.
#include "JournalVerbs.h"

#include <memory>

#include <QCommandLineParser>
#include <QRegularExpression>

#include "DecimalFormat.h"
#include "RunJournal.h"

namespace lumocal::cli {

namespace {

const QString kListUsage = QStringLiteral("journal list [--pending]");
const QString kShowUsage = QStringLiteral("journal show ID [--csv]");

// A field quoted when it holds the separator, a quote or a line break.
QString CsvField(const QString& field)
{
    // A field without a comma, double quote, CR or LF is written as it stands. Otherwise inner
    // quotes are doubled and the field is wrapped in quotes, so a"b becomes "a""b".
    if (!field.contains(QRegularExpression(QStringLiteral("[,\"\r\n]"))))
        return field;
    return QLatin1Char('"') + QString(field).replace(QLatin1Char('"'), QStringLiteral("\"\"")) + QLatin1Char('"');
}

// Plain output joins the fields with tabs; CSV output quotes each field as needed and joins them
// with commas.
QString Line(const QStringList& fields, bool csv)
{
    if (!csv)
        return fields.join(QLatin1Char('\t'));
    QStringList quoted;
    for (const QString& field : fields)
        quoted << CsvField(field);
    return quoted.join(QLatin1Char(','));
}

// The journal, or nothing after a message: a station that never ran has none yet.
std::unique_ptr<TRunJournal> OpenJournal(TCliContext& context)
{
    // The TRunJournal constructor can throw TJournalError. Its message is printed here, and
    // callers turn the null result into kExitFailed.
    try {
        return std::make_unique<TRunJournal>(TRunJournal::ConfiguredDir());
    } catch (const TJournalError& error) {
        ErrorPrinter(context)(QString::fromUtf8(error.what()));
        return nullptr;
    }
}

int List(TCliContext& context)
{
    if (!context.Words.isEmpty())
        return Usage(context, kListUsage);
    const auto journal = OpenJournal(context);
    if (!journal)
        return kExitFailed;
    // Only pending runs are listed when --pending is set. Each run is one tab-separated line with
    // id, ISO start time, serial, head and state; this verb has no CSV form.
    for (const TRunSummary& run : journal->Runs(context.Options->isSet(QStringLiteral("pending"))))
        context.Out << QStringList{run.Id, run.Started.toString(Qt::ISODate), run.Serial, run.Head, run.State}.join(
                           QLatin1Char('\t'))
                    << '\n';
    return kExitOk;
}

int Show(TCliContext& context)
{
    if (context.Words.size() != 1)
        return Usage(context, kShowUsage);
    const auto journal = OpenJournal(context);
    if (!journal)
        return kExitFailed;
    const QString id = context.Words.first();
    // An unknown id fails with a message that names the journal file that was searched.
    const std::optional<TRunSummary> run = journal->Run(id);
    if (!run)
        return Fail(context, QStringLiteral("no run %1 in the journal %2").arg(id, journal->FilePath()));
    const bool csv = context.Options->isSet(QStringLiteral("csv"));
    // The output starts with a record tagged "run", followed by one record per program and then
    // one "factor" record per colour factor, all in the same format.
    context.Out << Line({QStringLiteral("run"), run->Id, run->Started.toString(Qt::ISODate), run->Station, run->Serial,
                         run->Head, run->State},
                        csv)
                << '\n';
    for (const TProgramReport& program : journal->Programs(id))
        context.Out << Line(ProgramFields(program), csv) << '\n';
    for (const TJournalFactor& factor : journal->Factors(id))
        context.Out << Line({QStringLiteral("factor"), ColorLetter(factor.Color), FormatDecimal9(factor.Factor)}, csv)
                    << '\n';
    return kExitOk;
}

} // namespace

QList<TVerbEntry> JournalVerbs()
{
    return {{{QStringLiteral("journal"), QStringLiteral("list")}, kListUsage, List},
            {{QStringLiteral("journal"), QStringLiteral("show")}, kShowUsage, Show}};
}

} // namespace lumocal::cli
