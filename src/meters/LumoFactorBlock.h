#pragma once
#include <QString>

#include "LightmeterTypedefs.h"

namespace lumocal {

// The largest factor the block holds (its 16 bits scaled by 10000).
inline constexpr double kMaxBlockFactor = 6.5535;

// Whether the block holds the factor: a number from 0.0001 to 6.5535 after rounding to
// the block's steps (a factor that rounds to 0 would read every value as 0).
bool BlockHoldsFactor(double factor);

// Empty when the block can hold every factor; otherwise the operator's message about
// the first that it cannot (not a number, 0 or below, above 6.5535).
QString UnstorableFactor(const TFactorArray& factors);

// The bridge keeps its description up to the first zero byte, so a zero byte before the
// block's last non-zero byte would lose every factor after it. A factor whose low byte
// is that zero moves to its neighbour +0.0001 (logged); one whose high byte is (below
// 0.0256, not the last colour) has no such neighbour: false with the message.
bool AvoidZeroBytes(TLumoFactorData& block, QString* refusal);

} // namespace lumocal
