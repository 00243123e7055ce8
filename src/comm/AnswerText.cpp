/*
 * Trims instrument answers at both ends and checks command texts for control characters.
 */
#include "AnswerText.h"

#include <algorithm>

namespace lumocal {

namespace {

bool IsBlankOrControl(char16_t c) { return c <= u' ' || c == 0x7F; }

} // namespace

QString TrimAnswer(const QByteArray& text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    // Each byte is read as unsigned char, so a high Latin-1 byte such as 0xE9 is kept and not seen
    // as negative.
    while (begin < end && IsBlankOrControl(static_cast<unsigned char>(text[begin])))
        ++begin;
    while (end > begin && IsBlankOrControl(static_cast<unsigned char>(text[end - 1])))
        --end;
    return QString::fromLatin1(text.mid(begin, end - begin));
}

bool HasControlCharacter(const QString& text)
{
    // Unlike TrimAnswer, a space (0x20) is allowed here; only codes below 0x20 and DEL count.
    return std::any_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7F; });
}

} // namespace lumocal
