// The libftdi1 provider's own decoding and encoding of the bridge's strings, on byte
// buffers, checked against libftdi1's decoder for every chip the provider writes.
#include <cstring>
#include <string>

#include <ftdi.h>
#include <libusb.h>
#include <gtest/gtest.h>

#include "FtdiEepromCodec.h"

using namespace lumocal::d2xx;

namespace {

// The configuration memory that libftdi1's reads see; a 93x46 part answers the upper
// half with the lower, as the chip does.
std::vector<uint8_t> gChipMemory;

} // namespace

// libftdi1's reads go to gChipMemory instead of a USB device.
extern "C" int libusb_control_transfer(libusb_device_handle*, uint8_t, uint8_t request, uint16_t, uint16_t index,
                                       unsigned char* data, uint16_t length, unsigned int)
{
    const size_t words = gChipMemory.size() / 2;
    if (request != SIO_READ_EEPROM_REQUEST || length != 2 || words == 0)
        return LIBUSB_ERROR_IO;
    std::memcpy(data, gChipMemory.data() + 2 * (index % words), 2);
    return 2;
}

namespace {

struct TChipCase {
    TFtdiChip Chip;
    ftdi_chip_type Type;
    uint16_t Release;
    size_t Size;
    uint8_t StringBase; // as libftdi1 and FTDI's tools lay the strings out
};

const TChipCase kChips[] = {
    {TFtdiChip::BM, TYPE_BM, 0x0400, 128, 0x94},        {TFtdiChip::R, TYPE_R, 0x0600, 128, 0x98},
    {TFtdiChip::FT2232H, TYPE_2232H, 0x0700, 256, 0x9A}, {TFtdiChip::FT4232H, TYPE_4232H, 0x0800, 256, 0x9A},
    {TFtdiChip::FT232H, TYPE_232H, 0x0900, 128, 0xA0},
};

const std::u16string kManufacturer = u"FTDI\u20AC";
const std::u16string kSerial = u"LU4711\u00E9";
const std::string kFactorBlock("JXC\x39\x30\x80\xFF\x01\x32\x10\x27\x10\x27\x7F\xFE", 15);

std::vector<uint8_t> Descriptor(const std::u16string& text)
{
    std::vector<uint8_t> d{static_cast<uint8_t>(2 + 2 * text.size()), 3};
    for (const char16_t unit : text) {
        d.push_back(static_cast<uint8_t>(unit & 0xFF));
        d.push_back(static_cast<uint8_t>(unit >> 8));
    }
    return d;
}

std::string LowBytes(const std::u16string& text)
{
    std::string bytes;
    for (const char16_t unit : text)
        bytes += static_cast<char>(unit & 0xFF);
    return bytes;
}

// Where the user area lies: between configuration and strings on a 93x56 part, after the
// strings on a 93x46 part.
size_t UserArea(const TChipCase& c)
{
    return c.Size == 256 ? 0x40 : 0x60;
}

// An image as the chip leaves the bridge maker: configuration, the three strings, for
// the H parts the legacy port bytes, and 16 bytes of user area.
std::vector<uint8_t> ChipImage(const TChipCase& c, const std::u16string& product)
{
    std::vector<uint8_t> image(c.Size, 0);
    const uint8_t header[] = {0x00, 0x40, 0x03, 0x04, 0x01, 0x60, static_cast<uint8_t>(c.Release & 0xFF),
                              static_cast<uint8_t>(c.Release >> 8), 0xA0, 0x2D, 0x08, 0x00, 0x00, 0x02};
    std::copy(std::begin(header), std::end(header), image.begin());
    for (size_t i = 0x14; i < (c.StringBase & 0x7F); ++i)
        image[i] = static_cast<uint8_t>(0x11 * (i & 0x0F)); // the chip's own settings
    size_t at = c.StringBase;
    const std::u16string* texts[] = {&kManufacturer, &product, &kSerial};
    for (size_t i = 0; i < 3; ++i) {
        const auto d = Descriptor(*texts[i]);
        image[0x0E + 2 * i] = static_cast<uint8_t>(at | 0x80);
        image[0x0F + 2 * i] = static_cast<uint8_t>(d.size());
        std::copy(d.begin(), d.end(), image.begin() + static_cast<long>(at & (c.Size - 1)));
        at += d.size();
    }
    if (c.Chip != TFtdiChip::BM)
        for (const uint8_t b : {0x02, 0x03, 0x01})
            image[at++ & (c.Size - 1)] = b;
    for (size_t i = 0; i < 16; ++i)
        image[UserArea(c) + i] = static_cast<uint8_t>(0xA5 ^ i);
    const uint16_t checksum = EepromChecksum(image);
    image[c.Size - 2] = static_cast<uint8_t>(checksum & 0xFF);
    image[c.Size - 1] = static_cast<uint8_t>(checksum >> 8);
    return image;
}

// What libftdi1 reads and decodes from a chip holding image.
struct TLibftdiView {
    int Decoded = -1; // ftdi_eeprom_decode's result: 0, or -1 for a bad checksum
    int Size = 0;
    std::string Manufacturer, Product, Serial;
    std::vector<int> Values; // every value libftdi1 gives, by its number
};

TLibftdiView Libftdi(const TChipCase& c, const std::vector<uint8_t>& image)
{
    gChipMemory = image;
    TLibftdiView view;
    ftdi_context* ftdi = ftdi_new();
    EXPECT_NE(ftdi, nullptr);
    ftdi->type = c.Type;
    ftdi->usb_dev = reinterpret_cast<libusb_device_handle*>(&gChipMemory); // never used as one
    EXPECT_EQ(ftdi_read_eeprom(ftdi), 0) << ftdi_get_error_string(ftdi);
    view.Decoded = ftdi_eeprom_decode(ftdi, 0);
    char manufacturer[128]{}, product[128]{}, serial[128]{};
    ftdi_eeprom_get_strings(ftdi, manufacturer, sizeof manufacturer, product, sizeof product, serial, sizeof serial);
    view.Manufacturer = manufacturer, view.Product = product, view.Serial = serial;
    ftdi_get_eeprom_value(ftdi, CHIP_SIZE, &view.Size);
    for (int v = VENDOR_ID; v <= USER_DATA_ADDR; ++v) {
        int value = 0;
        view.Values.push_back(ftdi_get_eeprom_value(ftdi, static_cast<ftdi_eeprom_value>(v), &value) == 0 ? value
                                                                                                             : -1);
    }
    ftdi->usb_dev = nullptr;
    ftdi_free(ftdi);
    return view;
}

} // namespace

