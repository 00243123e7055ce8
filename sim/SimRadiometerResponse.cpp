/*
 * Models the detector current from a two-state light history, the light before and after its last
 * change. Steady gives the settled current for one light state. At moves from the previous steady
 * value toward the new one by exponential decay with time constant FSettlingSeconds. Integral and
 * Peak give closed forms over a time span, which the readings use for averaged values, integration
 * and peak tracking.
 */
#include "SimRadiometerResponse.h"

#include <algorithm>
#include <cmath>

#include "SimStimulatorMemory.h"

namespace lumocal::sim {

namespace {

double Seconds(TSimClock::duration d) {
    return std::chrono::duration<double>(d).count();
}

} // namespace

// A negative settling time is treated as 0, so the current steps at once.
TRadiometerResponse::TRadiometerResponse(const std::array<double, 6>& responsivity,
                                         double darkCurrent, int settlingMs)
    : FResponsivity(responsivity), FDarkCurrent(darkCurrent),
      FSettlingSeconds(std::max(settlingMs, 0) / 1000.0) {}

double TRadiometerResponse::Steady(const TLightState& light) const {
    const int colour = ColourIndex(QByteArray(1, light.Colour));
    // A light that is off, or a colour ColourIndex does not know, gives only the dark current.
    if (!light.On || colour < 0)
        return FDarkCurrent;
    // For example, 100 cd/m² on colour index 0 with 2.0E-8 A per cd/m² gives 2.0E-6 A plus the
    // dark current.
    return light.Luminance * FResponsivity[static_cast<size_t>(colour)] + FDarkCurrent;
}

double TRadiometerResponse::Remaining(double since) const {
    // With no settling the step counts as finished at once, so nothing remains.
    return FSettlingSeconds > 0 ? std::exp(-since / FSettlingSeconds) : 0.0;
}

double TRadiometerResponse::At(const TSimLight::THistory& light, TSimClock::time_point t) const {
    const double before = Steady(light.Before);
    // Before the change the previous light counts as fully settled.
    if (t < light.Now.ChangedAt)
        return before;
    const double now = Steady(light.Now);
    return now + (before - now) * Remaining(Seconds(t - light.Now.ChangedAt));
}

double TRadiometerResponse::Integral(const TSimLight::THistory& light, TSimClock::time_point from,
                                     TSimClock::time_point to) const {
    if (to <= from)
        return 0.0;
    const TSimClock::time_point change = light.Now.ChangedAt;
    const double before = Steady(light.Before);
    double sum = 0.0;
    // The part of the span before the change is flat at the previous steady value.
    if (from < change)
        sum += before * Seconds(std::min(to, change) - from);
    if (to > change) {
        const double now = Steady(light.Now);
        const double start = Seconds(std::max(from, change) - change);
        const double end = Seconds(to - change);
        // The integral of exp(-s/τ) from start to end is τ × (exp(-start/τ) - exp(-end/τ)); with τ
        // = 0 this term vanishes.
        sum += now * (end - start) +
               (before - now) * FSettlingSeconds * (Remaining(start) - Remaining(end));
    }
    return sum;
}

double TRadiometerResponse::Peak(const TSimLight::THistory& light, TSimClock::time_point from,
                                 TSimClock::time_point to) const {
    // Settling is monotonic, so the largest value sits at an end or just after the change.
    double peak = std::max(At(light, from), At(light, to));
    const TSimClock::time_point change = light.Now.ChangedAt;
    // Right after the change the current still equals the previous steady value, so that value
    // counts when the change falls in the span.
    if (from < change && change <= to)
        peak = std::max(peak, Steady(light.Before));
    return peak;
}

} // namespace lumocal::sim
