#include "DecimalFormat.h"

namespace lumocal {

QString FormatDecimal9(double value) { return FormatDecimal(value, 9); }

QString FormatDecimal(double value, int decimals)
{
    QString text = QString::number(value, 'f', decimals);
    if (!text.contains(QLatin1Char('.')))
        return text; // not a number or infinite
    while (text.endsWith(QLatin1Char('0')))
        text.chop(1);
    if (text.endsWith(QLatin1Char('.')))
        text.chop(1);
    return text == QLatin1String("-0") ? QStringLiteral("0") : text;
}

} // namespace lumocal
