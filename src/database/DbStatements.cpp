/*
 * Builds the production database's read statements as lists of lines, plus two forms of each
 * statement that matches a serial pattern: one bound through a parameter for the server and one
 * with the pattern quoted inline for the log. The product queries share the join lines, and the
 * count and list statements append the serial condition after them.
 */
#include "DbStatements.h"

namespace lumocal {

namespace {

const QString kPatternParameter = QStringLiteral(":pattern");
const QString kSerialNotNull = QStringLiteral(" AND db_produkt.Seriennummer IS NOT NULL ");
const QString kCount = QStringLiteral("SELECT count(*) as count");
// Must be the character named in kEscapeClause, or the prefixes that EscapeLike adds would match
// as plain text.
const QChar kEscape = QLatin1Char('!');
const QString kEscapeClause = QStringLiteral(" ESCAPE '!'");

// Both forms share the leading lines and the tail; only the pattern line differs, so the logged
// statement is the sent one with ":pattern" replaced by the quoted pattern.
TPatternStatement EndingWithPattern(QStringList lines, const QString& head, const QString& pattern, const QStringList& tail)
{
    TPatternStatement statement{lines, lines};
    statement.Bound << head + kPatternParameter + kEscapeClause << tail;
    statement.Logged << head + QuotePattern(pattern) + kEscapeClause << tail;
    return statement;
}

} // namespace

QStringList ProductJoinLines()
{
    return {
        QStringLiteral(" FROM db_artikel_z1produktgruppen"),
        QStringLiteral(" Inner Join db_artikel_z2teilenamen ON db_artikel_z2teilenamen.PGID = db_artikel_z1produktgruppen.PGID "),
        QStringLiteral(" Inner Join db_artikel_z3baureihen ON db_artikel_z3baureihen.TID = db_artikel_z2teilenamen.TID "),
        QStringLiteral(" Inner Join db_artikel_z4versionen ON db_artikel_z4versionen.BID = db_artikel_z3baureihen.BID Inner "),
        QStringLiteral(" Join db_produkt ON db_produkt.VID = db_artikel_z4versionen.VID "),
        QStringLiteral(" WHERE db_artikel_z1produktgruppen.PGID = 186"),
    };
}

QStringList HeadListLines()
{
    return {QStringLiteral("SELECT HID, name FROM db_head WHERE sortStandard IS NOT NULL AND isAktivYN LIKE 'Y' ORDER BY sortStandard")};
}

QStringList SerialCountLines()
{
    // The WHERE line is the last of ProductJoinLines, so this AND condition must follow it.
    return QStringList{kCount} << ProductJoinLines() << kSerialNotNull;
}

QStringList SerialListLines()
{
    return QStringList{QStringLiteral("SELECT db_produkt.PID, db_produkt.Seriennummer")} << ProductJoinLines() << kSerialNotNull;
}

QString QuotePattern(const QString& pattern)
{
    QString quoted = pattern;
    // Doubling keeps the pattern one SQL string literal: it's becomes 'it''s'.
    quoted.replace(QLatin1Char('\''), QStringLiteral("''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

QString EscapeLike(const QString& text)
{
    QString escaped;
    escaped.reserve(text.size());
    // Example: A_1% becomes A!_1!%, and a ! on its own becomes !!.
    for (const QChar c : text) {
        if (c == kEscape || c == QLatin1Char('%') || c == QLatin1Char('_'))
            escaped += kEscape;
        escaped += c;
    }
    return escaped;
}

TPatternStatement StatusLines(const QString& pattern, qint64 pid)
{
    QStringList tail;
    // A negative pid leaves out the PID filter, so the state comes from any one product whose
    // serial matches.
    if (pid >= 0)
        tail << QStringLiteral(" AND db_produkt.PID = ") + QString::number(pid);
    tail << QStringLiteral(" LIMIT 1");
    return EndingWithPattern({QStringLiteral("SELECT db_produkt.status"), QStringLiteral(" FROM db_produkt")},
                             QStringLiteral(" WHERE db_produkt.Seriennummer IS NOT NULL AND db_produkt.Seriennummer LIKE "),
                             pattern, tail);
}

TPatternStatement SerialCheckLines(const QString& pattern)
{
    // The count runs over the product chain's joins; nothing follows the ESCAPE clause.
    return EndingWithPattern(QStringList{kCount} << ProductJoinLines(),
                             QStringLiteral(" AND db_produkt.Seriennummer IS NOT NULL AND db_produkt.Seriennummer LIKE "),
                             pattern, {});
}

QString JoinLines(const QStringList& lines)
{
    return lines.join(QLatin1Char('\n'));
}

QString LogForm(const QStringList& lines)
{
    return lines.join(QString());
}

} // namespace lumocal
