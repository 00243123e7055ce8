#pragma once
#include <cstdint>

namespace lumocal {

// Milliseconds from a monotonic clock; only differences are meaningful.
uint64_t GetTickCount();

} // namespace lumocal
