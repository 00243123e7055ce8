/*
 * Formats doubles as text through QString::number, which always uses a point whatever the locale,
 * and strips trailing fraction zeros in one shared helper.
 */
#include "DecimalFormat.h"

#include <algorithm>
#include <cmath>

namespace lumocal {

namespace {

QString WithoutTrailingZeros(QString digits)
{
    if (!digits.contains(QLatin1Char('.')))
        return digits; // no fraction, not a number or infinite
    // "1.500000000" loses its zeros to "1.5"; "2.000" becomes "2." and then "2".
    while (digits.endsWith(QLatin1Char('0')))
        digits.chop(1);
    if (digits.endsWith(QLatin1Char('.')))
        digits.chop(1);
    return digits;
}

} // namespace

QString FormatDecimal9(double value) { return FormatDecimal(value, 9); }

QString FormatDecimal(double value, int decimals)
{
    const QString text = WithoutTrailingZeros(QString::number(value, 'f', decimals));
    // A tiny negative value such as -1e-12 at 9 decimals prints as "-0.000000000" and strips to
    // "-0", which is shown as "0".
    return text == QLatin1String("-0") ? QStringLiteral("0") : text;
}

QString FormatGeneral(double value, int precision)
{
    if (std::isnan(value))
        return QStringLiteral("NAN");
    if (std::isinf(value))
        return value > 0 ? QStringLiteral("INF") : QStringLiteral("-INF");
    if (value == 0)
        return QStringLiteral("0");
    precision = std::max(precision, 1);
    // The exponent after rounding to precision digits decides the form (9.99996 is 10).
    const QString scientific = QString::number(value, 'e', precision - 1);
    const qsizetype e = scientific.indexOf(QLatin1Char('e'));
    const int exponent = scientific.mid(e + 1).toInt();
    // With precision 4, 12345 gives "1.235e+04", exponent 4 is not below 4, so "1.235E4"; 0.5
    // gives exponent -1, fixed with 4 - 1 + 1 = 4 decimals, "0.5000", stripped to "0.5".
    if (exponent < -5 || exponent >= precision)
        return WithoutTrailingZeros(scientific.left(e)) + QLatin1Char('E') + QString::number(exponent);
    return WithoutTrailingZeros(QString::number(value, 'f', precision - 1 - exponent));
}

} // namespace lumocal
