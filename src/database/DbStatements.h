#pragma once
#include <QStringList>

namespace lumocal {

// The lines of the production database's read statements, each exactly as the
// server receives it; a statement is its lines joined with line breaks.

// The lines after the first of every query over the PGID 186 product chain.
QStringList ProductJoinLines();
QStringList HeadListLines();
QStringList SerialCountLines();
QStringList SerialListLines();

// The pattern in single quotes, every single quote inside doubled.
QString QuotePattern(const QString& pattern);
// A serial inside a LIKE pattern: its own "%", "_" and the escape character match only
// themselves (the statements say ESCAPE '!'; a backslash is taken as it is on both engines).
QString EscapeLike(const QString& text);

// A statement whose serial pattern ends a line, followed by its ESCAPE clause: Bound
// for the server, with the pattern as the parameter ":pattern", and Logged, with it quoted.
struct TPatternStatement {
    QStringList Bound;
    QStringList Logged;
};
// The product state for the pattern; pid < 0 when no serial item is selected.
TPatternStatement StatusLines(const QString& pattern, qint64 pid);
TPatternStatement SerialCheckLines(const QString& pattern);

QString JoinLines(const QStringList& lines);
// As the debug log shows a statement: the lines without their breaks.
QString LogForm(const QStringList& lines);

} // namespace lumocal
