#pragma once
#include <cstdint>

#include <QChar>
#include <QString>

#include "LightmeterTypedefs.h"

namespace lumocal {

// Conversions between a colour, its letter ("W", "G", "O", "K", "B", "R"), its
// code (the ordinal, 0 to 5) and its display name ("White", "Green (525 nm)", ...).

QString ColorList2Color(TColorList color);
uint8_t ColorList2Byte(TColorList color);
// An empty text for a code that is no colour.
QString Byte2Color(uint8_t code);
// clW, with an error line, for a code that is no colour.
TColorList Byte2ColorList(uint8_t code);
// 0 for any character that is no colour letter, as for "W".
uint8_t Color2Byte(QChar letter);
// clW, with the error line "No Color "<text>"", for a text that names no colour.
TColorList Color2ColorList(const QString& letter);
// "?" for a character that is no colour letter.
QString Color2Name(QChar letter);
// An empty text for a text that is no colour letter.
QString Color2Name(const QString& letter);

} // namespace lumocal
