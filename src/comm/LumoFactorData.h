#pragma once
#include <array>
#include <cstdint>

namespace lumocal {

// The 64-byte colour factor block kept in a meter's USB bridge as its product description.
using TLumoFactorData = std::array<uint8_t, 64>;

} // namespace lumocal
