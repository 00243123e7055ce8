/*
 * Turns colours and the two enumerations into text: a colour's letter by its TColorList index, and
 * the operator-facing names of measurement types and feedback resistors in enumeration order.
 */
#include "LightmeterTypedefs.h"

namespace lumocal {

QString ColorLetter(TColorList color) {
    static const char* const kLetters[kColorCount] = {"W", "G", "O", "K", "B", "R"};
    const int index = static_cast<int>(color);
    // A colour outside the table, such as a cast 6 or -1, gives an empty string instead of reading
    // past kLetters.
    if (index < 0 || index >= kColorCount)
        return QString();
    return QString::fromLatin1(kLetters[index]);
}

QStringList DataDisplayNames() {
    return {QStringLiteral("Default"), QStringLiteral("Current"), QStringLiteral("LightLevel"),
            QStringLiteral("Transmission"), QStringLiteral("Integrate")};
}

QStringList FeedbackResistorNames() {
    return {QStringLiteral("Auto"), QStringLiteral("#1 (lowest)"), QStringLiteral("#2"),
            QStringLiteral("#3"), QStringLiteral("#4 (highest)")};
}

} // namespace lumocal
