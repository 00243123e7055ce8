/*
 * Builds the function-test tables for the stimulator variants and turns a table into the
 * per-colour entries that a run fills. Fixed row arrays feed a TTableBuilder, which writes rows in
 * call order into a fixed-size table. The six variant tables are built once on first use and are
 * chosen by device version and configuration bits. An entry takes its row's type, names, luminance
 * and group, and enables a colour only when the row lists it and the stimulator has it. The list
 * of entries ends at the first unnamed row.
 */
#include "FktTestTables.h"

#include <span>

#include <QStringList>

#include "K720CommUnit.h"
#include "K722Capabilities.h"
#include "Log.h"

namespace lumocal {

namespace {

const char* const kAllColors = "W,B,R,G,O,K";
const char* const kNoWhite = "B,R,G,O,K";
const char* const kK721Colors = "W, B, R";
const char* const kK721Viking = "W,R,B";

// The flash rows of the default and 2CDS tables.
struct TLgRow {
    const char* Name;
    const char* Short;
    double Lum;
    double Lum2CDS;
    const char* ColorsK722;
    const char* ColorsK721;
    int32_t GroupK721;
};

const TLgRow kLgRows[] = {
    {"+ 0,5 lg", "TLF_p05", 9.5, 6.3, "W", "W", 3},
    {"Standard", "TLF_Standard", 3.0, 2.0, "W,B,R,G,O", kK721Colors, 3},
    {"- 0,5 lg", "TLF_m05", 0.95, 0.63, kAllColors, kK721Colors, 3},
    {"- 1,0 lg", "TLF_m10", 0.3, 0.2, kAllColors, kK721Colors, 3},
    {"- 1,5 lg", "TLF_m15", 0.095, 0.063, kAllColors, kK721Colors, 3},
    {"- 2,0 lg", "TLF_m20", 0.03, 0.02, kAllColors, kK721Colors, 3},
    {"- 2,5 lg", "TLF_m25", 0.0095, 0.0063, kAllColors, kK721Colors, 3},
    {"- 3,0 lg", "TLF_m30", 0.003, 0.002, kAllColors, kK721Colors, 3},
    {"- 3,5 lg", "TLF_m35", 0.00095, 0.00063, kAllColors, kK721Colors, 2},
    {"- 4,0 lg", "TLF_m40", 0.0003, 0.0002, kAllColors, kK721Colors, 1},
    {"- 4,5 lg", "TLF_m45", 0.000095, 0.000063, kNoWhite, "B, R", 0},
    {"- 5,0 lg", "TLF_m50", 0.00003, 0.00002, "K", "", -1},
};

struct TOnOffRow {
    double Lum;
    double LumVikingK721;
    const char* ColorsK722;
    const char* ColorsK721;
    const char* ColorsK721Viking;
};

// The Viking K721 table takes LumVikingK721 and ColorsK721Viking; every other table takes the
// first luminance.
const TOnOffRow kOnOffRows[] = {
    {32, 31, kAllColors, kK721Colors, kK721Viking},   {43, 42, "W,B,R,G,O", kK721Colors, kK721Viking},
    {64, 63, "W,B,R,G,O", kK721Colors, kK721Viking},  {100, 100, "W", "W", "W"},
    {133, 133, "W", "W", "W"},
};

struct TBackgroundRow {
    double Lum;
    const char* Colors;
    int32_t Group;
    int Number; // of its short name "TLBG_n"
};

const TBackgroundRow kBackgroundK722[] = {
    {10, kNoWhite, 0, 1},   {15, kNoWhite, 0, 2}, {20, kNoWhite, 0, 3}, {25, kAllColors, 0, 4},
    {50, kNoWhite, 0, 5},   {100, "W", 0, 6},     {450, "W", 0, 7},
};

// Two rows share the number 4, so both become TLBG_4 on K721: one for white and one for B and R,
// each in its own group.
const TBackgroundRow kBackgroundK721[] = {
    {10, "B, R", 0, 1}, {15, "B, R", 1, 2}, {20, "B, R", 2, 3}, {25, "W", 0, 4},
    {25, "B, R", 3, 4}, {50, "B, R", 4, 5}, {100, "W", 1, 6},   {450, "W", 2, 7},
};

// The Viking flash rows: six names, each at three attenuations.
const char* const kVikingNames[] = {"1,50 log", "1,25 log", "1,00 log", "0,75 log", "0,50 log", "0,25 log"};
// Rows are the attenuations, unattenuated, ~ND1 and ~ND2, matching kVikingSuffix; columns follow
// kVikingNames.
const double kVikingLum[3][6] = {
    {10.02, 6.36, 3.93, 2.11, 1.22, 0.81},
    {0.747, 0.488, 0.302, 0.166, 0.101, 0.071},
    {0.084, 0.054, 0.034, 0.019, 0.011, 0.008},
};
const char* const kVikingSuffix[3] = {"", " (~ND1)", " (~ND2)"};
const char* const kVikingFirstColorsK722[6] = {"W", "W", "W,G,O", "W,B,R,G,O", "W,B,R,G,O", kAllColors};
const char* const kVikingFirstColorsK721[6] = {"W", "W", "W", kK721Viking, kK721Viking, kK721Viking};
const double kVikingBackgroundLum[8] = {3.43, 6.86, 17.15, 34.3, 51.45, 68.6, 85.75, 102.9};

const QString kOnOffName = QStringLiteral("ON/OFF");
const QString kBackgroundName = QStringLiteral("Backgroundlight");

class TTableBuilder {
public:
    void Add(TFktTestType type, const QString& name, const QString& shortName, double lum,
             const char* colors, int32_t group)
    {
        // Rows fill the table in call order; the slots after them keep their value-initialised
        // state with an empty name, which ends the list in FktTestResultsFor.
        FTable[static_cast<size_t>(FNext++)] = {type, name, shortName, lum, QString::fromLatin1(colors), group};
    }
    TFktTestTable Table() const { return FTable; }

private:
    TFktTestTable FTable{};
    int FNext = 0;
};

QString Numbered(const char* prefix, int number) { return QString::fromLatin1(prefix) + QString::number(number); }

// Default and 2CDS tables. withShort: whether rows carry their short names.
TFktTestTable StandardTable(bool k721, bool twoCds, bool withShort)
{
    TTableBuilder table;
    // Which tables have short names is chosen in FktTestTable: the K721 default table is built
    // without them.
    const auto shortName = [withShort](const QString& text) { return withShort ? text : QString(); };
    for (const auto& row : kLgRows)
        table.Add(ftTLF, row.Name, shortName(row.Short), twoCds ? row.Lum2CDS : row.Lum,
                  k721 ? row.ColorsK721 : row.ColorsK722, k721 ? row.GroupK721 : 0);
    // On/off rows are named TOnOff_1 onward in order; on K721 the group is the row's index, 0 to
    // 4.
    int32_t group = 0;
    for (const auto& row : kOnOffRows) {
        table.Add(ftTOnOff, kOnOffName, shortName(Numbered("TOnOff_", group + 1)), row.Lum,
                  k721 ? row.ColorsK721 : row.ColorsK722, k721 ? group : 0);
        ++group;
    }
    // K721 uses eight background rows with their own groups, K722 seven rows, all in group 0.
    for (const auto& row : k721 ? std::span<const TBackgroundRow>(kBackgroundK721) : std::span<const TBackgroundRow>(kBackgroundK722))
        table.Add(ftTLBG, kBackgroundName, shortName(Numbered("TLBG_", row.Number)), row.Lum, row.Colors, row.Group);
    return table.Table();
}

// The cross-calibration table: the K722 default flash and on/off rows without colours,
// then the background rows that the calibration measures.
TFktTestTable LumoTable()
{
    struct TLumoBackground {
        double Lum;
        const char* Colors;
    };
    static const TLumoBackground backgrounds[] = {
        {10, kNoWhite}, {15, kNoWhite}, {20, kNoWhite}, {25, kAllColors}, {50, kNoWhite}, {100, "W"}, {450, "W"},
    };
    TTableBuilder table;
    for (const auto& row : kLgRows)
        table.Add(ftTLF, row.Name, {}, row.Lum, "", -1);
    for (const auto& row : kOnOffRows)
        table.Add(ftTOnOff, kOnOffName, {}, row.Lum, "", -1);
    for (const auto& row : backgrounds)
        table.Add(ftTLBG, kBackgroundName, {}, row.Lum, row.Colors, -1);
    return table.Table();
}

TFktTestTable VikingTable(bool k721)
{
    TTableBuilder table;
    for (int attenuation = 0; attenuation < 3; ++attenuation)
        for (int i = 0; i < 6; ++i) {
            // Attenuated rows list every colour; only unattenuated rows take the per-name lists.
            // On K721 the group counts down from 2 unattenuated to 0 at ~ND2.
            const char* colors = attenuation > 0 ? (k721 ? kK721Viking : kAllColors)
                                                 : (k721 ? kVikingFirstColorsK721[i] : kVikingFirstColorsK722[i]);
            table.Add(ftTLF, QString::fromLatin1(kVikingNames[i]) + kVikingSuffix[attenuation], {},
                      kVikingLum[attenuation][i], colors, k721 ? 2 - attenuation : 0);
        }
    int32_t group = 0;
    for (const auto& row : kOnOffRows) {
        table.Add(ftTOnOff, kOnOffName, {}, k721 ? row.LumVikingK721 : row.Lum,
                  k721 ? row.ColorsK721Viking : row.ColorsK722, k721 ? group : 0);
        ++group;
    }
    group = 0;
    for (const double lum : kVikingBackgroundLum) {
        // On K722 the rows from index 5 on list W,B,R,G,O instead of all six; on K721 the group is
        // the row's index, 0 to 7.
        table.Add(ftTLBG, kBackgroundName, {}, lum, k721 ? kK721Viking : (group < 5 ? kAllColors : "W,B,R,G,O"),
                  k721 ? group : 0);
        ++group;
    }
    return table.Table();
}

TFktTestVariant VariantOf(uint32_t configuration)
{
    // Viking wins when both the Viking and the 2CDS bits are set.
    if (configuration & capViking)
        return TFktTestVariant::Viking;
    return (configuration & cap2CDS) ? TFktTestVariant::TwoCDS : TFktTestVariant::Default;
}

bool ListsColor(const QString& colors, TColorList color)
{
    const QString letter = ColorLetter(color);
    // Items are trimmed, so "W, B, R" and "W,B,R" match alike; an empty list matches no colour.
    for (const QString& item : colors.split(QLatin1Char(',')))
        if (item.trimmed() == letter)
            return true;
    return false;
}

} // namespace

bool StimulatorHasColour(uint32_t configuration, TColorList color)
{
    switch (color) {
    case clW:
        return true;
    case clG:
        return configuration & capGreenLeds;
    case clO:
    case clK:
        return configuration & capORLeds;
    case clB:
    case clR:
        return configuration & capRBLeds;
    }
    // Reached only for a value outside the listed colours.
    return false;
}

TK722FktTest FktTestEntry(const TFktTest& row, uint32_t configuration)
{
    TK722FktTest entry;
    entry.testtype = row.testtype;
    entry.name = row.name;
    entry.short_ = row.short_;
    entry.luminance = static_cast<double>(row.lum);
    // With cap30CD set, the 25 background row is measured at 30; the table itself keeps 25.
    if (row.testtype == ftTLBG && row.lum == 25 && (configuration & cap30CD))
        entry.luminance = 30;
    entry.group = row.group;
    for (int c = 0; c < kColorCount; ++c) {
        const auto color = static_cast<TColorList>(c);
        auto& record = entry.color[static_cast<size_t>(c)];
        record.Reset(color);
        record.isEnabled = ListsColor(row.colors, color) && StimulatorHasColour(configuration, color);
        // Every colour's record is reset; ssEnabled marks the colours to be measured, ssDisabled
        // the rest.
        record.state = record.isEnabled ? ssEnabled : ssDisabled;
    }
    return entry;
}

const TFktTestTable& FktTestTable(bool k721, TFktTestVariant variant)
{
    static const std::array<TFktTestTable, 6> tables = {
        StandardTable(false, false, true), StandardTable(false, true, true), VikingTable(false),
        StandardTable(true, false, false), StandardTable(true, true, true),  VikingTable(true),
    };
    // The array holds the default, 2CDS and Viking tables for K722 at 0 to 2 and for K721 at 3 to
    // 5; the variant's value is added to the device's base.
    return tables[static_cast<size_t>(k721 ? 3 : 0) + static_cast<size_t>(variant)];
}

const TFktTestTable& LumoFktTestTable()
{
    static const TFktTestTable table = LumoTable();
    return table;
}

TK722FktTestArray FktTestResultsFor(int verNum, uint32_t configuration)
{
    TK722FktTestArray results;
    // Any version other than 721 gets the K722 tables.
    for (const TFktTest& row : FktTestTable(verNum == 721, VariantOf(configuration))) {
        if (row.name.isEmpty())
            break;
        results.push_back(FktTestEntry(row, configuration));
    }
    return results;
}

TK722FktTestArray BuildFktTestResults(TK720Comm& comm)
{
    // On a K721 the memory groups are read first; a failed read is only logged, and the list is
    // still built.
    if (comm.VerNum() == 721 && !comm.GetFromK721EEPROM())
        LogWarning(QStringLiteral("K721 memory groups not read"));
    return FktTestResultsFor(comm.VerNum(), comm.Configuration());
}

} // namespace lumocal
