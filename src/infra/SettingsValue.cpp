/*
 * Converts settings values between text and bool, int or double, and removes characters that XML
 * 1.0 cannot hold. A real is rounded to six significant digits by to_chars, and its decimal
 * exponent decides between fixed and scientific layout. Parsing trims blanks first: booleans fall
 * back to the real parser, integers take a sign and then decimal or "$"/"0x" hexadecimal, and
 * reals go through the C locale with a comma read as the point. WithoutNonXmlChars walks the
 * UTF-16 code units and keeps surrogate pairs whole.
 */
#include "SettingsValue.h"

#include <QLocale>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>

namespace lumocal {

namespace {

constexpr int kSignificantDigits = 6;
// Fixed form while at most two zeros pad the digits on either side of the point.
constexpr int kLowestFixedExponent = -2;
// Example: 12345600 has exponent 7 and prints as "12345600", while 123456789 has exponent 8 and
// prints as "1.23457E8"; 0.0123 (exponent -2) prints as ".0123", while 0.005 (exponent -3) prints
// as "5E-3".
constexpr int kHighestFixedExponent = kSignificantDigits + 1;

struct DecimalDigits {
    QString digits; // significant digits without trailing zeros, first one non-zero
    int exponent;   // power of ten of the first digit
};

DecimalDigits RoundToSignificant(double magnitude)
{
    // to_chars rounds the exact binary value, ties to even.
    char buffer[32];
    // A precision of five after the point gives six significant digits. Example: 123456789 becomes
    // "1.23457e+08", so digits "123457" and exponent 8.
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, magnitude,
                                   std::chars_format::scientific, kSignificantDigits - 1)
                         .ptr;
    const std::string text(buffer, end); // d.ddddde[+-]xx
    const auto ePos = text.find('e');
    // Joins the first digit with the digits after the point. 1.5 gives "150000", which the loop
    // trims to "15" while always keeping one digit.
    QString digits = QString::fromLatin1(text.substr(0, 1) + text.substr(2, ePos - 2));
    while (digits.size() > 1 && digits.endsWith(QLatin1Char('0')))
        digits.chop(1);
    return {digits, std::stoi(text.substr(ePos + 1))};
}

QString FixedForm(const DecimalDigits& d)
{
    const int count = int(d.digits.size());
    // Example: digits "123" with exponent -2 give ".0123", one zero for each skipped place.
    if (d.exponent < 0)
        return QLatin1Char('.') + QString(-d.exponent - 1, QLatin1Char('0')) + d.digits;
    // Example: digits "15" with exponent 3 give "1500"; with exponent 0 the last branch gives
    // "1.5".
    if (d.exponent >= count - 1)
        return d.digits + QString(d.exponent - count + 1, QLatin1Char('0'));
    return d.digits.left(d.exponent + 1) + QLatin1Char('.') + d.digits.mid(d.exponent + 1);
}

QString ScientificForm(const DecimalDigits& d)
{
    QString mantissa = d.digits.left(1);
    if (d.digits.size() > 1)
        mantissa += QLatin1Char('.') + d.digits.mid(1);
    // QString::number gives no "+" and no padding, so 5e-3 becomes "5E-3".
    return mantissa + QLatin1Char('E') + QString::number(d.exponent);
}

bool AllDigits(const QString& text, int base)
{
    for (const QChar c : text) {
        const char ch = c.toLatin1();
        const bool ok = base == 16 ? std::isxdigit(static_cast<unsigned char>(ch)) != 0
                                   : (ch >= '0' && ch <= '9');
        // Anything above ASCII is refused, so other digit characters never reach toUInt or
        // toLongLong. Empty text is refused too, so a bare "-" or "$" does not parse.
        if (c.unicode() > 0x7f || !ok)
            return false;
    }
    return !text.isEmpty();
}

// A character of the XML 1.0 Char production, for code units outside surrogate pairs.
bool IsXmlChar(char16_t unit)
{
    if (unit < 0x20)
        return unit == u'\t' || unit == u'\n' || unit == u'\r';
    return !QChar::isSurrogate(unit) && unit != 0xFFFE && unit != 0xFFFF;
}

// Length of the XML character at i: 1, 2 for a surrogate pair, 0 when XML cannot hold it.
qsizetype XmlCharLength(const QString& text, qsizetype i)
{
    const char16_t unit = text[i].unicode();
    // A high surrogate followed by a low one is one character; a lone surrogate of either kind
    // falls through to IsXmlChar and gives 0.
    if (QChar::isHighSurrogate(unit) && i + 1 < text.size() &&
        QChar::isLowSurrogate(text[i + 1].unicode()))
        return 2;
    return IsXmlChar(unit) ? 1 : 0;
}

} // namespace

