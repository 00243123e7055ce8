#include "Lightmeter.h"

#include <cmath>
#include <cstring>

#include "Log.h"

namespace lumocal {

namespace {

constexpr double kFactorScale = 10000.0;
constexpr char kBlockSignature[] = "JXC";
constexpr int kSignatureSize = 3;
// Beyond this a scaled factor no longer fits a 64-bit integer.
constexpr double kMaxScaledFactor = 9.0e18;

bool IsColor(TColorList color) {
    return static_cast<unsigned>(color) < static_cast<unsigned>(kColorCount);
}

int FactorOffset(int colorIndex) {
    return kSignatureSize + 2 * colorIndex;
}

uint16_t ScaledFactor(double factor) {
    // nearbyint rounds half to even under the default rounding mode.
    const double scaled = std::nearbyint(factor * kFactorScale);
    if (!std::isfinite(scaled) || std::fabs(scaled) > kMaxScaledFactor) {
        LogWarningFmt("Colour factor %g cannot be stored, stored as 0", factor);
        return 0;
    }
    // The block keeps the low 16 bits only (7.0 comes back as 0.4464).
    return static_cast<uint16_t>(static_cast<int64_t>(scaled));
}

} // namespace

TLightmeter::TLightmeter(int AInterval) : FInterval(AInterval) {
    for (auto& factor : FFactors)
        factor.store(1.0);
}

// Only MakeLightmeter starts the thread, and its deleter has joined it by now.
TLightmeter::~TLightmeter() = default;

TColorNotifyEvent TLightmeter::GetOnFactorChange() {
    std::lock_guard lock(FEventMutex);
    return FOnFactorChange;
}

void TLightmeter::SetOnFactorChange(TColorNotifyEvent event) {
    std::lock_guard lock(FEventMutex);
    FOnFactorChange = std::move(event);
}

double TLightmeter::getColorFactor(TColorList color) {
    if (!IsColor(color)) {
        LogWarningFmt("No colour factor for colour %d", static_cast<int>(color));
        return std::nan("");
    }
    return FFactors[color].load();
}

void TLightmeter::SetBreak(bool on) {
    FBreak.store(on, std::memory_order_release);
}

void TLightmeter::setColorFactor(TColorList color, double AValue) {
    if (!IsColor(color)) {
        LogWarningFmt("No colour factor for colour %d", static_cast<int>(color));
        return;
    }
    FFactors[color].store(AValue);
    // Called outside the lock so that the handler may use this meter freely.
    if (const TColorNotifyEvent handler = GetOnFactorChange())
        handler(this, color);
}

void TLightmeter::FactorsToBlock(TLumoFactorData& block) {
    block.fill(0);
    for (int i = 0; i < kColorCount; ++i) {
        const uint16_t scaled = ScaledFactor(FFactors[i].load());
        block[FactorOffset(i)] = static_cast<uint8_t>(scaled & 0xFF);
        block[FactorOffset(i) + 1] = static_cast<uint8_t>(scaled >> 8);
    }
    std::memcpy(block.data(), kBlockSignature, kSignatureSize);
}

void TLightmeter::FactorsFromBlock(const TLumoFactorData& block) {
    if (std::memcmp(block.data(), kBlockSignature, kSignatureSize) != 0) {
        LogWarning(QStringLiteral("Colour factor block without signature, factors unchanged"));
        return;
    }
    for (int i = 0; i < kColorCount; ++i) {
        const int scaled = block[FactorOffset(i)] | (block[FactorOffset(i) + 1] << 8);
        setColorFactor(static_cast<TColorList>(i), scaled / kFactorScale);
    }
}

} // namespace lumocal
