#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The strings of an FTDI bridge's configuration memory (93x46/56 layout of the BM, R and
// H chips), read and written as raw bytes. USB string descriptors are UTF-16LE; a text
// here is one byte per unit (the unit's low byte), so a colour factor block with bytes
// 0x01 to 0xFF survives, which libusb's ASCII reader would turn into "?".
namespace lumocal::d2xx {

// The chips whose memory layout is known here, as libftdi1 decodes them.
enum class TFtdiChip { BM, R, FT2232H, FT4232H, FT232H };

// The chip a bridge's USB release number (bcdDevice) names; none, with the chip's
// name or the number in name, for every other chip.
std::optional<TFtdiChip> ChipFromRelease(uint16_t bcdDevice, std::string* name);
const char* ChipName(TFtdiChip chip);

struct TEepromStrings {
    std::string Manufacturer;
    std::string Product;
    std::string Serial;
};

// The text of a string descriptor (bLength, type 3, units) up to its first zero unit;
// false when it is none.
bool DecodeStringDescriptor(const uint8_t* bytes, size_t size, std::string* text);
// The three strings of an image; false with the reason when an entry points outside it.
bool DecodeEepromStrings(const std::vector<uint8_t>& image, TEepromStrings* strings, std::string* error);
// Writes product into the product string's own place and sets the checksum; every other
// byte stays as it was. The descriptor keeps its length, zero units after the text, so
// a later, longer text still fits. False (image unchanged) when the chip's layout does
// not hold the image's strings or the text does not fit.
bool EncodeProductString(std::vector<uint8_t>& image, TFtdiChip chip, const std::string& product,
                         std::string* error);
// The checksum word over every word but the last.
uint16_t EepromChecksum(const std::vector<uint8_t>& image);
bool HasValidChecksum(const std::vector<uint8_t>& image);

} // namespace lumocal::d2xx
