#pragma once
#include "K720Typedefs.h"

namespace lumocal {

// A value a meter actually read: a positive finite number. Not a number, the meters'
// failure values -1 and -2, and 0 or below are failed readings.
bool IsGoodReading(double value);

// The program's latest pass took both meters' readings (ssAdjusted or ssTested).
bool ProgramMeasured(const TK722FktTestColor& record);

// The program's factor test measured it within the deviation limit: the result row's
// check box, and over a colour's programs the colour's verdict.
bool ProgramPassed(const TK722FktTestColor& record);

// The colour's factor from a factor calculation: the mean of the factors of its
// background programs in ssAdjusted. A program whose reading failed (factor not a
// positive number) is left out, so it cannot pull the mean towards 0; 0 when no
// program has a factor.
double MeanAdjustedFactor(const TK722FktTestArray& programs, TColorList color);

// The colour's verdict from a factor test: every background program that was to be
// measured for the colour passed (ProgramPassed). True for a colour without any.
bool FactorTestPassed(const TK722FktTestArray& programs, TColorList color);

} // namespace lumocal
