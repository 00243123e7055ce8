#pragma once
#include <cstdint>

namespace lumocal {

// Bits of the stimulator's capability word.
enum TK722Capability : uint32_t {
    capXenon = 0x000001,
    capORLeds = 0x000002,
    capRBLeds = 0x000004,
    capHalo = 0x000008,
    capNoColorFilter = 0x000010,
    capFlimmerGlaucoma = 0x000020,
    capGreenLeds = 0x000040,
    capViking = 0x000080,
    cap2CDS = 0x000100,
    capFullColor = 0x000200,
    capFlimmer = 0x000400,
    capUV = 0x000800,
    cap2ColProg = 0x001000,
    cap30CD = 0x002000,
    capMultiFlash = 0x010000,
    capXSHFlash = 0x020000,
    capBGDimUp = 0x040000,
    capLils = 0x080000,
    capPupillo = 0x100000,
    capEOG = 0x200000,
    capMultiStep = 0x800000,
};

// Bits 14, 15 and 22 together name the stimulator's camera.
constexpr uint32_t kCameraCodeMask = 0x40C000;
// Set by the station for firmware variants; the stimulator never reports it.
constexpr uint32_t kFirmwareVariantBit = 0x2000000;

constexpr uint32_t CameraCode(uint32_t configuration) { return configuration & kCameraCodeMask; }

} // namespace lumocal
