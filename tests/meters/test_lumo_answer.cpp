// The luminance meter's answer evaluation, stability test, factor-block checks and value format.
#include <cmath>

#include <gtest/gtest.h>

#include "LightValueFormat.h"
#include "LumoAnswer.h"
#include "LumoFactorBlock.h"

using namespace lumocal;

TEST(LumoAnswer, ValueLines)
{
    // A Final of nullopt means the line is no answer and the query keeps waiting. NewValue is set
    // for lines with the value prefix even when the number fails to parse, as with "1,5" or "inf".
    const struct {
        const char* Line;
        std::optional<TLumoWait> Final;
        double Value;
        const char* Entity;
        bool NewValue;
    } cases[] = {
        {"V 1.234 E+02 CD/M2", lwSucceeded, 123.4, "CD/M2", true},
        {"V 5.5 E-01 FL", lwSucceeded, 0.55, "FL", true},
        {"V -1.5 E+00 CD/M2", lwSucceeded, -1.5, "CD/M2", true},
        {"OVL", lwOverload, 0, "", false},
        {"V OVL E+00 CD/M2", lwOverload, 0, "", false},
        {"ERROR 12", lwFailed, 0, "", false},
        {"V 1,5 E+00 CD/M2", lwFailed, 0, "", true},
        {"V inf E+00 CD/M2", lwFailed, 0, "", true},
        {"FLOOD", std::nullopt, 0, "", false}, // a stray line: the query waits on
        {"", std::nullopt, 0, "", false},
    };
    for (const auto& c : cases) {
        const TLumoAnswer a = EvaluateLumoAnswer(lwValue, QString::fromLatin1(c.Line));
        EXPECT_EQ(a.Final, c.Final) << c.Line;
        EXPECT_EQ(a.NewValue, c.NewValue) << c.Line;
        // Value and Entity are compared only on success; for example, "1.234 E+02" reads as 123.4.
        if (a.Final == lwSucceeded) {
            EXPECT_DOUBLE_EQ(a.Value, c.Value) << c.Line;
            EXPECT_EQ(a.Entity, QLatin1String(c.Entity)) << c.Line;
        }
    }
}

TEST(LumoAnswer, IdentityAcknowledgeAndRange)
{
    // The first character is dropped, so "#JX,LUMO" yields "JX,LUMO". The stray cases show that
    // text is needed on both sides of the comma.
    EXPECT_EQ(EvaluateLumoAnswer(lwIdentity, QStringLiteral("xAAA,BBB,12345,1.0")).Identity,
              QStringLiteral("AAA,BBB,12345,1.0"));
    EXPECT_EQ(EvaluateLumoAnswer(lwIdentity, QStringLiteral("ERROR")).Final, lwFailed);
    // Only an identity identifies: a stray line leaves the query waiting.
    for (const char* stray : {"", "OK", "#JX", "#JX,", "#,LUMO"})
        EXPECT_EQ(EvaluateLumoAnswer(lwIdentity, QLatin1String(stray)).Final, std::nullopt) << stray;
    EXPECT_EQ(EvaluateLumoAnswer(lwIdentity, QStringLiteral("#JX,LUMO")).Identity, QStringLiteral("JX,LUMO"));
    EXPECT_EQ(EvaluateLumoAnswer(lwAcknowledge, QStringLiteral("RAN:AUTO ON")).Final, lwSucceeded);
    EXPECT_EQ(EvaluateLumoAnswer(lwAcknowledge, QStringLiteral("ERROR")).Final, lwFailed);
    // When no answer is expected, even a valid acknowledgement does not end the query.
    EXPECT_EQ(EvaluateLumoAnswer(lwNoAnswer, QStringLiteral("RAN:AUTO ON")).Final, std::nullopt);
    // A number in the second field is the range. A non-number there gives -1, and a missing unit
    // field gives 0.
    EXPECT_EQ(RangeOfAnswer(QStringLiteral("RAN 3 CD/M2")), 3);
    EXPECT_EQ(RangeOfAnswer(QStringLiteral("RAN x CD/M2")), -1);
    EXPECT_EQ(RangeOfAnswer(QStringLiteral("RAN 3")), 0);
}

