/*
 * Builds the default simulated ILT5000: fixed identity strings, one responsivity per colour, dark
 * current, settling, noise and range parameters, and a 20-entry calibration table copied from a
 * file-local constant. Default() returns by value, so each caller gets its own copy to change.
 * Stored and Averages keep their member defaults: sample time 100 ms, automatic resistor,
 * calibration 1, one sample per reading.
 */
#include "SimRadiometerModel.h"

namespace lumocal::sim {

namespace {

// Entry 1 turns about 2E-8 A per cd/m² back into cd/m²; entries 5, 12 and 18 are unused.
const std::array<std::optional<TCalibrationEntry>, TRadiometerModel::kCalibrationCount>
    kCalibrations = {{
        TCalibrationEntry{"Lum", 5.0E+07, 1000},
        TCalibrationEntry{"Lux", 1.571E+08, 3000},
        TCalibrationEntry{"UV", 1.234E-05, 1000},
        TCalibrationEntry{"Rad", 2.5E+03, 500},
        std::nullopt,
        TCalibrationEntry{"fL", 1.459E+07, 300},
        TCalibrationEntry{"PAR", 4.2E+09, 2000},
        TCalibrationEntry{"Ery", 8.0E-02, 100},
        TCalibrationEntry{"UVA", 3.3E-03, 1000},
        TCalibrationEntry{"UVB", 7.1E-04, 1000},
        TCalibrationEntry{"UVC", 2.2E-04, 1000},
        std::nullopt,
        TCalibrationEntry{"Blue", 6.4E+07, 800},
        TCalibrationEntry{"Green", 4.6E+07, 800},
        TCalibrationEntry{"Red", 3.9E+07, 800},
        TCalibrationEntry{"IR", 1.8E+02, 200},
        TCalibrationEntry{"Scot", 2.9E+07, 100},
        std::nullopt,
        TCalibrationEntry{"Phot", 1.0E+00, 10000},
        TCalibrationEntry{"Cust", 1.0E+06, 5000},
    }};

} // namespace

TRadiometerModel TRadiometerModel::Default() {
    TRadiometerModel model;
    model.ModelName = "ILT5000";
    model.Firmware = "3.0.61";
    model.SerialNumber = "5000123";
    model.FriendlyName = "Reference ILT5000";
    model.ApiVersion = 3;
    model.UsbSerial = "ILT5000SIM1";
    // A distinct value per colour, so a calibration against it finds distinct factors.
    model.Responsivity = {2.0E-8, 2.4E-8, 1.8E-8, 1.2E-8, 1.5E-8, 2.8E-8};
    // Read even with the light off, so a dark reading is 1.0E-11 A before noise and ambient
    // subtraction.
    model.DarkCurrent = 1.0E-11;
    model.SettlingMs = 300;
    model.NoiseRelative = 0.001;
    model.NoiseSeed = 5000;
    // Resistor number n uses index n - 1, so resistor 1 is 1 kΩ and resistor 4 is 1 GΩ.
    model.FeedbackOhms = {1.0E+3, 1.0E+5, 1.0E+7, 1.0E+9};
    // With 5 V full scale, automatic range stays on resistor 4 only while the current is at most
    // 5E-9 A.
    model.FullScaleVolts = 5.0;
    // Copies the whole table, so later changes through setcalfactor leave kCalibrations untouched.
    model.Calibrations = kCalibrations;
    return model;
}

} // namespace lumocal::sim
