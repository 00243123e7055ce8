#include "ILT5000Answer.h"

#include <algorithm>
#include <cmath>

namespace lumocal {

namespace {

bool IsRealCharacter(QChar c)
{
    return c.isDigit() || c == QLatin1Char('.') || c == QLatin1Char('-') || c == QLatin1Char('+') ||
           c == QLatin1Char('e') || c == QLatin1Char('E');
}

} // namespace

bool ParseAnswerInteger(const QString& text, int* value)
{
    bool ok = false;
    const int parsed = text.toInt(&ok, 10);
    // toInt skips surrounding blanks; an answer line with them is not a plain integer.
    if (!ok || text.trimmed().size() != text.size())
        return false;
    *value = parsed;
    return true;
}

bool ParseAnswerReal(const QString& text, double* value)
{
    // Only digits, sign, point and exponent: toDouble alone would take "inf" and "nan".
    if (text.isEmpty() || !std::all_of(text.begin(), text.end(), IsRealCharacter))
        return false;
    bool ok = false;
    const double parsed = text.toDouble(&ok);
    if (!ok || !std::isfinite(parsed))
        return false;
    *value = parsed;
    return true;
}

QStringList SplitListAnswer(const QString& block)
{
    QStringList lines;
    for (const QString& piece : block.split(QLatin1Char('\r')))
        lines.append(TrimAnswer(piece.toLatin1()));
    return lines;
}

void ParseCalFactorAnswer(const QString& answer, TCalFactor& entry)
{
    const QStringList fields = answer.split(QLatin1Char(' '), Qt::KeepEmptyParts);
    if (fields.size() < 3) {
        entry.desc = answer;
        return;
    }
    entry.desc = fields[0];
    double multiplier = 0;
    if (ParseAnswerReal(fields[1], &multiplier))
        entry.curtoirrmulti = multiplier;
    int saturation = 0;
    if (ParseAnswerInteger(fields[2], &saturation))
        entry.saturation = saturation;
}

QString FormatCalMultiplier(double value)
{
    // printf gives at least two exponent digits; the instrument takes three.
    const QString text = QString::asprintf("%.3E", value);
    const qsizetype e = text.indexOf(QLatin1Char('E'));
    if (e < 0 || e + 2 > text.size())
        return text; // inf or nan: nothing to widen
    const QString digits = text.mid(e + 2).rightJustified(3, QLatin1Char('0'));
    return text.left(e + 2) + digits;
}

} // namespace lumocal
