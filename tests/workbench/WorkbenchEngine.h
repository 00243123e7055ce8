#pragma once
#include "K720CommUnit.h"
#include "K722Capabilities.h"
#include "LumoAbgleich.h"

namespace lumocal::test {

inline constexpr uint32_t kAllLeds = capRBLeds | capORLeds | capGreenLeds;

// A cross-calibration engine whose light-program results a test may set.
class TWorkbenchEngine : public TLumoCalibThread {
public:
    TK722FktTestArray& Programs() { return FktTestResultsOfRun(); }
    TK722FktTestColor& Program(size_t i, TColorList color) {
        return Programs().at(i).color[static_cast<size_t>(color)];
    }
};

// A suspended engine whose (unconnected) stimulator reports this capability word.
inline TEngineOwner<TWorkbenchEngine> SuspendedEngine(uint32_t configuration) {
    auto engine = CreateEngine<TWorkbenchEngine>(true);
    engine->GetK720Comm()->SetConfiguration(configuration);
    return engine;
}

} // namespace lumocal::test
