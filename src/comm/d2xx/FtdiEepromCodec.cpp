/*
 * Reads and rewrites the string descriptors in an FTDI configuration memory image of 128 or 256
 * bytes. DecodeEepromStrings follows the offset and length entries at 0x0E, 0x10 and 0x12 to the
 * manufacturer, product and serial descriptors, and keeps each unit's low byte.
 * EncodeProductString first decodes all three strings. It then checks that every string lies in
 * the chip's string area and that the other two stay clear of the product, overwrites the
 * product's units in place and recomputes the checksum word at the end. ChipFromRelease maps a USB
 * bcdDevice release number to one of the known layouts.
 */
#include "FtdiEepromCodec.h"

#include <algorithm>
#include <array>
#include <cstdio>

namespace lumocal::d2xx {

namespace {

// DecodeStringDescriptor requires this value in a descriptor's second byte.
constexpr uint8_t kStringDescriptorType = 3;
// Offset and length bytes of the manufacturer, product and serial descriptors.
constexpr std::array<size_t, 3> kEntries = {0x0E, 0x10, 0x12};
// The same entry as kEntries[1]; ProductSpan checks the other two strings against it.
constexpr size_t kProductEntry = 0x10;

// One supported layout: the release number that bcdDevice reports, a display name, and the first
// byte a string may occupy.
struct TChipInfo {
    TFtdiChip Chip;
    uint16_t Release;
    const char* Name;
    size_t StringsFrom; // the bytes below hold the chip's configuration
};

// Every TFtdiChip value needs a row here, because Info dereferences its search result without a
// check.
constexpr TChipInfo kChips[] = {
    {TFtdiChip::BM, 0x0400, "FT232BM/FT245BM", 0x14},  {TFtdiChip::R, 0x0600, "FT232R/FT245R", 0x18},
    {TFtdiChip::FT2232H, 0x0700, "FT2232H", 0x1A},     {TFtdiChip::FT4232H, 0x0800, "FT4232H", 0x1A},
    {TFtdiChip::FT232H, 0x0900, "FT232H", 0x20},
};

struct TRefusedChip {
    uint16_t Release;
    const char* Name;
};

// ChipFromRelease looks these up only to name them; they yield no TFtdiChip.
constexpr TRefusedChip kRefusedChips[] = {{0x0200, "FT8U232AM"}, {0x0500, "FT2232C/D"}, {0x1000, "FT-X series"}};

const TChipInfo& Info(TFtdiChip chip)
{
    return *std::find_if(std::begin(kChips), std::end(kChips), [chip](const TChipInfo& c) { return c.Chip == chip; });
}

// Span's mask relies on the size being a power of two, which both accepted sizes are.
bool IsImageSize(size_t size)
{
    return size == 128 || size == 256;
}

// Where an entry's descriptor sits and how long it is.
struct TSpan {
    size_t Offset = 0;
    size_t Length = 0;

