#pragma once
#include <chrono>
#include <mutex>

namespace lumocal::sim {

// The light the stimulator shows in its bowl, read by the simulated meters.
// Colour is the wire letter ("W", "G", "O", "K", "B", "R"); Luminance is in cd/m².
struct TLightState {
    bool On = false;
    char Colour = 'W';
    double Luminance = 0.0;
    // When the light last changed; meters settle from the light they saw before.
    std::chrono::steady_clock::time_point ChangedAt{};
};

// The bench's light, shared between the stimulator and the meters across threads.
class TSimLight {
public:
    TLightState State() const {
        std::lock_guard lock(FMutex);
        return FState;
    }
    // The light now and before its last change, taken together, for a meter
    // that is still settling.
    struct THistory {
        TLightState Now;
        TLightState Before;
    };
    THistory History() const {
        std::lock_guard lock(FMutex);
        return {FState, FPrevious};
    }
    void Set(TLightState state) {
        std::lock_guard lock(FMutex);
        state.ChangedAt = std::chrono::steady_clock::now();
        FPrevious = FState;
        FState = state;
    }
    void SwitchOff() { Set(TLightState{}); }

private:
    mutable std::mutex FMutex;
    TLightState FState;
    TLightState FPrevious;
};

} // namespace lumocal::sim
