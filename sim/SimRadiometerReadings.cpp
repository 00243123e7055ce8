// The simulated ILT5000's readings: current, irradiance, transmission, voltage, ambient
// level, integration and peak, all from the bench light. Run under the state lock.
#include <algorithm>
#include <cmath>

#include "SimRadiometer.h"
#include "SimRadiometerAnswers.h"

namespace lumocal::sim {

using namespace radiometer;

namespace {

// Turns any clock duration into fractional seconds.
double Seconds(TSimClock::duration d) {
    return std::chrono::duration<double>(d).count();
}

} // namespace

// A non-positive noise level returns the value unchanged without drawing from FNoise.
double TSimILT5000::Noisy(double value, double relativeNoise) {
    if (relativeNoise <= 0)
        return value;
    return value * (1.0 + relativeNoise * FGauss(FNoise));
}

// Sample time 0 means 100 ms. With auto averaging, 100 ms gives 1000 / 100 = 10 samples, 1000 ms
// in all. At 15000 ms the division gives 0, which max raises to 1, so a reading takes 15000 ms.
int TSimILT5000::MeasuringMs() const {
    const int sampleMs = FVolatile.Active.SampleTimeMs > 0 ? FVolatile.Active.SampleTimeMs
                                                           : TRadiometerModel::kAutoSampleTimeMs;
    const int averages =
        FVolatile.AutoAveraging ? TRadiometerModel::kAutoAveragingMs / sampleMs : FModel.Averages;
    return sampleMs * std::max(averages, 1);
}

double TSimILT5000::Measure() {
    // Kept in FMeasuredMs so other code can see how long the last measurement took.
    FMeasuredMs = MeasuringMs();
    const TSimClock::time_point now = TSimClock::now();
    const TSimClock::duration window = std::chrono::milliseconds(FMeasuredMs);
    // Mean current over the window that starts now, taken from the light history as it stands now.
    const double mean = FResponse.Integral(FLight.History(), now, now + window) / Seconds(window);
    // Noise falls with the square root of the time: 0.001 at 1000 ms becomes 0.001 × √0.1 ≈
    // 0.00032.
    const double averaging = double(TRadiometerModel::kNoiseReferenceMs) / FMeasuredMs;
    return Noisy(mean, FModel.NoiseRelative * std::sqrt(averaging));
}

double TSimILT5000::Reading() {
    // The stored ambient level is subtracted from every reading that goes through here.
    return Measure() - FVolatile.Ambient;
}

// Brings the running integration and peak up to now. Moving Since to now makes the next call cover
// only the new stretch, so no span is counted twice.
void TSimILT5000::AdvanceTrackers(const TSimLight::THistory& light, TSimClock::time_point now) {
    if (std::optional<TTracker>& integration = FVolatile.Integration) {
        // Ambient is removed as current times elapsed seconds, matching the A·s unit of the
        // integral.
        integration->Value += FResponse.Integral(light, integration->Since, now) -
                              FVolatile.Ambient * Seconds(now - integration->Since);
        integration->Since = now;
    }
    if (std::optional<TTracker>& peak = FVolatile.Peak) {
        peak->Value =
            std::max(peak->Value, FResponse.Peak(light, peak->Since, now) - FVolatile.Ambient);
        peak->Since = now;
    }
}

// A fixed resistor is returned as is. Automatic range tries 4 down to 2, so at 1E-6 A: 1E-6 × 1E9
// = 1000 V and 1E-6 × 1E7 = 10 V exceed 5 V, while 1E-6 × 1E5 = 0.1 V fits and gives 2.
int TSimILT5000::ResistorInUse(double current) const {
    if (FVolatile.Active.FeedbackResistor > 0)
        return FVolatile.Active.FeedbackResistor;
    // The highest gain that keeps the signal within full scale.
    for (int number = TRadiometerModel::kResistorCount; number > 1; --number) {
        if (std::abs(current) * FModel.FeedbackOhms[static_cast<size_t>(number - 1)] <=
            FModel.FullScaleVolts)
            return number;
    }
    // Currents too large for resistor 2 fall back to the lowest gain.
    return 1;
}

QByteArray TSimILT5000::GetCurrent(const QByteArray&) {
    return Real(Reading());
}

QByteArray TSimILT5000::GetIrradiance(const QByteArray&) {
    // With no calibration selected the irradiance is the bare current.
    double multiplier = 1.0;
    const int selected = FVolatile.Active.Calibration;
    // An unused selected entry leaves the multiplier at 1 as well.
    if (selected >= 1 && selected <= TRadiometerModel::kCalibrationCount) {
        if (const std::optional<TCalibrationEntry>& entry =
                FModel.Calibrations[static_cast<size_t>(selected - 1)])
            multiplier = entry->Multiplier;
    }
    return Real(Reading() * multiplier);
}

QByteArray TSimILT5000::SetReference(const QByteArray&) {
    const double current = Reading();
    // A zero or negative reading cannot serve as 100 %, so it is refused and any earlier reference
    // stays.
    if (current <= 0)
        return Refuse(kBadArgument, "no light to take as 100 %");
    FVolatile.Reference = current;
    return Real(current);
}

QByteArray TSimILT5000::GetTransmission(const QByteArray&) {
    if (!FVolatile.Reference)
        return Refuse(kNotRunning, "no 100 % reference set");
    // Percent of the reference: half the reference current gives 50.
    return Real(100.0 * Reading() / *FVolatile.Reference);
}

QByteArray TSimILT5000::GetVoltage(const QByteArray&) {
    const double current = Reading();
    const double ohms = FModel.FeedbackOhms[static_cast<size_t>(ResistorInUse(current) - 1)];
    // A fixed resistor can saturate: resistor 4 with 1E-7 A gives 100 V, which is clamped to 5 V.
    return Real(std::clamp(current * ohms, -FModel.FullScaleVolts, FModel.FullScaleVolts));
}

QByteArray TSimILT5000::GetResistorNumber(const QByteArray&) {
    // The range follows the signal continuously; naming it takes no measurement.
    return Integer(
        ResistorInUse(FResponse.At(FLight.History(), TSimClock::now()) - FVolatile.Ambient));
}

QByteArray TSimILT5000::SetAmbient(const QByteArray&) {
    // Measured without the old ambient subtracted, so setting it again replaces the level rather
    // than adding to it.
    FVolatile.Ambient = Measure();
    return kOk;
}

QByteArray TSimILT5000::ClearAmbient(const QByteArray&) {
    FVolatile.Ambient = 0.0;
    return kOk;
}

QByteArray TSimILT5000::GetAmbient(const QByteArray&) {
    return Real(FVolatile.Ambient);
}

QByteArray TSimILT5000::StartIntegrate(const QByteArray&) {
    // Restarts from 0 even while an integration already runs.
    FVolatile.Integration = TTracker{TSimClock::now(), 0.0};
    return kOk;
}

QByteArray TSimILT5000::StopIntegrate(const QByteArray&) {
    if (!FVolatile.Integration)
        return Refuse(kNotRunning, "no integration runs");
    FVolatile.Integration.reset();
    return kOk;
}

QByteArray TSimILT5000::GetIntegrate(const QByteArray&) {
    if (!FVolatile.Integration)
        return Refuse(kNotRunning, "no integration runs");
    // The value is in A·s, and its noise level stays NoiseRelative however long the integration
    // ran.
    return Real(Noisy(FVolatile.Integration->Value, FModel.NoiseRelative));
}

QByteArray TSimILT5000::StartPeak(const QByteArray&) {
    const TSimClock::time_point now = TSimClock::now();
    // Starts from the instantaneous current minus ambient, not from a timed measurement.
    FVolatile.Peak = TTracker{now, FResponse.At(FLight.History(), now) - FVolatile.Ambient};
    return kOk;
}

QByteArray TSimILT5000::StopPeak(const QByteArray&) {
    // Stopping when none runs is harmless, so it is not refused.
    FVolatile.Peak.reset();
    return kOk;
}

QByteArray TSimILT5000::GetPeak(const QByteArray&) {
    if (!FVolatile.Peak)
        return Refuse(kNotRunning, "no peak measurement runs");
    return Real(Noisy(FVolatile.Peak->Value, FModel.NoiseRelative));
}

} // namespace lumocal::sim
