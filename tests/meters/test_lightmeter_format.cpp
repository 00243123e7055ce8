/*
 * Checks FormatLightValue, which prints up to six significant digits with trailing zeros dropped,
 * then 'E' and an exponent of at least two digits. Also checks the colour letters and the name
 * lists against their enumeration order.
 */
#include <limits>

#include <QLocale>

#include <gtest/gtest.h>

#include "LightValueFormat.h"
#include "LightmeterTypedefs.h"
#include "QtPrint.h"

namespace lumocal {
namespace {

struct TFormatCase {
    double Value;
    const char* Text;
};

TEST(LightValueFormat, FollowsThePattern) {
    constexpr double kInf = std::numeric_limits<double>::infinity();
    // 9.999996 rounds at six digits to ten and becomes 1E01, while 9.999994 stays below ten.
    // Negative zero prints without a sign.
    const TFormatCase cases[] = {
        {1.5e-7, "1.5E-07"},
        {2.0, "2E00"},
        {10.0, "1E01"},
        {123456.0, "1.23456E05"},
        {1.234567, "1.23457E00"},
        {9.999996, "1E01"},
        {9.999994, "9.99999E00"},
        {-3.25e12, "-3.25E12"},
        {0.0, "0E00"},
        {-0.0, "0E00"},
        {1e-300, "1E-300"},
        {2.5e150, "2.5E150"},
        {std::numeric_limits<double>::quiet_NaN(), "NAN"},
        {kInf, "INF"},
        {-kInf, "-INF"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatLightValue(c.Value), QString::fromLatin1(c.Text)) << c.Text;
}

TEST(LightValueFormat, IgnoresTheLocaleDecimalSeparator) {
    // German uses a comma as its decimal separator, and the result must still show a point. The
    // old default is restored so that later tests run under the original locale.
    const QLocale previous;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(FormatLightValue(1.5e-7), QStringLiteral("1.5E-07"));
    QLocale::setDefault(previous);
}

TEST(LightmeterTypedefs, NamesFollowEnumerationOrder) {
    EXPECT_EQ(ColorLetter(clW) + ColorLetter(clG) + ColorLetter(clO) + ColorLetter(clK) +
                  ColorLetter(clB) + ColorLetter(clR),
              QStringLiteral("WGOKBR"));
    EXPECT_EQ(DataDisplayNames().at(ddTransmission), QStringLiteral("Transmission"));
    EXPECT_EQ(DataDisplayNames().size(), 5);
    EXPECT_EQ(FeedbackResistorNames().at(frOne), QStringLiteral("#1 (lowest)"));
    EXPECT_EQ(FeedbackResistorNames().at(frFour), QStringLiteral("#4 (highest)"));
}

} // namespace
} // namespace lumocal
