#pragma once
#include <array>
#include <cstdint>
#include <string>

#include <QString>

namespace lumocal::sim {

// What makes one simulated luminance meter: its identity, its bridge and how it reads
// the bench light. The station's factor for a colour comes out as 1 / sensitivity.
struct TLumoModel {
    // Answered to "*idn?" after one leading character; item 2 is the serial number.
    QString Identity = QStringLiteral("JX,LUMO-MONITOR,4711,1.02");
    // The bridge's serial number contains the meter's serial, as the station finds it.
    std::string BridgeSerial = "LU4711";
    QString ProductId = QStringLiteral("6001");
    // Reading per cd/m² of the bench light, per colour (W, G, O, K, B, R).
    std::array<double, 6> Sensitivity{1.05, 0.92, 1.10, 0.85, 0.95, 1.20};
    int SettlingMs = 200;
    double NoiseRelative = 0.001;
    uint32_t NoiseSeed = 11;
    // Above this reading the meter answers "OVL".
    double OverRange = 20000.0;

    static TLumoModel Default() { return {}; }
};

} // namespace lumocal::sim
