#pragma once
#include <mutex>

namespace lumocal::sim {

// The light the stimulator shows in its bowl, read by the simulated meters.
struct TLightState {
    bool On = false;
};

// The bench's light, shared between the stimulator and the meters across threads.
class TSimLight {
public:
    TLightState State() const {
        std::lock_guard lock(FMutex);
        return FState;
    }
    void Set(const TLightState& state) {
        std::lock_guard lock(FMutex);
        FState = state;
    }

private:
    mutable std::mutex FMutex;
    TLightState FState;
};

} // namespace lumocal::sim
