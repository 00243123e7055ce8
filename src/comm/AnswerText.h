#pragma once
#include <QByteArray>
#include <QString>

namespace lumocal {

// An instrument's answer line without leading and trailing blanks and control
// characters (every byte up to 0x20, and DEL): a stray XON or NUL from a bridge
// must not hide a terminator or a number.
QString TrimAnswer(const QByteArray& text);

// A command text with a control character inside is never sent: a line end in
// it would put a second command on the wire.
bool HasControlCharacter(const QString& text);

} // namespace lumocal
