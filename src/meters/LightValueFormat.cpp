#include "LightValueFormat.h"

#include <cmath>
#include <cstdlib>

namespace lumocal {

namespace {

constexpr int kMantissaDigits = 5;

QString NonFinite(double v) {
    if (std::isnan(v))
        return QStringLiteral("NAN");
    return v < 0 ? QStringLiteral("-INF") : QStringLiteral("INF");
}

QString TrimmedMantissa(QString mantissa) {
    while (mantissa.endsWith(QLatin1Char('0')))
        mantissa.chop(1);
    if (mantissa.endsWith(QLatin1Char('.')))
        mantissa.chop(1);
    return mantissa;
}

QString Exponent(int exponent) {
    const QString digits = QString::number(std::abs(exponent)).rightJustified(2, QLatin1Char('0'));
    return exponent < 0 ? QLatin1Char('-') + digits : digits;
}

} // namespace

QString FormatLightValue(double v) {
    if (!std::isfinite(v))
        return NonFinite(v);
    if (v == 0.0) // also -0, which would otherwise read "-0E00"
        return QStringLiteral("0E00");
    // Rounding carries into the exponent (9.999996 -> 1.00000e+01); QString::number
    // always writes a point, whatever the process locale's decimal separator is.
    const QString text = QString::number(v, 'e', kMantissaDigits);
    const qsizetype e = text.indexOf(QLatin1Char('e'));
    return TrimmedMantissa(text.left(e)) + QLatin1Char('E') + Exponent(text.mid(e + 1).toInt());
}

} // namespace lumocal

namespace lumocal {

QString FormatLumoValue(double v)
{
    if (!std::isfinite(v))
        return NonFinite(v);
    const QString text = TrimmedMantissa(QString::number(v, 'f', kMantissaDigits));
    return text == QLatin1String("-0") ? QStringLiteral("0") : text;
}

} // namespace lumocal
