// The stimulator's command templates and its capability word.
#include "K720CommUnit.h"
#include "Log.h"

namespace lumocal {

namespace {

QString ReplacePlaceholder(QString text, const QString& placeholder, const QString& value)
{
    // An empty placeholder would insert the value between every two characters.
    if (placeholder.isEmpty())
        return text;
    return text.replace(placeholder, value, Qt::CaseInsensitive);
}

} // namespace

QString TK720Comm::BuildCmd(const QString& cmd, const QString& op1, const QString& np1)
{
    return ReplacePlaceholder(cmd, op1, np1);
}

QString TK720Comm::BuildCmd(const QString& cmd, const QString& op1, const QString& np1, const QString& op2,
                            const QString& np2)
{
    return ReplacePlaceholder(ReplacePlaceholder(cmd, op1, np1), op2, np2);
}

uint32_t TK720Comm::GetConfiguration()
{
    const bool read = Active() && SendAndWait(QStringLiteral("K"), 4);
    FVar.Configuration = read ? static_cast<uint32_t>(ResultInteger()) : 0u;
    return Configuration();
}

QString TK720Comm::GetCaps() { return SendAndWait(QStringLiteral("K"), 3) ? ResultString() : QString(); }

void TK720Comm::SetConfiguration(uint32_t word)
{
    FVar.Configuration = word;
    if (!AutoSendValue())
        return;
    const QString decimal = QString::number(word);
    LogSource(DEB_VIDEO, QStringLiteral("Try to set Configuration to ") + decimal);
    if (!SendAndWait(QStringLiteral("K=") + decimal, 1))
        LogDebug(QStringLiteral("Error writing Config"));
}

uint32_t TK720Comm::ChangeConfiguration(int cap)
{
    const uint32_t word = Configuration();
    if (FVerNum == 722 && cap != 0) {
        // Bit operations rather than adding cap: the same for one bit, and a mask of
        // several bits of which only some are set cannot borrow into other bits.
        const uint32_t mask = cap < 0 ? 0u - static_cast<uint32_t>(cap) : static_cast<uint32_t>(cap);
        const bool anySet = (word & mask) != 0;
        if (cap < 0 && anySet)
            SetConfiguration(word & ~mask);
        else if (cap > 0 && !anySet)
            SetConfiguration(word | mask);
    } else if (FVerNum == 721 && cap > 0) {
        SetConfiguration(static_cast<uint32_t>(cap));
    }
    return Configuration();
}

} // namespace lumocal
