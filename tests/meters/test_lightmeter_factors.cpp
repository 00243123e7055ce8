/*
 * Tests the meter's colour correction factors and the factor block that stores them: three
 * signature bytes 'J','X','C', then each factor times ten thousand as a 16-bit value, low byte
 * first. FactorsToBlock writes the whole block. FactorsFromBlock accepts a block only if its
 * signature matches. setColorFactor and FactorsFromBlock both report through the OnFactorChange
 * callback. Each test builds its own TTestMeter, so no factor carries over from one test to the
 * next.
 */
#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "LightmeterFixture.h"

namespace lumocal {
namespace {

using test::TTestMeter;

using TFactorChanges = std::vector<std::pair<TColorList, double>>;

// Records each OnFactorChange with the factor the sender reports at that moment.
void RecordFactorChanges(TTestMeter& meter, TFactorChanges& changes) {
    // The callback reads the factor back from the sender, so each recorded pair shows the value
    // that is already stored when the change is announced.
    meter.SetOnFactorChange([&changes](ILightmeter* sender, TColorList color) {
        changes.emplace_back(color, sender->getColorFactor(color));
    });
}

TEST(LightmeterFactors, DefaultBlockHoldsSignatureSixOnesAndZeros) {
    TTestMeter meter(500);
    TLumoFactorData block;
    // Filling the block with 0xEE first shows that FactorsToBlock overwrites every byte, including
    // the bytes after the six factors, which must come out as zero.
    block.fill(0xEE);
    meter.FactorsToBlock(block);

    TLumoFactorData expected{};
    expected[0] = 'J';
    expected[1] = 'X';
    expected[2] = 'C';
    for (int i = 0; i < kColorCount; ++i) {
        expected[3 + 2 * i] = 0x10;
        expected[4 + 2 * i] = 0x27;
    }
    EXPECT_EQ(block, expected);
}

TEST(LightmeterFactors, EncodesEachFactorTimesTenThousandHalfToEven) {
    struct TCase {
        double Factor;
        uint8_t Low, High;
    } const cases[] = {
        {1.2345, 0x39, 0x30},                              // 12345
        {1.00025, 0x12, 0x27},                             // 10002.5 -> 10002
        {1.00035, 0x14, 0x27},                             // 10003.5 -> 10004
        {7.0, 0x70, 0x11},                                 // 70000, low 16 bits 4464
        {0.0, 0x00, 0x00},     {std::nan(""), 0x00, 0x00}, // cannot be stored
    };
    // Colour clK has index 3, so its bytes sit at 3 + 2*3 = 9 and 10. For example, 0x39 then 0x30
    // reads as 0x3039, which is 12345.
    for (const auto& c : cases) {
        TTestMeter meter(500);
        meter.setColorFactor(clK, c.Factor);
        TLumoFactorData block;
        meter.FactorsToBlock(block);
        EXPECT_EQ(block[9], c.Low) << c.Factor;
        EXPECT_EQ(block[10], c.High) << c.Factor;
        EXPECT_EQ(block[3], 0x10) << "other colours keep 1.0";
    }
}

TEST(LightmeterFactors, RoundTripThroughBlockFiresOncePerColourInOrder) {
    TTestMeter source(500);
    const double factors[kColorCount] = {0.9876, 1.2345, 7.0, 1.0, 0.5, 2.5};
    for (int i = 0; i < kColorCount; ++i)
        source.setColorFactor(static_cast<TColorList>(i), factors[i]);
    TLumoFactorData block;
    source.FactorsToBlock(block);

    TTestMeter target(500);
    TFactorChanges changes;
    RecordFactorChanges(target, changes);
    target.FactorsFromBlock(block);

    // Orange was given 7.0, which reads back as 0.4464. clK is reported even though its 1.0 equals
    // the default, so every colour fires, changed or not.
    const TFactorChanges expected = {{clW, 0.9876}, {clG, 1.2345}, {clO, 0.4464},
                                     {clK, 1.0},    {clB, 0.5},    {clR, 2.5}};
    ASSERT_EQ(changes.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(changes[i].first, expected[i].first);
        EXPECT_DOUBLE_EQ(changes[i].second, expected[i].second) << i;
    }
}

TEST(LightmeterFactors, BlockWithoutSignatureChangesNothing) {
    TTestMeter source(500);
    source.setColorFactor(clW, 2.0);
    TLumoFactorData good;
    source.FactorsToBlock(good);

    // The signature must be exactly 'J','X','C', in that case and order. A fresh target keeps clW
    // at 1.0 unless a block is wrongly accepted.
    for (const char* signature : {"\0\0\0", "JXD", "jxc", "XJC"}) {
        TLumoFactorData block = good;
        std::copy(signature, signature + 3, block.begin());
        TTestMeter target(500);
        TFactorChanges changes;
        RecordFactorChanges(target, changes);
        target.FactorsFromBlock(block);
        EXPECT_TRUE(changes.empty()) << signature;
        EXPECT_EQ(target.getColorFactor(clW), 1.0) << signature;
    }
}

TEST(LightmeterFactors, SetColorFactorNotifiesSenderAndIgnoresUnknownColour) {
    TTestMeter meter(500);
    TFactorChanges changes;
    RecordFactorChanges(meter, changes);
    meter.setColorFactor(clB, 0.75);
    // kColorCount is one past the last colour, so this call neither stores nor notifies. Reading
    // index -1 gives NaN.
    meter.setColorFactor(static_cast<TColorList>(kColorCount), 3.0);
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].first, clB);
    EXPECT_EQ(changes[0].second, 0.75);
    EXPECT_TRUE(std::isnan(meter.getColorFactor(static_cast<TColorList>(-1))));
}

} // namespace
} // namespace lumocal