TEST(FtdiCodec, DescriptorKeepsEveryByteValueUpToItsFirstZeroUnit)
{
    std::u16string all;
    for (char16_t b = 1; b < 256; b += 7)
        all += b;
    auto d = Descriptor(all + u'\0' + u"tail");
    std::string text;
    ASSERT_TRUE(DecodeStringDescriptor(d.data(), d.size(), &text));
    EXPECT_EQ(text, LowBytes(all));

    const uint8_t notString[] = {4, 2, 'A', 0};
    const uint8_t tooLong[] = {8, 3, 'A', 0};
    EXPECT_FALSE(DecodeStringDescriptor(notString, sizeof notString, &text));
    EXPECT_FALSE(DecodeStringDescriptor(tooLong, sizeof tooLong, &text));
}

// Only the product string and the checksum change; libftdi1 reads the rest as before.
TEST(FtdiCodec, ProductWrittenInPlaceAsLibftdiDecodesIt)
{
    for (const TChipCase& c : kChips) {
        SCOPED_TRACE(ChipName(c.Chip));
        auto image = ChipImage(c, u"FT232R USB UART");
        const auto before = image;
        const TLibftdiView was = Libftdi(c, before);
        ASSERT_EQ(was.Decoded, 0);
        ASSERT_EQ(was.Size, static_cast<int>(c.Size));
        ASSERT_EQ(was.Serial, LowBytes(kSerial));

        std::string error;
        ASSERT_TRUE(EncodeProductString(image, c.Chip, kFactorBlock, &error)) << error;
        const TLibftdiView now = Libftdi(c, image);
        EXPECT_EQ(now.Decoded, 0); // checksum right
        EXPECT_EQ(now.Product, kFactorBlock);
        EXPECT_EQ(now.Manufacturer, was.Manufacturer);
        EXPECT_EQ(now.Serial, was.Serial);
        EXPECT_EQ(now.Values, was.Values);
        TEepromStrings ours;
        ASSERT_TRUE(DecodeEepromStrings(image, &ours, &error)) << error;
        EXPECT_EQ(ours.Product, kFactorBlock);

        const size_t product = before[0x10] & (c.Size - 1);
        // The user area and the other strings' whole UTF-16 units are kept.
        for (size_t i = 0; i + 2 < c.Size; ++i) {
            if (i < product || i >= product + before[0x11]) {
                ASSERT_EQ(image[i], before[i]) << "byte " << i;
            }
        }
    }
}

