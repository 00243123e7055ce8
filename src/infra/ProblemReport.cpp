/*
 * Reports a problem both as an error line in the log and on standard error, flushed at once.
 */
#include "ProblemReport.h"

#include "Log.h"

#include <cstdio>

namespace lumocal {

void ReportProblem(const QString& text)
{
    LogError(text);
    std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
    std::fflush(stderr);
}

} // namespace lumocal
