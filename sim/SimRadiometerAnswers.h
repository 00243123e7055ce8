#pragma once
#include <QByteArray>

// How the simulated ILT5000 words its answers; shared by its command files only.
namespace lumocal::sim::radiometer {

inline constexpr int kNotRunning = -500;      // no integration or peak measurement runs
inline constexpr int kUnusedEntry = -501;     // calibration table entry holds nothing
inline constexpr int kEntryOutOfRange = -502; // calibration number outside 1..20
inline constexpr int kBadArgument = -503;     // argument missing, malformed or out of range
inline constexpr int kUnknownCommand = -999;  // also the answer to the probe "badcmd"

inline const QByteArray kOk = "0";

inline QByteArray Integer(int value) {
    return QByteArray::number(value);
}

// Exponent form with five significant digits and "." as the separator: "2.0012E-07".
inline QByteArray Real(double value) {
    return QByteArray::number(value, 'E', 4);
}

} // namespace lumocal::sim::radiometer
