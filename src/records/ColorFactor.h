#pragma once
#include "K720Typedefs.h"

namespace lumocal {

// The colour's factor from a factor calculation: the mean of the factors of its
// background programs in ssAdjusted. A program whose reading failed (factor not a
// positive number) is left out, so it cannot pull the mean towards 0; 0 when no
// program has a factor.
double MeanAdjustedFactor(const TK722FktTestArray& programs, TColorList color);

// The colour's verdict from a factor test: every background program in ssTested
// took its reference reading.
bool FactorTestPassed(const TK722FktTestArray& programs, TColorList color);

} // namespace lumocal
