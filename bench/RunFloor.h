#pragma once

namespace lumocal::bench {

// The waits and pauses each measured program of a calibration run must take, in ms:
// 1000 settling, the reference's 500 ms interval between the two readings of a turn,
// four luminance meter measurements (three answers on the wire at 9600 7E2 and two
// 550 ms pauses each) and two reference readings (the radiometer's 50 ms pause after
// a command's first character, 100 ms sample time and the answer on the wire); and
// the engine's pause between two processes.
constexpr double kSettleMs = 1000;
constexpr double kIntervalMs = 500;
constexpr double kLumoMeasurementMs = 1168.75;
constexpr double kReferenceReadingMs = 151.5;
constexpr double kProgramFloorMs = kSettleMs + kIntervalMs + 4 * kLumoMeasurementMs + 2 * kReferenceReadingMs;
constexpr double kBetweenProcessesMs = 50;

// The least time a run of that many measured programs and calibration processes takes.
constexpr double RunFloorMs(double programs, double processes)
{
    return programs * kProgramFloorMs + processes * kBetweenProcessesMs;
}

} // namespace lumocal::bench
