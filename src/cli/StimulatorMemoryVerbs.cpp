// lumocal-cli verbs for the stimulator's memory.
#include "K720CommUnit.h"
#include "LightmeterTypedefs.h"
#include "StimulatorVerbs.h"

namespace lumocal::cli {

namespace {

const QString kReadUsage = QStringLiteral("stimulator eeprom read POS");
const QString kWriteUsage = QStringLiteral("stimulator eeprom write POS VALUE");

// Parses base 10 only, so text such as "0x10" fails; toInt leaves value at 0 on failure.
bool ToInt(const QString& text, int* value)
{
    bool ok = false;
    *value = text.toInt(&ok, 10);
    return ok;
}

int EepromRead(TCliContext& context)
{
    int pos = 0;
    // Exactly one word is required, and it must parse as an integer position.
    if (context.Words.size() != 1 || !ToInt(context.Words[0], &pos))
        return Usage(context, kReadUsage);
    return WithStimulator(context, [&](TK720Comm& comm) {
        if (!comm.GetFromEEPROM(pos))
            return Fail(context, QStringLiteral("could not read the word at %1").arg(pos));
        // GetFromEEPROM fills the comm's EEPROM copy; the word is then taken from its Value array
        // at pos.
        context.Out << comm.EEPROM().Value[static_cast<size_t>(pos)] << '\n';
        return int(kExitOk);
    });
}

int EepromWrite(TCliContext& context)
{
    int pos = 0;
    int value = 0;
    if (context.Words.size() != 2 || !ToInt(context.Words[0], &pos) || !ToInt(context.Words[1], &value))
        return Usage(context, kWriteUsage);
    // A memory word holds 16 bits; the stimulator would keep only part of a larger value.
    if (value < 0 || value > 0xFFFF)
        return Usage(context, kWriteUsage + QStringLiteral(" (VALUE 0 to 65535)"));
    return WithStimulator(context, [&](TK720Comm& comm) {
        // SetAtEEPROM takes the value first and the position second.
        if (!comm.SetAtEEPROM(value, pos))
            return Fail(context, QStringLiteral("the stimulator did not take %1 at %2").arg(value).arg(pos));
        return int(kExitOk);
    });
}

// LEDB holds kValuesPerColor values for each colour, one colour after another, so colour c uses
// the entries from c*kValuesPerColor up to the next colour's first entry.
QString GroupLine(const TK721EEPROM& groups, int color)
{
    QStringList values;
    for (int i = 0; i < TK721EEPROM::kValuesPerColor; ++i)
        values << QString::number(groups.LEDB[static_cast<size_t>(color * TK721EEPROM::kValuesPerColor + i)]);
    return ColorLetter(static_cast<TColorList>(color)) + QStringLiteral(": ") + values.join(QLatin1Char(','));
}

int K721Groups(TCliContext& context)
{
    if (!context.Words.isEmpty())
        return Usage(context, QStringLiteral("stimulator k721-groups"));
    return WithStimulator(context, [&](TK720Comm& comm) {
        // The groups are fetched once, and then one line is printed for each colour from 0 to
        // kColorCount-1.
        if (!comm.GetFromK721EEPROM())
            return Fail(context, QStringLiteral("the stimulator did not report its groups"));
        for (int color = 0; color < kColorCount; ++color)
            context.Out << GroupLine(comm.K721EEPROM(), color) << '\n';
        return int(kExitOk);
    });
}

} // namespace

// The eeprom verbs are three words deep, and k721-groups is two.
QList<TVerbEntry> StimulatorMemoryVerbs()
{
    const QString stimulator = QStringLiteral("stimulator");
    const QString eeprom = QStringLiteral("eeprom");
    return {
        {{stimulator, eeprom, QStringLiteral("read")}, kReadUsage, EepromRead},
        {{stimulator, eeprom, QStringLiteral("write")}, kWriteUsage, EepromWrite},
        {{stimulator, QStringLiteral("k721-groups")}, QStringLiteral("stimulator k721-groups"), K721Groups},
    };
}

} // namespace lumocal::cli
