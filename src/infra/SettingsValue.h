#pragma once
#include <QString>

#include <optional>

namespace lumocal {

// Text forms of the values in the settings file.

// Six significant digits, half-to-even, no leading zero before the point; scientific form
// ("1.23457E8", "5E-3") when the fixed form would need more than two padding zeros either side.
QString FormatSettingsReal(double value);
QString FormatSettingsBool(bool value);
QString FormatSettingsInteger(int value);

// Each gives nothing for text that does not convert; surrounding blanks are ignored.
// "true"/"false" in any case, or a number (0 is false).
std::optional<bool> ParseSettingsBool(const QString& text);
// Decimal, or hexadecimal after "$" or "0x" (a 32-bit pattern: "$FFFFFFFF" is -1).
std::optional<int> ParseSettingsInteger(const QString& text);
// A comma is read as the decimal point.
std::optional<double> ParseSettingsReal(const QString& text);

// The text without the characters that XML 1.0 cannot hold (control characters other than tab,
// LF and CR; lone surrogates; U+FFFE and U+FFFF); dropped counts them.
QString WithoutNonXmlChars(const QString& text, qsizetype& dropped);

} // namespace lumocal
