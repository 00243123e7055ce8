#pragma once
#include <QProcess>
#include <QTemporaryDir>

#include "LightmeterTypedefs.h"

namespace lumocal {

// The simulated instruments in a child process, on pseudo-terminals in a
// temporary port folder; stopped when this object goes.
class TSimulation {
public:
    TSimulation() = default;
    ~TSimulation();
    TSimulation(const TSimulation&) = delete;
    TSimulation& operator=(const TSimulation&) = delete;

    // Starts the simulator found beside this program; false with a reason on failure.
    bool Start(QString* error);
    QString PortDir() const { return FDir.path(); }
    // The simulated calibration box library, beside the simulator.
    static QString BoxLibrary();
    // The simulated reference radiometer's calibration (its responsivity per colour,
    // A per cd/m²), as a real radiometer's certificate is entered into the settings.
    static TFactorArray ReferenceFactors();

private:
    void UseSimulatedFtdiBus();

    QTemporaryDir FDir;
    QProcess FProcess;
};

} // namespace lumocal
