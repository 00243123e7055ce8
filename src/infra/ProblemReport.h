#pragma once
#include <QString>

namespace lumocal {

// A problem the operator must see even when no log collector listens: one error line in the
// log and the same text on standard error.
void ReportProblem(const QString& text);

} // namespace lumocal
