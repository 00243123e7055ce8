#pragma once
#include <cstdint>

namespace lumocal {

// Milliseconds from a monotonic clock; only differences are meaningful.
uint64_t GetTickCount();
// Milliseconds since tick (a GetTickCount value), as the 32-bit times records keep.
inline uint32_t MsSince(uint64_t tick) { return static_cast<uint32_t>(GetTickCount() - tick); }

} // namespace lumocal
