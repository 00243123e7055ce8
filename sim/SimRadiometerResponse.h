#pragma once
#include <array>

#include "SimClock.h"
#include "SimLight.h"

namespace lumocal::sim {

// The detector current (A) the bench light makes, before noise and ambient subtraction:
// luminance times the colour's responsivity plus the dark current. After a change of light
// the current settles exponentially from the previous light's value. Only the last change
// is known, so before it the previous light counts as steady.
class TRadiometerResponse {
public:
    TRadiometerResponse(const std::array<double, 6>& responsivity, double darkCurrent,
                        int settlingMs);

    double Steady(const TLightState& light) const;
    double At(const TSimLight::THistory& light, TSimClock::time_point t) const;
    // Over [from, to]: the integral of At (A·s) and its largest value.
    double Integral(const TSimLight::THistory& light, TSimClock::time_point from,
                    TSimClock::time_point to) const;
    double Peak(const TSimLight::THistory& light, TSimClock::time_point from,
                TSimClock::time_point to) const;

private:
    // The part of the step from the previous light still left after `since` seconds.
    double Remaining(double since) const;

    std::array<double, 6> FResponsivity;
    double FDarkCurrent;
    double FSettlingSeconds;
};

} // namespace lumocal::sim
