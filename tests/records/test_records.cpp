/*
 * Checks the calibration records and their conversions: name lookups for process types, process
 * states and step states, what Clear and Reset keep, copies of process entries, colour conversions
 * with their error lines, decimal and general number formatting, and the rules that pick adjusted
 * programs for a colour's factor and decide whether its factor test passed.
 */
#include <cmath>
#include <limits>
#include <tuple>

#include <gtest/gtest.h>

#include "ColorFactor.h"
#include "DecimalFormat.h"
#include "K720Colors.h"
#include "K720Typedefs.h"
#include "LogCapture.h"
#include "QtPrint.h"

namespace lumocal {
namespace {

using test::TLogCapture;

// Registers the log capture for the whole run; gtest owns the environment, and the pointer is kept
// only so the call runs at start-up.
const auto* const gLog = ::testing::AddGlobalTestEnvironment(new TLogCapture);

TEST(Records, EveryShownNameReadsBackOnlyWhereItShould)
{
    // Names that read back give their own value; the others give the fallback.
    for (int t = 0; t < kProcessTypeCount; ++t) {
        const auto type = static_cast<TProcessType>(t);
        // Four types have shown names that do not read back; their lookup gives ptUnidentified.
        const bool readable = type != ptXenon && type != ptTDAC && type != ptTXenon && type != ptExtra;
        EXPECT_EQ(ProcessTypeFromName(ProcessTypeNames[t]), readable ? type : ptUnidentified)
            << ProcessTypeNames[t].toStdString();
    }
    for (int s = 0; s < kProcessStateCount; ++s) {
        const auto state = static_cast<TProcessState>(s);
        // Only csCalibrated's name fails to read back, giving csInvalid.
        EXPECT_EQ(ProcessStateFromName(ProcessStateNames[s]), state == csCalibrated ? csInvalid : state)
            << ProcessStateNames[s].toStdString();
    }
    for (int s = 0; s < kStepStateCount; ++s) {
        const auto state = static_cast<TStepState>(s);
        const bool readable = state != ssRetested && state != ssInterrupted;
        EXPECT_EQ(StepStateFromName(StepStateNames[s]), readable ? state : ssInvalid) << StepStateNames[s].toStdString();
    }
    EXPECT_EQ(ProcessTypeNames[ptXenon], "XENON");
    // Lookups match the whole text exactly: the capitalised step name maps to ssNotTol, its
    // lower-case form to ssInvalid.
    EXPECT_EQ(StepStateFromName("Out of Tolerance"), ssNotTol);
    EXPECT_EQ(StepStateFromName("out of tolerance"), ssInvalid);
    EXPECT_EQ(ProcessStateFromName("finished"), csInvalid);
    EXPECT_EQ(ProcessTypeFromName("LProg "), ptUnidentified);
}

TEST(Records, ClearAndResetKeepWhatTheyShould)
{
    TCallbackRec rec;
    // A fresh record starts at 0 for processID and DeviationMax, unlike the -1 and 10 that Clear
    // sets.
    EXPECT_EQ(rec.processID, 0);
    EXPECT_EQ(rec.DeviationMax, 0.0);
    rec.processID = 7;
    rec.msg = "busy";
    rec.color = clR;
    rec.step = 3;
    rec.Candela1 = 1.5;
    rec.Candela3 = 2.5;
    rec.tolerableDev = true;
    rec.time2 = 99;
    rec.Clear();
    EXPECT_EQ(rec.processID, -1);
    EXPECT_EQ(rec.step, -1);
    EXPECT_EQ(rec.DeviationMax, 10.0);
    EXPECT_EQ(rec.msg, "");
    EXPECT_EQ(rec.color, clW);
    EXPECT_EQ(rec.Candela1, 0.0);
    // Clear zeroes Candela1 but keeps Candela3.
    EXPECT_EQ(rec.Candela3, 2.5);
    EXPECT_FALSE(rec.tolerableDev);
    EXPECT_EQ(rec.time2, 0u);

    TK722FktTestColor color;
    color.isEnabled = true;
    color.isFullfilled = color.isFullfilled2 = true;
    color.state = ssTested;
    color.value = 1;
    color.value2 = 2;
    color.value3 = 3;
    color.adj.step = 4;
    color.adj.Candela3 = 5;
    color.rec.msg = "old";
    // Reset sets the colour and clears the verdicts, state, value, value2 and both nested records,
    // but keeps isEnabled, value3 and adj.Candela3.
    color.Reset(clB);
    EXPECT_EQ(color.color, clB);
    EXPECT_TRUE(color.isEnabled);
    EXPECT_FALSE(color.isFullfilled || color.isFullfilled2);
    EXPECT_EQ(color.state, ssInvalid);
    EXPECT_EQ(color.value, 0.0);
    EXPECT_EQ(color.value2, 0.0);
    EXPECT_EQ(color.value3, 3.0);
    // adj ends as a cleared record would: step -1, Candela3 kept.
    EXPECT_EQ(color.adj.step, -1);
    EXPECT_EQ(color.adj.Candela3, 5.0);
    EXPECT_EQ(color.rec.msg, "");
    EXPECT_EQ(color.rec.DeviationMax, 10.0);
}

TEST(Records, CopiesCarryTheSharedStates)
{
    TProcess entry;
    entry.status = csFailed;
    entry.data.msg = "x";
    // The brace list copies entry into two independent elements, so changing the first leaves the
    // second at csFailed.
    TProcArray list{entry, entry};
    list[0].status = csActive;
    EXPECT_EQ(list[0].status, csActive);
    EXPECT_EQ(list[1].status, csFailed);
    TProcess assigned;
    assigned = list[0];
    EXPECT_EQ(assigned.status, csActive);
    EXPECT_EQ(assigned.data.msg, "x");
}

TEST(Records, ColourConversions)
{
    const struct {
        TColorList Color;
        QString Letter;
        QString Name;
    } colours[] = {
        {clW, "W", "White"},           {clG, "G", "Green (525 nm)"},      {clO, "O", "Amber (590 nm)"},
        {clK, "K", "Royal Blue (455 nm)"}, {clB, "B", "Blue (470 nm)"}, {clR, "R", "Red (625 nm)"},
    };
    for (const auto& c : colours) {
        // Each colour's byte code is its enumerator's value, and every conversion must round-trip
        // through letter, byte, list and name.
        const auto code = static_cast<uint8_t>(c.Color);
        EXPECT_EQ(ColorList2Color(c.Color), c.Letter);
        EXPECT_EQ(ColorList2Byte(c.Color), code);
        EXPECT_EQ(Byte2Color(code), c.Letter);
        EXPECT_EQ(Byte2ColorList(code), c.Color);
        EXPECT_EQ(Color2Byte(c.Letter[0]), code);
        EXPECT_EQ(Color2ColorList(c.Letter), c.Color);
        EXPECT_EQ(Color2Name(c.Letter[0]), c.Name);
        EXPECT_EQ(Color2Name(c.Letter), c.Name);
    }
    // Outside the six colours, byte 6 gives no letter, and an unknown or lower-case letter gives
    // byte 0.
    EXPECT_EQ(Byte2Color(6), "");
    EXPECT_EQ(Color2Byte(QChar('X')), 0);
    EXPECT_EQ(Color2Byte(QChar('w')), 0);
    // The two Color2Name forms differ on unknown input: the character form gives "?", the string
    // form an empty text, also for more than one letter.
    EXPECT_EQ(Color2Name(QChar('X')), "?");
    EXPECT_EQ(Color2Name(QString("X")), "");
    EXPECT_EQ(Color2Name(QString("WG")), "");
}

TEST(Records, UnknownColoursFallBackToWhiteWithAnErrorLine)
{
    // Each fallback to clW also writes an error line naming the input, checked right after the
    // call.
    EXPECT_EQ(Color2ColorList("X"), clW);
    EXPECT_NE(TLogCapture::NextEndingWith("No Color \"X\""), "");
    EXPECT_EQ(Color2ColorList(""), clW);
    EXPECT_NE(TLogCapture::NextEndingWith("No Color \"\""), "");
    EXPECT_EQ(Byte2ColorList(200), clW);
    EXPECT_NE(TLogCapture::NextEndingWith("No Color code 200"), "");
}

TEST(Records, DecimalFormat)
{
    const struct {
        double Value;
        QString Text;
    } cases[] = {
        {3.0, "3"},           {0.95, "0.95"},       {0.000095, "0.000095"}, {0.00003, "0.00003"},
        {102.9, "102.9"},     {0.0000000004, "0"},  {-1.5, "-1.5"},         {-0.0000000001, "0"},
        {1.0000000006, "1.000000001"}, {450, "450"},
    };
    // FormatDecimal9 rounds to nine decimals and drops trailing zeros: 1.0000000006 becomes
    // 1.000000001, while 0.0000000004 and -0.0000000001 round to zero and print "0" without a
    // sign.
    for (const auto& c : cases)
        EXPECT_EQ(FormatDecimal9(c.Value), c.Text) << c.Value;
    EXPECT_EQ(FormatDecimal9(std::numeric_limits<double>::quiet_NaN()).toLower(), "nan");
    EXPECT_EQ(FormatDecimal(25.0, 4), "25");
    // The digits argument is a maximum: 25.0 prints no decimals, while 0.12345 rounds to four.
    EXPECT_EQ(FormatDecimal(0.12345, 4), "0.1235");
}

TEST(DecimalFormat, GeneralFormAsTheConsoleShowsIt)
{
    const struct {
        double Value;
        int Precision;
        QString Text;
    } cases[] = {
        {0.5, 4, "0.5"},          {1400, 4, "1400"},       {12345, 4, "1.235E4"},   {9.99996, 4, "10"},
        {0.00001, 4, "0.00001"},  {0.000001, 4, "1E-6"},   {-2.5e-7, 4, "-2.5E-7"}, {0, 4, "0"},
        {0.4464, 15, "0.4464"},   {1.0 / 3, 15, "0.333333333333333"},              {1e20, 15, "1E20"},
        {std::numeric_limits<double>::infinity(), 4, "INF"}, {std::numeric_limits<double>::quiet_NaN(), 4, "NAN"},
    };
    // With precision 4, values from 0.00001 up to 1400 print plainly, while 12345 (rounded to
    // 1.235E4) and 0.000001 switch to exponent form with an upper-case E and no plus sign; 9.99996
    // rounds up to 10.
    for (const auto& c : cases)
        EXPECT_EQ(FormatGeneral(c.Value, c.Precision), c.Text) << c.Value;
}

// Programs of one colour, enabled for it: (test type, state, value, the test's
// verdict within the deviation limit).
TK722FktTestArray Programs(std::initializer_list<std::tuple<TFktTestType, TStepState, double, bool>> rows)
{
    TK722FktTestArray programs;
    for (const auto& [type, state, value, fulfilled] : rows) {
        TK722FktTest program;
        program.testtype = type;
        // Only the blue record is filled and enabled, so queries for another colour see default
        // records.
        auto& record = program.color[clB];
        record.isEnabled = true;
        record.state = state;
        record.value = value;
        record.rec.tolerableDev = fulfilled;
        programs.push_back(program);
    }
    return programs;
}

// A failed reading (-1, -2, not a number, 0) must not pull the colour's factor to 0.
TEST(Records, ColourFactorAveragesOnlyAdjustedProgramsWithAFactor)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        TK722FktTestArray Programs;
        double Mean;
    } cases[] = {
        {Programs({{ftTLBG, ssAdjusted, 1.2, true}, {ftTLBG, ssAdjusted, 1.3, true}}), 1.25},
        {Programs({{ftTLBG, ssAdjusted, 1.2, true}, {ftTLBG, ssAdjusted, -1, true}, {ftTLBG, ssAdjusted, -2, true},
                   {ftTLBG, ssAdjusted, nan, true}, {ftTLBG, ssAdjusted, 0, true}}),
         1.2},
        {Programs({{ftTLBG, ssAdjusted, 1.2, true}, {ftTLBG, ssNotTol, 5, true}, {ftTLF, ssAdjusted, 5, true},
                   {ftTLBG, ssEnabled, 5, true}}),
         1.2},
        {Programs({{ftTLBG, ssAdjusted, -1, true}}), 0},
        {Programs({}), 0},
    };
    // Only ftTLBG programs in ssAdjusted with a positive, finite value count. The first case
    // averages (1.2 + 1.3) / 2 = 1.25. The second drops -1, -2, NaN and 0 and keeps 1.2. When no
    // program counts, the result is 0.
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(MeanAdjustedFactor(c.Programs, clB), c.Mean);
    // The clW records were left at their defaults, so none counts.
    EXPECT_EQ(MeanAdjustedFactor(cases[0].Programs, clW), 0) << "another colour's records";
}

