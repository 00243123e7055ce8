/*
 * Checks colour factors against the factor block, where each factor is a 16-bit count of 0.0001
 * steps, two bytes low first from byte 3. BlockHoldsFactor and UnstorableFactor test the range.
 * AvoidZeroBytes edits a built block so that no zero byte comes before its last non-zero byte.
 */
#include "LumoFactorBlock.h"

#include <cmath>

#include "Log.h"

namespace lumocal {

namespace {

constexpr size_t kFirstFactorByte = 3;
constexpr double kScale = 10000.0;

size_t LastNonZeroByte(const TLumoFactorData& block)
{
    // Stays 0 when every byte is zero.
    size_t last = 0;
    for (size_t i = 0; i < block.size(); ++i)
        if (block[i] != 0)
            last = i;
    return last;
}

QString FactorText(double factor)
{
    return QString::number(factor, 'f', 4);
}

} // namespace

bool BlockHoldsFactor(double factor)
{
    if (!std::isfinite(factor))
        return false;
    // For example, 0.00004 rounds to 0 steps and is refused, while 6.55354 rounds to 65535 and is
    // held.
    const double steps = std::nearbyint(factor * kScale);
    return steps >= 1 && steps <= kMaxBlockFactor * kScale;
}

QString UnstorableFactor(const TFactorArray& factors)
{
    for (int c = 0; c < kColorCount; ++c) {
        const double f = factors[static_cast<size_t>(c)];
        if (!BlockHoldsFactor(f))
            return QStringLiteral("Factor %1 of colour %2 cannot be stored in the meter (0.0001 to 6.5535)")
                .arg(QString::number(f), ColorLetter(static_cast<TColorList>(c)));
    }
    return {};
}

bool AvoidZeroBytes(TLumoFactorData& block, QString* refusal)
{
    for (int c = 0; c < kColorCount; ++c) {
        const size_t low = kFirstFactorByte + 2 * static_cast<size_t>(c);
        const QString letter = ColorLetter(static_cast<TColorList>(c));
        // A zero high byte means fewer than 256 steps (below 0.0256), and no single-step nudge
        // fixes it. It is refused only when a non-zero byte follows, so the last colour passes.
        if (block[low + 1] == 0 && low + 1 < LastNonZeroByte(block)) {
            *refusal = QStringLiteral("Factor %1 of colour %2 cannot be stored in the meter before other "
                                      "factors (at least 0.0256)")
                           .arg(FactorText((block[low] | (block[low + 1] << 8)) / kScale), letter);
            return false;
        }
        // Setting the zero low byte to 1 adds one step: 0x0100 (0.0256) is stored as 0x0101
        // (0.0257).
        if (block[low] == 0 && low < LastNonZeroByte(block)) {
            const int scaled = block[low] | (block[low + 1] << 8);
            block[low] = 1;
            LogWarning(QStringLiteral("Factor %1 of colour %2 stored as %3: its encoding had a zero byte")
                           .arg(FactorText(scaled / kScale), letter, FactorText((scaled + 1) / kScale)));
        }
    }
    return true;
}

} // namespace lumocal
