#include "ColorFactor.h"

#include <cmath>

namespace lumocal {

namespace {

const TK722FktTestColor& RecordOf(const TK722FktTest& program, TColorList color)
{
    return program.color[static_cast<size_t>(color)];
}

} // namespace

double MeanAdjustedFactor(const TK722FktTestArray& programs, TColorList color)
{
    double sum = 0;
    int count = 0;
    for (const TK722FktTest& program : programs) {
        const TK722FktTestColor& record = RecordOf(program, color);
        if (program.testtype != ftTLBG || record.state != ssAdjusted)
            continue;
        if (!std::isfinite(record.value) || record.value <= 0)
            continue;
        sum += record.value;
        ++count;
    }
    return count == 0 ? 0.0 : sum / count;
}

bool FactorTestPassed(const TK722FktTestArray& programs, TColorList color)
{
    bool passed = true;
    for (const TK722FktTest& program : programs) {
        const TK722FktTestColor& record = RecordOf(program, color);
        if (program.testtype == ftTLBG && record.state == ssTested)
            passed = passed && record.isFullfilled;
    }
    return passed;
}

} // namespace lumocal
