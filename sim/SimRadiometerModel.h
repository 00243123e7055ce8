#pragma once
#include <array>
#include <cstdint>
#include <optional>

#include <QByteArray>
#include <QString>

namespace lumocal::sim {

// One entry of the radiometer's calibration table: irradiance = current x Multiplier.
struct TCalibrationEntry {
    QByteArray Description; // one word, e.g. "Lum"
    double Multiplier = 0.0;
    int Saturation = 0;
};

// The settings a command can change for now ("...temp") or for good.
struct TRadiometerSettings {
    int SampleTimeMs = 100;   // 0: automatic
    int FeedbackResistor = 0; // 0: automatic, 1 (lowest) to 4 (highest)
    int Calibration = 1;      // selected table entry; 0: none
};

// What a simulated ILT5000 is: its identity, how it turns light into current, and what
// its non-volatile memory holds. sim/README.md lists the defaults.
struct TRadiometerModel {
    static constexpr int kCalibrationCount = 20;
    static constexpr int kResistorCount = 4;
    // Sample time 0 (automatic) samples this long.
    static constexpr int kAutoSampleTimeMs = 100;
    // After "setautoaveraging" a reading averages as many samples as fit in this time.
    static constexpr int kAutoAveragingMs = 1000;
    // NoiseRelative is the noise of a reading measured this long.
    static constexpr int kNoiseReferenceMs = 100;

    QByteArray ModelName;
    QByteArray Firmware;
    QByteArray SerialNumber;
    QByteArray FriendlyName;
    int ApiVersion = 3;
    QString UsbSerial;

    // Amperes per cd/m², in the colour order W, G, O, K, B, R.
    std::array<double, 6> Responsivity{};
    double DarkCurrent = 0.0; // A, read with the light off
    int SettlingMs = 0;       // time constant of the exponential settling; 0: instant
    // Standard deviation relative to a reading measured for kNoiseReferenceMs; it falls
    // with the square root of a longer measurement. 0: none.
    double NoiseRelative = 0;
    uint32_t NoiseSeed = 1; // the same seed gives the same noise
    std::array<double, kResistorCount> FeedbackOhms{};
    double FullScaleVolts = 0; // automatic range keeps the voltage at or below this
    // Samples averaged per reading until "setautoaveraging"; a reading then takes sample
    // time x averages.
    int Averages = 1;

    TRadiometerSettings Stored;
    // Entry n at index n - 1; an empty entry is unused.
    std::array<std::optional<TCalibrationEntry>, kCalibrationCount> Calibrations;

    static TRadiometerModel Default();
};

} // namespace lumocal::sim