QString FormatSettingsReal(double value)
{
    // Non-finite values are handled before RoundToSignificant, which expects a finite, non-zero
    // magnitude.
    if (std::isnan(value))
        return QStringLiteral("NAN");
    if (std::isinf(value))
        return value < 0 ? QStringLiteral("-INF") : QStringLiteral("INF");
    if (value == 0)
        return QStringLiteral("0");
    const DecimalDigits d = RoundToSignificant(std::fabs(value));
    // Example: 1234567.8 rounds to digits "123457" with exponent 6 and prints as "1234570".
    const bool fixed = d.exponent >= kLowestFixedExponent && d.exponent <= kHighestFixedExponent;
    const QString body = fixed ? FixedForm(d) : ScientificForm(d);
    // The sign is added after the layout; -0.0 compares equal to 0, so it prints as "0".
    return value < 0 ? QLatin1Char('-') + body : body;
}

QString FormatSettingsBool(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

QString FormatSettingsInteger(int value)
{
    return QString::number(value);
}

std::optional<bool> ParseSettingsBool(const QString& text)
{
    const QString t = text.trimmed();
    if (t.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
        return true;
    if (t.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0)
        return false;
    // Example: "2.5" gives true and "0" gives false; a NaN result gives nothing rather than true.
    const std::optional<double> number = ParseSettingsReal(t);
    if (!number || std::isnan(*number))
        return std::nullopt;
    return *number != 0;
}

std::optional<int> ParseSettingsInteger(const QString& text)
{
    QString t = text.trimmed();
    // The sign comes before the prefix: "-$10" is -16, and "$-10" fails AllDigits.
    const bool negative = t.startsWith(QLatin1Char('-'));
    if (negative || t.startsWith(QLatin1Char('+')))
        t.remove(0, 1);
    int base = 10;
    if (t.startsWith(QLatin1Char('$'))) {
        base = 16;
        t.remove(0, 1);
    } else if (t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) {
        base = 16;
        t.remove(0, 2);
    }
    if (!AllDigits(t, base))
        return std::nullopt;
    bool ok = false;
    qint64 magnitude = 0;
    if (base == 16)
        magnitude = qint32(t.toUInt(&ok, 16)); // a bit pattern, as written by hex editors
    else
        magnitude = t.toLongLong(&ok, 10);
    const qint64 value = negative ? -magnitude : magnitude;
    if (!ok || value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max())
        return std::nullopt;
    return int(value);
}

std::optional<double> ParseSettingsReal(const QString& text)
{
    QString t = text.trimmed();
    // Example: "1,5" reads as 1.5, but "1,000.5" becomes "1.000.5" and is refused.
    t.replace(QLatin1Char(','), QLatin1Char('.'));
    bool ok = false;
    const double value = QLocale::c().toDouble(t, &ok);
    if (!ok)
        return std::nullopt;
    return value;
}

QString WithoutNonXmlChars(const QString& text, qsizetype& dropped)
{
    dropped = 0;
    QString kept;
    for (qsizetype i = 0; i < text.size();) {
        const qsizetype length = XmlCharLength(text, i);
        if (length == 0)
            ++dropped;
        else
            kept += QStringView(text).mid(i, length);
        // Moves at least one unit, so a dropped unit is skipped instead of being looked at again.
        i += std::max<qsizetype>(length, 1);
    }
    // When nothing was dropped, the input itself is returned. Example: "a", U+0001, "b" gives "ab"
    // with dropped 1.
    return dropped == 0 ? text : kept;
}

} // namespace lumocal
