// The libftdi1 provider's own decoding and encoding of the bridge's strings, on byte buffers.
#include <gtest/gtest.h>

#include "FtdiEepromCodec.h"

using namespace lumocal::d2xx;

namespace {

std::vector<uint8_t> Descriptor(const std::string& text)
{
    std::vector<uint8_t> d{static_cast<uint8_t>(2 + 2 * text.size()), 3};
    for (const char c : text) {
        d.push_back(static_cast<uint8_t>(c));
        d.push_back(0);
    }
    return d;
}

// A 93x46 image as an R chip leaves the maker: strings from 0x18, offsets with 0x80.
std::vector<uint8_t> RChipImage(const std::string& manufacturer, const std::string& product, const std::string& serial)
{
    std::vector<uint8_t> image(128, 0);
    image[2] = 0x03, image[3] = 0x04, image[4] = 0x01, image[5] = 0x60;
    size_t at = 0x18;
    const std::string* texts[] = {&manufacturer, &product, &serial};
    for (size_t i = 0; i < 3; ++i) {
        const auto d = Descriptor(*texts[i]);
        image[0x0E + 2 * i] = static_cast<uint8_t>(0x80 | at);
        image[0x0F + 2 * i] = static_cast<uint8_t>(d.size());
        std::copy(d.begin(), d.end(), image.begin() + static_cast<long>(at));
        at += d.size();
    }
    const uint16_t checksum = EepromChecksum(image);
    image[126] = static_cast<uint8_t>(checksum & 0xFF);
    image[127] = static_cast<uint8_t>(checksum >> 8);
    return image;
}

const std::string kFactorBlock("JXC\x39\x30\x80\xFF\x01\x32\x10\x27\x10\x27\x10\x27", 15);

} // namespace

TEST(FtdiCodec, DescriptorKeepsEveryByteValue)
{
    std::string all;
    for (int b = 1; b < 256; b += 7)
        all += static_cast<char>(b);
    const auto d = Descriptor(all);
    std::string text;
    ASSERT_TRUE(DecodeStringDescriptor(d.data(), d.size(), &text));
    EXPECT_EQ(text, all);

    const uint8_t notString[] = {4, 2, 'A', 0};
    const uint8_t tooLong[] = {8, 3, 'A', 0};
    EXPECT_FALSE(DecodeStringDescriptor(notString, sizeof notString, &text));
    EXPECT_FALSE(DecodeStringDescriptor(tooLong, sizeof tooLong, &text));
}

TEST(FtdiCodec, ProductRoundTripKeepsTheOtherStrings)
{
    auto image = RChipImage("FTDI", "Lumo Monitor", "LU4711");
    std::string error;
    ASSERT_TRUE(EncodeProductString(image, kFactorBlock, &error)) << error;
    TEepromStrings strings;
    ASSERT_TRUE(DecodeEepromStrings(image, &strings, &error)) << error;
    EXPECT_EQ(strings.Product, kFactorBlock);
    EXPECT_EQ(strings.Manufacturer, "FTDI");
    EXPECT_EQ(strings.Serial, "LU4711");
    EXPECT_TRUE(HasValidChecksum(image));
    EXPECT_EQ(image[0x0E] & 0x80, 0x80); // the 93x46 marker stays
    EXPECT_EQ(image[2], 0x03);           // the header is untouched
}

TEST(FtdiCodec, StringsBeyondTheAreaAreRefusedUnchanged)
{
    auto image = RChipImage("FTDI", "x", "LU4711");
    const auto before = image;
    std::string error;
    // 4 + 38 + 6 = 48 characters fit an R chip's area, 49 do not.
    EXPECT_TRUE(EncodeProductString(image, std::string(38, 'p'), &error)) << error;
    image = before;
    EXPECT_FALSE(EncodeProductString(image, std::string(39, 'p'), &error));
    EXPECT_EQ(image, before);
}

TEST(FtdiCodec, DamagedImagesAreNotDecoded)
{
    auto image = RChipImage("FTDI", "Lumo", "LU4711");
    TEepromStrings strings;
    std::string error;
    auto outside = image;
    outside[0x11] = 200; // product length beyond the image
    EXPECT_FALSE(DecodeEepromStrings(outside, &strings, &error));
    EXPECT_FALSE(DecodeEepromStrings(std::vector<uint8_t>(100, 0), &strings, &error));
    image[0x20] ^= 1;
    EXPECT_FALSE(HasValidChecksum(image));
}
