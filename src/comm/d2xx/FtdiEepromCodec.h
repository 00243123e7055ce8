#pragma once
#include <cstdint>
#include <string>
#include <vector>

// The strings of an FTDI bridge's configuration memory (93x46/56/66 layout of the
// BM, R and H chips), read and written as raw bytes. USB string descriptors are UTF-16LE;
// a description here is one byte per unit (the unit's low byte), so a colour factor block
// with bytes 0x01 to 0xFF survives, which libusb's ASCII reader would turn into "?".
namespace lumocal::d2xx {

struct TEepromStrings {
    std::string Manufacturer;
    std::string Product;
    std::string Serial;
};

// The text of a string descriptor (bLength, type 3, units); false when it is none.
bool DecodeStringDescriptor(const uint8_t* bytes, size_t size, std::string* text);
// The three strings of an image; false with the reason when an entry points outside it.
bool DecodeEepromStrings(const std::vector<uint8_t>& image, TEepromStrings* strings, std::string* error);
// Lays the three strings out afresh with the new product, one unit per byte, and sets the
// checksum; false (image unchanged) when they do not fit the string area.
bool EncodeProductString(std::vector<uint8_t>& image, const std::string& product, std::string* error);
// The checksum word over every word but the last.
uint16_t EepromChecksum(const std::vector<uint8_t>& image);
bool HasValidChecksum(const std::vector<uint8_t>& image);

} // namespace lumocal::d2xx
