#pragma once
#include <QString>

namespace lumocal {

// A reading as the station shows it ("0.#####E-##"): one digit, a point and up to
// five more digits without trailing zeros, then "E" and an exponent of at least two
// digits with a minus only when negative: 1.5E-07, 2E00, -3.25E12.
// 0 is "0E00"; not-a-number and the infinities are "NAN", "INF" and "-INF".
QString FormatLightValue(double v);

} // namespace lumocal

namespace lumocal {

// The luminance meter's reading as the station shows it ("0.#####"): up to five
// decimals without trailing zeros, always a point: 123.4, 0.00012, -2; "NAN", "INF", "-INF".
QString FormatLumoValue(double v);

} // namespace lumocal
