// The stimulator's memory: K722 words and K721 background program groups.
#include "K720CommUnit.h"
#include "Log.h"

namespace lumocal {

namespace {

constexpr int kBackgroundProgram = 1;
constexpr int kProgramsPerColor = 10;
const QString kColorLetters = QStringLiteral("WGOKBR");

bool InMemoryRange(int pos)
{
    if (pos >= 0 && pos < kEEPROMWords)
        return true;
    LogDebug(QStringLiteral("Index out of Range"));
    return false;
}

QString FourDigits(int pos) { return QString::asprintf("%.4d", pos); }

uint16_t Low16(long long value) { return static_cast<uint16_t>(static_cast<unsigned long long>(value) & 0xFFFFu); }

// Colour index of a letter; anything else counts as white.
int ColorIndex(const QString& letter)
{
    const qsizetype index = letter.size() == 1 ? kColorLetters.indexOf(letter) : -1;
    return index < 0 ? 0 : static_cast<int>(index);
}

} // namespace

// Only background programs have a known place; -1 makes the word operations refuse others.
int TK720Comm::GetAddrEEPROM(int _Type, uint8_t Color, uint8_t Step)
{
    return _Type == kBackgroundProgram ? Color * kProgramsPerColor + Step : -1;
}

bool TK720Comm::GetFromEEPROM(int Posi, bool /*notNull*/)
{
    if (!InMemoryRange(Posi))
        return false;
    const QString cmd = QStringLiteral("N=V,O,") + FourDigits(Posi);
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (!SendAndWait(cmd, 4))
            continue;
        // "OK" alone or "12x" is an answer without a word: a failed read, not a value.
        if (ResultIsInteger()) {
            FVar.EEPROM.Value[static_cast<size_t>(Posi)] = Low16(ResultInteger());
            return true;
        }
        LogSourceError(DEB_VCOM, QStringLiteral("K720 memory word %1 not a number: \"%2\"").arg(Posi).arg(ResultString()));
    }
    return false;
}

bool TK720Comm::SetAtEEPROM(int value, int pos)
{
    if (!InMemoryRange(pos))
        return false;
    FVar.EEPROM.Value[static_cast<size_t>(pos)] = Low16(value);
    LogSource(DEB_VIDEO, QStringLiteral("Try to set EEPROM Value at Pos %1").arg(pos));
    const QString cmd = BuildCmd(QStringLiteral("N=V,I,{pos},{value}"), QStringLiteral("{pos}"), FourDigits(pos),
                                 QStringLiteral("{value}"), QString::number(value));
    if (SendAndWait(cmd, 1))
        return true;
    LogDebug(QStringLiteral("Error writing EEPROM"));
    return false;
}

bool TK720Comm::GetFromK721EEPROM()
{
    if (!SendAndWait(QStringLiteral("N?"), 5))
        return false;
    for (const QString& line : ResultStrings())
        StoreK721Line(line);
    return true;
}

// "B,{color},v0,v1,...": up to eight background values of one colour; a value that is
// not a decimal integer leaves its word as it was.
void TK720Comm::StoreK721Line(const QString& line)
{
    const QStringList fields = line.split(QLatin1Char(','));
    if (fields.size() < 2 || fields[0].trimmed() != QLatin1String("B"))
        return;
    const int color = ColorIndex(fields[1].trimmed());
    const qsizetype values = fields.size() - 2;
    if (values > TK721EEPROM::kValuesPerColor)
        LogDebug(QStringLiteral("K721 line with %1 values for one colour, those after the eighth ignored: %2")
                     .arg(values)
                     .arg(line));
    for (int i = 0; i < TK721EEPROM::kValuesPerColor && i < values; ++i) {
        bool isInteger = false;
        const long long value = fields[i + 2].trimmed().toLongLong(&isInteger, 10);
        if (isInteger)
            FK721EEPROM.LEDB[static_cast<size_t>(color * TK721EEPROM::kValuesPerColor + i)] = Low16(value);
    }
}

} // namespace lumocal
