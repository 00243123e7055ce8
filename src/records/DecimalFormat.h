#pragma once
#include <QString>

namespace lumocal {

// A number as the station shows luminances and factors ("0.#########"): at least one
// integer digit, a point and up to nine decimals only where they are not zero:
// 3, 0.95, 0.000095, -1.5. Always a point, whatever the locale.
QString FormatDecimal9(double value);
// The same with up to decimals decimals ("0.####" is 4).
QString FormatDecimal(double value, int decimals);
// The shortest general form with up to precision significant digits, as the console
// shows factors and readings ("%.4g", or 15 digits): fixed from 1E-5 up to precision
// integer digits, else scientific with an unpadded exponent: 0.5, 1400, 1.235E4, 1E-6.
// Not-a-number and the infinities are "NAN", "INF" and "-INF".
QString FormatGeneral(double value, int precision);

} // namespace lumocal
