#include "FtdiEepromCodec.h"

#include <algorithm>
#include <array>

namespace lumocal::d2xx {

namespace {

constexpr uint8_t kStringDescriptorType = 3;
// Offset and length bytes of the manufacturer, product and serial descriptors.
constexpr std::array<size_t, 3> kEntries = {0x0E, 0x10, 0x12};
constexpr size_t kHeaderBytes = 0x14;

bool IsImageSize(size_t size)
{
    return size == 128 || size == 256 || size == 512;
}

// Where the entry's descriptor sits: the offset byte within the image (93x46 parts
// carry 0x80 above their address bits).
size_t PhysicalOffset(const std::vector<uint8_t>& image, size_t entry)
{
    return image[entry] & (image.size() - 1);
}

// The checksum's word is the last one; the strings end before it.
size_t StringAreaEnd(const std::vector<uint8_t>& image)
{
    return image.size() - 2;
}

bool DecodeEntry(const std::vector<uint8_t>& image, size_t entry, std::string* text)
{
    const size_t offset = PhysicalOffset(image, entry);
    const size_t length = image[entry + 1];
    if (length == 0) {
        text->clear();
        return true;
    }
    if (offset < kHeaderBytes || offset + length > StringAreaEnd(image))
        return false;
    return DecodeStringDescriptor(image.data() + offset, length, text);
}

std::vector<uint8_t> Descriptor(const std::string& text)
{
    std::vector<uint8_t> d{static_cast<uint8_t>(2 + 2 * text.size()), kStringDescriptorType};
    for (const char c : text) {
        d.push_back(static_cast<uint8_t>(c));
        d.push_back(0);
    }
    return d;
}

} // namespace

bool DecodeStringDescriptor(const uint8_t* bytes, size_t size, std::string* text)
{
    text->clear();
    if (size < 2 || bytes[1] != kStringDescriptorType || bytes[0] < 2 || bytes[0] > size)
        return false;
    for (size_t i = 2; i + 1 < bytes[0]; i += 2)
        *text += static_cast<char>(bytes[i]);
    return true;
}

bool DecodeEepromStrings(const std::vector<uint8_t>& image, TEepromStrings* strings, std::string* error)
{
    if (!IsImageSize(image.size())) {
        *error = "unknown configuration memory size " + std::to_string(image.size());
        return false;
    }
    std::string* texts[] = {&strings->Manufacturer, &strings->Product, &strings->Serial};
    for (size_t i = 0; i < kEntries.size(); ++i)
        if (!DecodeEntry(image, kEntries[i], texts[i])) {
            *error = "string entry at " + std::to_string(kEntries[i]) + " is no string descriptor";
            return false;
        }
    return true;
}

bool EncodeProductString(std::vector<uint8_t>& image, const std::string& product, std::string* error)
{
    TEepromStrings strings;
    if (!DecodeEepromStrings(image, &strings, error))
        return false;
    strings.Product = product;
    // The string area begins where the lowest of the three descriptors begins.
    size_t start = StringAreaEnd(image);
    for (const size_t entry : kEntries)
        if (image[entry + 1] != 0)
            start = std::min(start, PhysicalOffset(image, entry));
    const std::string* texts[] = {&strings.Manufacturer, &strings.Product, &strings.Serial};
    size_t needed = 0;
    for (const std::string* text : texts)
        needed += 2 + 2 * text->size();
    if (start < kHeaderBytes || needed > StringAreaEnd(image) - start) {
        *error = "the strings need " + std::to_string(needed) + " bytes, the string area holds " +
                 std::to_string(start < kHeaderBytes ? 0 : StringAreaEnd(image) - start);
        return false;
    }
    std::fill(image.begin() + static_cast<long>(start), image.begin() + static_cast<long>(StringAreaEnd(image)), 0);
    size_t at = start;
    for (size_t i = 0; i < kEntries.size(); ++i) {
        const std::vector<uint8_t> d = Descriptor(*texts[i]);
        std::copy(d.begin(), d.end(), image.begin() + static_cast<long>(at));
        const uint8_t flags = static_cast<uint8_t>(image[kEntries[i]] & ~(image.size() - 1));
        image[kEntries[i]] = static_cast<uint8_t>(flags | at);
        image[kEntries[i] + 1] = static_cast<uint8_t>(d.size());
        at += d.size();
    }
    const uint16_t checksum = EepromChecksum(image);
    image[image.size() - 2] = static_cast<uint8_t>(checksum & 0xFF);
    image[image.size() - 1] = static_cast<uint8_t>(checksum >> 8);
    return true;
}

uint16_t EepromChecksum(const std::vector<uint8_t>& image)
{
    uint16_t checksum = 0xAAAA;
    for (size_t i = 0; i + 2 < image.size(); i += 2) {
        checksum ^= static_cast<uint16_t>(image[i] | (image[i + 1] << 8));
        checksum = static_cast<uint16_t>((checksum << 1) | (checksum >> 15));
    }
    return checksum;
}

bool HasValidChecksum(const std::vector<uint8_t>& image)
{
    if (image.size() < 4)
        return false;
    const uint16_t stored = static_cast<uint16_t>(image[image.size() - 2] | (image[image.size() - 1] << 8));
    return stored == EepromChecksum(image);
}

} // namespace lumocal::d2xx
