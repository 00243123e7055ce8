#pragma once
#include <vector>

#include <QObject>
#include <QString>

#include "SimInstrument.h"

namespace lumocal::sim {

// The kinds the control names instruments by, besides their ports.
inline constexpr QLatin1StringView kStimulatorKind("stimulator");
inline constexpr QLatin1StringView kRadiometerKind("radiometer");
inline constexpr QLatin1StringView kIL1700Kind("il1700");
inline constexpr QLatin1StringView kLumoKind("lumo");

// Whether name stands for the instrument of this kind on this port: the kind or the port
// whole and in any case, or "all".
bool IsNamed(const QString& name, QLatin1StringView kind, const QString& port);

struct TSimNamedInstrument {
    QLatin1StringView Kind;
    TSimInstrument* Instrument = nullptr;
};

// lumocal-sim's commands to one instrument or all: "unplug COM12", "silence lumo",
// "plug all". Each instrument a command changes is acknowledged on standard output
// ("sim: COM12 unplugged"), so a test can wait for the change; a bad line is refused on
// standard error and changes nothing.
class TSimControl : public QObject {
public:
    explicit TSimControl(std::vector<TSimNamedInstrument> instruments);

    void Execute(const QString& line);
    // Silent now and answering again after ms, acknowledged then.
    void SilenceFor(const QString& name, int ms);

private:
    std::vector<TSimInstrument*> Named(const QString& name) const;

    const std::vector<TSimNamedInstrument> FInstruments;
};

} // namespace lumocal::sim
