#pragma once
#include <atomic>
#include <cmath>
#include <functional>
#include <limits>

#include "LightmeterFixture.h"
#include "SimLight.h"

namespace lumocal::test {

// A meter under calibration that reads the simulated bench's light through its own
// sensitivity per colour: reading = luminance x sensitivity, times the colour factor
// when corrected. A shaper may change each raw reading (faults, drift).
class TBenchMeter : public TTestMeter {
public:
    // reading n (from 0) and the clean value -> the delivered value
    using TShaper = std::function<double(int n, double clean)>;

    TBenchMeter(const sim::TSimLight& light, std::array<double, kColorCount> sensitivity)
        : TTestMeter(0), FLight(light), FSensitivity(sensitivity)
    {
        for (int c = 0; c < kColorCount; ++c)
            setColorFactor(static_cast<TColorList>(c), 1.0);
    }

    void SetShaper(TShaper shaper) { FShaper = std::move(shaper); }
    int Readings() const { return FReadings.load(); }

    double GetAveragedValue() override
    {
        const sim::TLightState light = FLight.State();
        const double clean = light.On ? light.Luminance * FSensitivity[ColourOf(light.Colour)] : 0.0;
        const int n = FReadings.fetch_add(1);
        return FShaper ? FShaper(n, clean) : clean;
    }
    double GetCorrectedValue(TColorList color) override { return GetAveragedValue() * getColorFactor(color); }
    double GetMeasuredValue() override { return GetAveragedValue(); }
    double GetZeroOffset() override { return FZeroOffset; }
    void SetZeroOffset(double value) override { FZeroOffset = value; }

private:
    static size_t ColourOf(char letter)
    {
        static const char letters[] = "WGOKBR";
        for (size_t i = 0; i < kColorCount; ++i)
            if (letters[i] == letter)
                return i;
        return 0;
    }

    const sim::TSimLight& FLight;
    const std::array<double, kColorCount> FSensitivity;
    std::atomic<int> FReadings{0};
    std::atomic<double> FZeroOffset{0.125};
    TShaper FShaper;
};

} // namespace lumocal::test
