#pragma once
#include <chrono>

namespace lumocal::sim {

// The simulator's one clock: monotonic, finer than a byte on the wire.
using TSimClock = std::chrono::steady_clock;

} // namespace lumocal::sim