    size_t End() const { return Offset + Length; }
    // The ranges are half-open, so [0x20,0x30) and [0x30,0x40) touch but do not overlap.
    bool Overlaps(const TSpan& other) const { return Offset < other.End() && other.Offset < End(); }
};

// The offset byte within the image (93x46 parts carry 0x80 above their address bits).
TSpan Span(const std::vector<uint8_t>& image, size_t entry)
{
    // Masking with size-1 drops the bits above the address range: in a 128-byte image, an offset
    // byte 0x9A becomes 0x1A. The length byte is taken as it is, so callers check the span's end.
    return {image[entry] & (image.size() - 1), image[entry + 1]};
}

// The checksum's word is the last one; the strings end before it.
size_t StringAreaEnd(const std::vector<uint8_t>& image)
{
    // In a 128-byte image, strings may use bytes 0 to 125; bytes 126 and 127 hold the checksum.
    return image.size() - 2;
}

// A zero length marks an absent string and decodes as empty text. A span that runs into the
// checksum word fails before any of its bytes is read.
bool DecodeEntry(const std::vector<uint8_t>& image, size_t entry, std::string* text)
{
    const TSpan span = Span(image, entry);
    text->clear();
    if (span.Length == 0)
        return true;
    if (span.End() > StringAreaEnd(image))
        return false;
    return DecodeStringDescriptor(image.data() + span.Offset, span.Length, text);
}

std::string Hex(size_t value)
{
    char text[8];
    // Prints at least two hex digits, so 14 gives 0x0E; eight bytes hold up to five digits plus
    // the terminator.
    std::snprintf(text, sizeof text, "0x%02zX", value);
    return text;
}

// The product's place, within the chip's string area and clear of the other two strings.
bool ProductSpan(const std::vector<uint8_t>& image, TFtdiChip chip, TSpan* product, std::string* error)
{
    *product = Span(image, kProductEntry);
    // The entry's length must equal the descriptor's own bLength and cover the two header bytes.
    // Otherwise the entry and the descriptor disagree about how many bytes may be overwritten.
    if (product->Length < 2 || image[product->Offset] != product->Length) {
        *error = "the product string's entry does not match its descriptor";
        return false;
    }
    for (const size_t entry : kEntries) {
        const TSpan span = Span(image, entry);
        if (span.Length == 0)
            continue;
        // Every present string, the product included, must start at or after StringsFrom and end
        // before the checksum. Only the other two are tested for overlap, since the product always
        // overlaps itself.
        if (span.Offset < Info(chip).StringsFrom || span.End() > StringAreaEnd(image) ||
            (entry != kProductEntry && span.Overlaps(*product))) {
            *error = std::string("the string at ") + Hex(span.Offset) + " is not where an " + ChipName(chip) +
                     " keeps its strings";
            return false;
        }
    }
    return true;
}

void SetChecksum(std::vector<uint8_t>& image)
{
    // Computed after the new text is written, then stored low byte first in the last word.
    const uint16_t checksum = EepromChecksum(image);
    image[image.size() - 2] = static_cast<uint8_t>(checksum & 0xFF);
    image[image.size() - 1] = static_cast<uint8_t>(checksum >> 8);
}

} // namespace

// A supported release returns its chip. Any other release fills name with a known chip name or,
// for 0x0300, with "an FTDI chip of release 0x300".
std::optional<TFtdiChip> ChipFromRelease(uint16_t bcdDevice, std::string* name)
{
    for (const TChipInfo& c : kChips)
        if (c.Release == bcdDevice) {
            *name = c.Name;
            return c.Chip;
        }
    const auto* refused = std::find_if(std::begin(kRefusedChips), std::end(kRefusedChips),
                                       [bcdDevice](const TRefusedChip& c) { return c.Release == bcdDevice; });
    *name = refused != std::end(kRefusedChips) ? std::string(refused->Name)
                                               : "an FTDI chip of release " + Hex(bcdDevice);
    return std::nullopt;
}

const char* ChipName(TFtdiChip chip)
{
    return Info(chip).Name;
}

bool DecodeStringDescriptor(const uint8_t* bytes, size_t size, std::string* text)
{
    text->clear();
    // Rejects fewer than two bytes, a type other than 3, and a bLength below 2 or beyond size.
    if (size < 2 || bytes[1] != kStringDescriptorType || bytes[0] < 2 || bytes[0] > size)
        return false;
    // Units are two bytes, of which only the low byte is kept, and a unit of two zero bytes ends
    // the text early. With bLength 7, only the units at 2 and 4 are read, because a unit at 6
    // would run past bLength.
    for (size_t i = 2; i + 1 < bytes[0] && (bytes[i] | bytes[i + 1]) != 0; i += 2)
        *text += static_cast<char>(bytes[i]);
    return true;
}

bool DecodeEepromStrings(const std::vector<uint8_t>& image, TEepromStrings* strings, std::string* error)
{
    // Checked before any entry is followed, because Span's mask and DecodeEntry's bounds assume
    // one of the two sizes.
    if (!IsImageSize(image.size())) {
        *error = "unknown configuration memory size " + std::to_string(image.size());
        return false;
    }
    // In the same order as kEntries: manufacturer, product, serial.
    std::string* texts[] = {&strings->Manufacturer, &strings->Product, &strings->Serial};
    for (size_t i = 0; i < kEntries.size(); ++i)
        if (!DecodeEntry(image, kEntries[i], texts[i])) {
            *error = "string entry at " + Hex(kEntries[i]) + " is no string descriptor";
            return false;
        }
    return true;
}

bool EncodeProductString(std::vector<uint8_t>& image, TFtdiChip chip, const std::string& product,
                         std::string* error)
{
    TEepromStrings strings;
    TSpan span;
    // Decoding all three strings first means an image with any malformed entry fails before a byte
    // is changed.
    if (!DecodeEepromStrings(image, &strings, error) || !ProductSpan(image, chip, &span, error))
        return false;
    // Each character takes one two-byte unit after the header, so a descriptor of length 18 holds
    // 8 characters.
    const size_t room = (span.Length - 2) / 2;
    if (product.size() > room) {
        *error = "the bridge's product string has room for " + std::to_string(room) + " characters, the new one has " +
                 std::to_string(product.size());
        return false;
    }
    auto at = image.begin() + static_cast<long>(span.Offset) + 2;
    // The whole unit area is zeroed first. A shorter text therefore leaves zero units behind it,
    // and the high byte of every written unit stays zero.
    std::fill(at, at + static_cast<long>(span.Length - 2), 0);
    for (const char c : product) {
        *at = static_cast<uint8_t>(c);
        at += 2;
    }
    SetChecksum(image);
    return true;
}

// Starts from 0xAAAA; each little-endian word except the last is XORed in, and the result is
// rotated left by one bit.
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
    // Images under four bytes are refused without computing a checksum.
    if (image.size() < 4)
        return false;
    const uint16_t stored = static_cast<uint16_t>(image[image.size() - 2] | (image[image.size() - 1] << 8));
    return stored == EepromChecksum(image);
}

} // namespace lumocal::d2xx