TEST(FtdiCodec, ProductKeepsItsRoomForLongerTexts)
{
    const TChipCase& r = kChips[1];
    auto image = ChipImage(r, u"FT232R USB UART");
    std::string error;
    ASSERT_TRUE(EncodeProductString(image, r.Chip, "JXC", &error)) << error;
    EXPECT_EQ(Libftdi(r, image).Product, "JXC");
    ASSERT_TRUE(EncodeProductString(image, r.Chip, kFactorBlock, &error)) << error;
    EXPECT_EQ(Libftdi(r, image).Product, kFactorBlock);

    const auto before = image;
    EXPECT_FALSE(EncodeProductString(image, r.Chip, kFactorBlock + "x", &error));
    EXPECT_NE(error.find("room for 15 characters"), std::string::npos) << error;
    EXPECT_EQ(image, before);
}

TEST(FtdiCodec, StringsOutsideTheChipsStringAreaAreRefusedUnchanged)
{
    const TChipCase& h = kChips[4];
    auto image = ChipImage(h, u"FT232H");
    image[0x10] = 0x98; // the product inside the FT232H's configuration bytes
    image[0x18] = image[0x11], image[0x19] = 3;
    const auto before = image;
    std::string error;
    EXPECT_FALSE(EncodeProductString(image, h.Chip, "JXC", &error));
    EXPECT_NE(error.find("FT232H"), std::string::npos) << error;
    EXPECT_EQ(image, before);
}

TEST(FtdiCodec, OnlyChipsOfAKnownLayoutAreNamedSupported)
{
    struct TCase {
        uint16_t Release;
        bool Known;
        const char* Name;
    };
    for (const TCase& c : {TCase{0x0600, true, "FT232R/FT245R"}, TCase{0x0400, true, "FT232BM/FT245BM"},
                           TCase{0x0900, true, "FT232H"}, TCase{0x1000, false, "FT-X series"},
                           TCase{0x0500, false, "FT2232C/D"}, TCase{0x2800, false, "an FTDI chip of release 0x2800"}}) {
        std::string name;
        EXPECT_EQ(ChipFromRelease(c.Release, &name).has_value(), c.Known) << c.Name;
        EXPECT_EQ(name, c.Name);
    }
}

TEST(FtdiCodec, DamagedImagesAreNotDecoded)
{
    auto image = ChipImage(kChips[1], u"Lumo");
    TEepromStrings strings;
    std::string error;
    auto outside = image;
    outside[0x11] = 200; // product length beyond the image
    EXPECT_FALSE(DecodeEepromStrings(outside, &strings, &error));
    EXPECT_FALSE(DecodeEepromStrings(std::vector<uint8_t>(100, 0), &strings, &error));
    image[0x20] ^= 1;
    EXPECT_FALSE(HasValidChecksum(image));
}
