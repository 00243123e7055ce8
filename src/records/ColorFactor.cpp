/*
 * Derives per-colour results from the light-program array: the mean factor of adjusted background
 * programs and the factor-test verdict. Both walk every program and take the colour's record
 * through RecordOf, which indexes the colour array by the colour's ordinal.
 */
#include "ColorFactor.h"

#include <cmath>

namespace lumocal {

namespace {

const TK722FktTestColor& RecordOf(const TK722FktTest& program, TColorList color)
{
    return program.color[static_cast<size_t>(color)];
}

} // namespace

bool IsGoodReading(double value) { return std::isfinite(value) && value > 0; }

bool ProgramMeasured(const TK722FktTestColor& record)
{
    // state is an atomic field another thread may write, so it is read once into a local for both
    // comparisons.
    const TStepState state = record.state;
    return state == ssAdjusted || state == ssTested;
}

bool ProgramPassed(const TK722FktTestColor& record)
{
    return record.state == ssTested && record.rec.tolerableDev;
}

double MeanAdjustedFactor(const TK722FktTestArray& programs, TColorList color)
{
    double sum = 0;
    int count = 0;
    for (const TK722FktTest& program : programs) {
        const TK722FktTestColor& record = RecordOf(program, color);
        // Only background programs in ssAdjusted count; readings 0.9, -1 and 1.1 give (0.9 + 1.1)
        // / 2 = 1.0.
        if (program.testtype != ftTLBG || record.state != ssAdjusted)
            continue;
        if (!IsGoodReading(record.value))
            continue;
        sum += record.value;
        ++count;
    }
    return count == 0 ? 0.0 : sum / count;
}

bool FactorTestPassed(const TK722FktTestArray& programs, TColorList color)
{
    for (const TK722FktTest& program : programs) {
        const TK722FktTestColor& record = RecordOf(program, color);
        // Records that are disabled for the colour, or in ssInvalid or ssDisabled, are skipped
        // whatever their result.
        const bool toMeasure = program.testtype == ftTLBG && record.isEnabled && record.state > ssDisabled;
        if (toMeasure && !ProgramPassed(record))
            return false;
    }
    return true;
}

} // namespace lumocal
