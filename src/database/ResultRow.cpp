/*
 * Describes the result table's parameters in statement order and fills one row of them from a
 * finished run. ResultRowParams builds the list once. InsertLines, the name index and every
 * TResultRow follow its order, so values and placeholders line up by position. A row starts with
 * typed empty values; SetRowResults then sets by name the identity texts, each finished or failed
 * process's per-colour step results, and the chip data. A name outside the list throws
 * TDbParamError, which aborts the row.
 */
#include "ResultRow.h"

#include <cmath>

#include <QHash>

#include "ColorFactor.h"
#include "DecimalFormat.h"
#include "Log.h"

namespace lumocal {

namespace {

struct TColourColumns {
    TColorList Color;
    int Steps;
};
// White has three steps, the others five; this is the statement's colour order.
constexpr TColourColumns kColourColumns[] = {{clW, 3}, {clB, 5}, {clR, 5}, {clO, 5}, {clK, 5}, {clG, 5}};

QString StepName(const QString& prefix, const QString& letter, const QString& infix, int k)
{
    return prefix + letter + infix + QString::number(k);
}

// Example for a three-step colour with letter x: S_x_1..3, then F_x_R_, F_x_M_, F_x_M_F_ and
// F_x_F_ each 1..3, then F_x_F, then C_x_1..3, 19 parameters in all; a five-step colour gives 31.
void AddColourParams(std::vector<TDbParam>& params, const TColourColumns& columns)
{
    const QString x = ColorLetter(columns.Color);
    const auto steps = [&](const QString& prefix, const QString& infix, TDbParamType type) {
        for (int k = 1; k <= columns.Steps; ++k)
            params.push_back({StepName(prefix, x, infix, k), type});
    };
    steps(QStringLiteral("S_"), QStringLiteral("_"), TDbParamType::Text);
    for (const char* infix : {"_R_", "_M_", "_M_F_", "_F_"})
        steps(QStringLiteral("F_"), QLatin1String(infix), TDbParamType::Double);
    params.push_back({QStringLiteral("F_") + x + QStringLiteral("_F"), TDbParamType::Double});
    steps(QStringLiteral("C_"), QStringLiteral("_"), TDbParamType::Text);
}

std::vector<TDbParam> BuildParams()
{
    // Total: 2 ids, 3 texts, 19 for white, 5 times 31 for the others and S_FTDI, 180 parameters.
    std::vector<TDbParam> params{{QStringLiteral("PID"), TDbParamType::UInt16},
                                 {QStringLiteral("HID"), TDbParamType::UInt16}};
    for (const char* name : {"S_Serial", "S_Ident", "S_Teststation"})
        params.push_back({QLatin1String(name), TDbParamType::Text});
    for (const auto& columns : kColourColumns)
        AddColourParams(params, columns);
    params.push_back({QStringLiteral("S_FTDI"), TDbParamType::Text});
    return params;
}

const QHash<QString, size_t>& ParamIndex()
{
    // Built once from the same list, so the index of a name is always its position in every row's
    // values.
    static const QHash<QString, size_t> index = [] {
        QHash<QString, size_t> map;
        const auto& params = ResultRowParams();
        for (size_t i = 0; i < params.size(); ++i)
            map.insert(params[i].Name, i);
        return map;
    }();
    return index;
}

QVariant EmptyValue(TDbParamType type)
{
    switch (type) {
    // A typed null value, so the parameter is bound as NULL of the column's kind.
    case TDbParamType::UInt16: return QVariant(QMetaType::fromType<int>());
    case TDbParamType::Double: return QVariant(QMetaType::fromType<double>());
    case TDbParamType::Text: break;
    }
    return QVariant(QMetaType::fromType<QString>());
}

// Whether a function-test entry gives a step of the colour's results.
bool Counts(const TK722FktTest& entry, TColorList c)
{
    const TK722FktTestColor& colour = entry.color[c];
    const TStepState state = colour.state;
    // Only background-light entries count, and only for an enabled colour that was adjusted,
    // tested or found out of tolerance.
    return entry.testtype == ftTLBG && colour.isEnabled && (state == ssAdjusted || state == ssTested || state == ssNotTol);
}

void SetStep(TResultRow& row, const TK722FktTest& entry, TColorList c, int k, bool entree)
{
    const QString x = ColorLetter(c);
    const TCallbackRec& adj = entry.color[c].adj;
    const TCallbackRec& rec = entry.color[c].rec;
    // The incoming inspection takes the test record (rec), the calibration its adjust record
    // (adj).
    const TCallbackRec& source = entree ? rec : adj;
    row.Set(StepName(QStringLiteral("S_"), x, QStringLiteral("_"), k), FormatDecimal9(entry.luminance));
    row.Set(StepName(QStringLiteral("F_"), x, QStringLiteral("_R_"), k), source.Candela1);
    row.Set(StepName(QStringLiteral("F_"), x, QStringLiteral("_M_"), k), source.Candela2);
    // This column always comes from rec: Candela3 on incoming inspection, Candela2 otherwise.
    row.Set(StepName(QStringLiteral("F_"), x, QStringLiteral("_M_F_"), k), entree ? rec.Candela3 : rec.Candela2);
    row.Set(StepName(QStringLiteral("F_"), x, QStringLiteral("_F_"), k), source.Tolerance3);
    const QString mark = ProgramPassed(entry.color[c]) ? QStringLiteral("☒") : QStringLiteral("☐");
    row.Set(StepName(QStringLiteral("C_"), x, QStringLiteral("_"), k), mark);
}

void SetColourResults(TResultRow& row, const TSaveInput& input, TColorList c)
{
    // k numbers the counting entries in table order; a colour with more of them than its Steps
    // reaches an undeclared name, and Set throws.
    int k = 1;
    for (const TK722FktTest& entry : input.FktTests)
        if (Counts(entry, c))
            SetStep(row, entry, c, k++, input.Entree);
    // The colour's factor is set even when no entry counted.
    row.Set(QStringLiteral("F_") + ColorLetter(c) + QStringLiteral("_F"), input.Meter.Factors[c]);
}

bool Contributes(const TProcess& process, bool entree)
{
    const TProcessState state = process.status;
    // Incoming inspection reads the test processes and calibration the adjust processes; only
    // finished or failed ones contribute.
    return process.procType == (entree ? ptTLProg : ptLProg) && (state == csFinished || state == csFailed);
}

} // namespace

const std::vector<TDbParam>& ResultRowParams()
{
    static const std::vector<TDbParam> params = BuildParams();
    return params;
}

QStringList InsertLines()
{
    const auto& params = ResultRowParams();
    QStringList lines{QStringLiteral("INSERT INTO db_fb26_96_1 (")};
    for (size_t i = 0; i < params.size(); ++i)
        lines << params[i].Name + (i + 1 < params.size() ? QStringLiteral(",") : QStringLiteral(") Values ("));
    for (size_t i = 0; i < params.size(); ++i)
        lines << QLatin1Char(':') + params[i].Name + (i + 1 < params.size() ? QStringLiteral(",") : QStringLiteral(")"));
    return lines;
}

TResultRow::TResultRow()
{
    // One value per parameter, so Values() always matches the parameter list in size and order.
    for (const TDbParam& param : ResultRowParams())
        FValues.push_back(EmptyValue(param.Type));
}

size_t TResultRow::IndexOf(const QString& name) const
{
    const auto found = ParamIndex().constFind(name);
    if (found == ParamIndex().constEnd())
        throw TDbParamError(QStringLiteral("Parameter %1 not found").arg(name).toStdString());
    return *found;
}

void TResultRow::Set(const QString& name, const QVariant& value)
{
    const size_t index = IndexOf(name);
    // Only a value that holds a double is checked; NaN or an infinity becomes a typed NULL.
    if (value.typeId() == QMetaType::Double && !std::isfinite(value.toDouble())) {
        LogWarning(QStringLiteral("%1 is not a finite number (%2); it is saved empty")
                       .arg(name, QString::number(value.toDouble())));
        FValues[index] = EmptyValue(TDbParamType::Double);
        return;
    }
    FValues[index] = value;
}

const QVariant& TResultRow::Value(const QString& name) const
{
    // An unknown name throws here as well, before any indexing.
    return FValues[IndexOf(name)];
}

void SetRowResults(TResultRow& row, const TSaveInput& input)
{
    // A missing serial is written as an empty text, not as NULL.
    row.Set(QStringLiteral("S_Serial"), input.Serial ? input.Serial->Text : QString());
    // With the IL1700 under calibration, the luminance meter's ident and factor data are written
    // as empty texts.
    row.Set(QStringLiteral("S_Ident"), input.Meter.IL1700 ? QString() : input.Meter.Ident);
    row.Set(QStringLiteral("S_Teststation"), input.TestStation);
    // Processes are taken in list order; a later process of the same colour sets its steps again
    // from 1 and overwrites the earlier ones.
    for (const TProcess& process : input.Processes)
        if (Contributes(process, input.Entree))
            SetColourResults(row, input, process.color);
    row.Set(QStringLiteral("S_FTDI"), input.Meter.IL1700 ? QString() : input.Meter.FactorHex);
}

} // namespace lumocal