// The colour passes only when every program that was to be measured was measured
// within the limit.
TEST(Records, FactorTestPassesOnlyWhenEveryProgramWasMeasuredWithinTheLimit)
{
    const struct {
        const char* Name;
        TK722FktTestArray Programs;
        bool Passed;
    } cases[] = {
        {"all within", Programs({{ftTLBG, ssTested, 0, true}, {ftTLBG, ssTested, 0, true}}), true},
        {"one outside", Programs({{ftTLBG, ssTested, 0, true}, {ftTLBG, ssTested, 0, false}}), false},
        {"one failed", Programs({{ftTLBG, ssTested, 0, true}, {ftTLBG, ssFailed, 0, true}}), false},
        {"one interrupted", Programs({{ftTLBG, ssTested, 0, true}, {ftTLBG, ssInterrupted, 0, true}}), false},
        {"one never ran", Programs({{ftTLBG, ssTested, 0, true}, {ftTLBG, ssEnabled, 0, true}}), false},
        {"one not measured", Programs({{ftTLBG, ssTested, 0, true}, {ftTLBG, ssNotTol, 0, false}}), false},
        {"only adjusted", Programs({{ftTLBG, ssAdjusted, 0, true}}), false},
        {"not a background", Programs({{ftTLBG, ssTested, 0, true}, {ftTLF, ssEnabled, 0, false}}), true},
        {"disabled", Programs({{ftTLBG, ssTested, 0, true}, {ftTLBG, ssDisabled, 0, false}}), true},
        {"none", Programs({}), true},
    };
    // In these cases every ftTLBG program that is not disabled must be ssTested with tolerableDev
    // set; an ftTLF program is ignored whatever its state, and an empty list passes.
    for (const auto& c : cases)
        EXPECT_EQ(FactorTestPassed(c.Programs, clB), c.Passed) << c.Name;
}

TEST(Records, OnlyPositiveNumbersAreReadings)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // A reading is good only when positive and finite: zero, negatives, NaN and infinity all fail,
    // while 1e-12 passes.
    for (const double failed : {nan, inf, -1.0, -2.0, 0.0, -0.5})
        EXPECT_FALSE(IsGoodReading(failed)) << failed;
    for (const double good : {1e-12, 0.5, 47.3})
        EXPECT_TRUE(IsGoodReading(good)) << good;
}

} // namespace
} // namespace lumocal
