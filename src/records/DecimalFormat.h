#pragma once
#include <QString>

namespace lumocal {

// A number as the station shows luminances and factors ("0.#########"): at least one
// integer digit, a point and up to nine decimals only where they are not zero:
// 3, 0.95, 0.000095, -1.5. Always a point, whatever the locale.
QString FormatDecimal9(double value);
// The same with up to decimals decimals ("0.####" is 4).
QString FormatDecimal(double value, int decimals);

} // namespace lumocal
