/*
 * Turns a process's latest callback record into a program report, and a report into the text
 * columns of one program line. ProgramResultState decides whether the latest record is a final
 * one, ProgramReportOf copies its fields together with that state, and ProgramFields formats the
 * report, with decimals going through FormatDecimal9.
 */
#include "ProgramReport.h"

#include "DecimalFormat.h"
#include "LightmeterTypedefs.h"

namespace lumocal {

std::optional<TStepState> ProgramResultState(const TK722FktTestArray& programs, const TProcess& p)
{
    // A zero time1 or a step outside programs gives no result, so programs is never indexed out of
    // range.
    if (p.data.time1 == 0 || p.data.step < 0 || static_cast<size_t>(p.data.step) >= programs.size())
        return std::nullopt;
    const TStepState state = programs[static_cast<size_t>(p.data.step)].color[static_cast<size_t>(p.color)].state;
    // Only these five states end a program; any other state stored for the step's colour gives
    // nothing, so the caller does not report it yet.
    switch (state) {
    case ssAdjusted:
    case ssTested:
    case ssNotTol:
    case ssFailed:
    case ssInterrupted:
        return state;
    default:
        return std::nullopt;
    }
}

TProgramReport ProgramReportOf(const TProcess& p, TStepState state)
{
    const TCallbackRec& r = p.data;
    return {p.ID,         p.color,      r.step,       r.CandelaWant, r.Candela1, r.Candela2,
            r.Candela3,   r.Tolerance3, r.Deviation1, state,         static_cast<int64_t>(r.time2)};
}

QStringList ProgramFields(const TProgramReport& report)
{
    return {QString::number(report.Process), ColorLetter(report.Color), QString::number(report.Step),
            FormatDecimal9(report.Want),      FormatDecimal9(report.Reference), FormatDecimal9(report.Raw),
            FormatDecimal9(report.Corrected), FormatDecimal9(report.Factor),    FormatDecimal9(report.Deviation),
            StepStateNames.at(report.State),  QString::number(report.TimeMs)};
}

} // namespace lumocal
