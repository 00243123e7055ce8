// The radiometer's light response against a plain numerical integration of itself.
#include <cmath>

#include <gtest/gtest.h>

#include "SimRadiometerResponse.h"

using namespace lumocal::sim;
using namespace std::chrono_literals;

namespace {

// One responsivity per colour; green, used below, is the second entry, 2.4e-8.
constexpr std::array<double, 6> kResponsivity = {2e-8, 2.4e-8, 1.8e-8, 1.2e-8, 1.5e-8, 2.8e-8};
constexpr double kDark = 1e-11;
// An hour after the clock's epoch, so intervals starting two seconds before the change stay after
// the epoch.
const TSimClock::time_point kChange = TSimClock::time_point{} + 1h;

// The history lists the newest state first, stamped with kChange, then the state before it.
TSimLight::THistory Step(TLightState before, TLightState now) {
    now.ChangedAt = kChange;
    return {now, before};
}

double Trapezoid(const TRadiometerResponse& response, const TSimLight::THistory& light,
                 TSimClock::time_point from, TSimClock::time_point to) {
    constexpr int kSteps = 20000;
    // A zero-length interval such as {1s, 1s} gives steps of no width and a zero integral.
    const TSimClock::duration step = (to - from) / kSteps;
    double sum = 0;
    for (int i = 0; i < kSteps; ++i) {
        const TSimClock::time_point t = from + i * step;
        sum += (response.At(light, t) + response.At(light, t + step)) / 2;
    }
    return sum * std::chrono::duration<double>(step).count();
}

TEST(SimRadiometerResponseTest, SettlesExponentiallyFromThePreviousLight) {
    // With 300 the reading moves from dark towards lit and is the fraction 1 − e^−1 of the way
    // there 300 ms after the change; with 0 it jumps at once.
    const TRadiometerResponse response(kResponsivity, kDark, 300);
    const TSimLight::THistory rise = Step({}, {.On = true, .Colour = 'G', .Luminance = 50});
    const double dark = kDark;
    // 50 × 2.4e-8 + 1e-11 = 1.201e-6.
    const double lit = 50 * 2.4e-8 + kDark;
    EXPECT_DOUBLE_EQ(response.At(rise, kChange - 1s), dark);
    EXPECT_NEAR(response.At(rise, kChange), dark, 1e-18);
    EXPECT_NEAR(response.At(rise, kChange + 300ms), lit + (dark - lit) * std::exp(-1.0), 1e-15);
    EXPECT_NEAR(response.At(rise, kChange + 10s), lit, 1e-15);

    const TRadiometerResponse instant(kResponsivity, kDark, 0);
    EXPECT_DOUBLE_EQ(instant.At(rise, kChange), lit);
}

TEST(SimRadiometerResponseTest, IntegralAndPeakMatchTheResponseOverTime) {
    const TRadiometerResponse response(kResponsivity, kDark, 300);
    const TSimLight::THistory steps[] = {
        Step({}, {.On = true, .Colour = 'G', .Luminance = 50}),
        Step({.On = true, .Colour = 'W', .Luminance = 450},
             {.On = true, .Colour = 'R', .Luminance = 10}),
    };
    const struct {
        TSimClock::duration From, To;
    } intervals[] = {{-2s, -1s}, {-500ms, 700ms}, {0ms, 250ms}, {100ms, 2s}, {1s, 1s}};
    for (const TSimLight::THistory& light : steps) {
        for (const auto& interval : intervals) {
            const TSimClock::time_point from = kChange + interval.From;
            const TSimClock::time_point to = kChange + interval.To;
            const double expected = Trapezoid(response, light, from, to);
            // Relative tolerance of 1e-6, with a tiny floor so the zero-length interval's zero
            // integral passes.
            EXPECT_NEAR(response.Integral(light, from, to), expected, 1e-6 * (expected + 1e-12));

            double peak = response.At(light, from);
            for (int i = 1; i <= 1000; ++i)
                peak = std::max(peak, response.At(light, from + i * (to - from) / 1000));
            // The sampled points miss the instant just before the step, where the falling case is
            // brightest, so the previous light's steady level counts whenever the interval spans
            // the change.
            if (from < kChange && kChange <= to)
                peak = std::max(peak, response.Steady(light.Before));
            EXPECT_DOUBLE_EQ(response.Peak(light, from, to), peak);
        }
    }
}

} // namespace
