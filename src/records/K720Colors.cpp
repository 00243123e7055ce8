/*
 * Maps colours between their letter, their code and their display name. Codes are the TColorList
 * ordinals, letters come from ColorLetter, and a letter is looked up by scanning every code for a
 * match. Each function has its own result for input that is no colour: clW with an error line,
 * code 0, an empty text or "?".
 */
#include "K720Colors.h"

#include <array>
#include <optional>

#include "Log.h"

namespace lumocal {

namespace {

// Looked up by the colour's ordinal in Color2Name, so the order follows TColorList.
const std::array<QString, kColorCount> kColorNames = {
    "White", "Green (525 nm)", "Amber (590 nm)", "Royal Blue (455 nm)", "Blue (470 nm)", "Red (625 nm)",
};

bool IsColorCode(int code) { return code >= 0 && code < kColorCount; }

// A linear search with exact, case-sensitive QString comparison, so a lower-case letter or a
// longer text finds nothing.
std::optional<TColorList> ColorOfLetter(const QString& letter)
{
    for (int code = 0; code < kColorCount; ++code)
        if (ColorLetter(static_cast<TColorList>(code)) == letter)
            return static_cast<TColorList>(code);
    return std::nullopt;
}

} // namespace

QString ColorList2Color(TColorList color) { return ColorLetter(color); }

uint8_t ColorList2Byte(TColorList color) { return static_cast<uint8_t>(color); }

QString Byte2Color(uint8_t code)
{
    return IsColorCode(code) ? ColorLetter(static_cast<TColorList>(code)) : QString();
}

TColorList Byte2ColorList(uint8_t code)
{
    if (IsColorCode(code))
        return static_cast<TColorList>(code);
    LogErrorFmt("No Color code %d", code);
    return clW;
}

// A non-letter gives clW's code without an error line, unlike Color2ColorList.
uint8_t Color2Byte(QChar letter) { return static_cast<uint8_t>(ColorOfLetter(QString(letter)).value_or(clW)); }

TColorList Color2ColorList(const QString& letter)
{
    if (const auto color = ColorOfLetter(letter))
        return *color;
    LogErrorFmt("No Color \"%s\"", qPrintable(letter));
    return clW;
}

QString Color2Name(QChar letter)
{
    const auto color = ColorOfLetter(QString(letter));
    return color ? kColorNames[*color] : QStringLiteral("?");
}

QString Color2Name(const QString& letter)
{
    const auto color = ColorOfLetter(letter);
    return color ? kColorNames[*color] : QString();
}

} // namespace lumocal
