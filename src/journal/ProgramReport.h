#pragma once
#include <optional>

#include <QStringList>

#include "K720Typedefs.h"

namespace lumocal {

// One measured program as the run reports it: what lumocal-cli prints per program
// and what the run journal keeps.
struct TProgramReport {
    int32_t Process = 0;
    TColorList Color = clW;
    int32_t Step = 0;
    double Want = 0;
    double Reference = 0;
    double Raw = 0;
    double Corrected = 0;
    double Factor = 0;
    double Deviation = 0;
    TStepState State = ssInvalid;
    int64_t TimeMs = 0;
};

// The program's final state when p's latest report is the one after the program's
// tries (it carries the time since the pass began; the reports before carry 0).
std::optional<TStepState> ProgramResultState(const TK722FktTestArray& programs, const TProcess& p);

// The report of p's latest program, in the state it ended with.
TProgramReport ProgramReportOf(const TProcess& p, TStepState state);

// Process, colour letter, step, wanted, reference, raw, corrected, factor, deviation,
// state name, time: the columns of a program line.
QStringList ProgramFields(const TProgramReport& report);

} // namespace lumocal