TEST(LumoAnswer, Stability)
{
    // Against 100 with a tolerance of 0.02, 99 to 101 passes and 103 fails. Any negative reading
    // fails, but all zeros pass.
    EXPECT_TRUE(IsStable({100, 101, 99}, 0.02));
    EXPECT_FALSE(IsStable({100, 103, 99}, 0.02));
    EXPECT_FALSE(IsStable({-2, -2, -2}, 0.02));
    EXPECT_FALSE(IsStable({100, -1, -1}, 0.02));
    EXPECT_TRUE(IsStable({0, 0, 0}, 0.02));
}

TEST(LumoFactorBlock, RangeOfStorableFactors)
{
    TFactorArray factors{1, 1, 1, 1, 1, 1};
    EXPECT_TRUE(UnstorableFactor(factors).isEmpty());
    // Scaled values can run from 1 to 65535, which is 0.0001 to 6.5535. 6.55355 scales to 65535.5,
    // which rounds half to even to 65536 and no longer fits.
    for (const double bad : {7.0, 0.0, -1.0, std::nan(""), 6.55355})
        EXPECT_FALSE(UnstorableFactor({1, 1, bad, 1, 1, 1}).isEmpty()) << bad;
    EXPECT_TRUE(UnstorableFactor({6.5535, 0.0001, 1, 1, 1, 1}).isEmpty());
}

TEST(LumoFactorBlock, ZeroBytesBeforeTheEnd)
{
    const auto block = [](std::initializer_list<uint16_t> scaled) {
        TLumoFactorData b{};
        b[0] = 'J', b[1] = 'X', b[2] = 'C';
        size_t at = 3;
        for (const uint16_t v : scaled) {
            b[at++] = static_cast<uint8_t>(v & 0xFF);
            b[at++] = static_cast<uint8_t>(v >> 8);
        }
        return b;
    };
    QString refusal;
    // 12800 is 0x3200, whose low byte is zero, so AvoidZeroBytes raises it to 12801, which is
    // 1.2801.
    auto moved = block({12800, 10000, 10000, 10000, 10000, 12800}); // 1.28 twice
    ASSERT_TRUE(AvoidZeroBytes(moved, &refusal));
    EXPECT_EQ(moved, block({12801, 10000, 10000, 10000, 10000, 12801}));

    // 128 is 0x0080. As the last factor, its zero high byte is the block's final byte, which is
    // allowed.
    auto lastSmall = block({10000, 10000, 10000, 10000, 10000, 128}); // 0.0128 as the last
    const auto kept = lastSmall;
    EXPECT_TRUE(AvoidZeroBytes(lastSmall, &refusal));
    EXPECT_EQ(lastSmall, kept);

    // As the first factor, the zero high byte falls inside the block, and adding one still leaves
    // it zero. The block is therefore refused, and the message names the factor.
    auto firstSmall = block({128, 10000, 10000, 10000, 10000, 10000});
    EXPECT_FALSE(AvoidZeroBytes(firstSmall, &refusal));
    EXPECT_TRUE(refusal.contains(QStringLiteral("0.0128")));
}

TEST(LumoValueFormat, UpToFiveDecimals)
{
    // Values are rounded to five decimals with trailing zeros dropped; -0.000001 rounds to zero
    // and loses its sign.
    EXPECT_EQ(FormatLumoValue(123.4), QStringLiteral("123.4"));
    EXPECT_EQ(FormatLumoValue(0.000123456), QStringLiteral("0.00012"));
    EXPECT_EQ(FormatLumoValue(-2), QStringLiteral("-2"));
    EXPECT_EQ(FormatLumoValue(-0.000001), QStringLiteral("0"));
    EXPECT_EQ(FormatLumoValue(std::nan("")), QStringLiteral("NAN"));
}
