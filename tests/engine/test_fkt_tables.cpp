/*
 * Checks the function-test program tables that FktTestResultsFor builds from a model number and a
 * capability mask: table sizes, sample rows' values, which colours the LED bits enable, the 25 to
 * 30 cd/m² background swap, and each colour record's starting state. It also checks GetMaxCandela
 * per colour and the process list that BuildCalibrationProcesses builds from a colour list.
 * EnabledLetters is the helper that most table tests use to compare a program's enabled colours as
 * one string.
 */
#include <gtest/gtest.h>

#include "CalibrationList.h"
#include "FktTestTables.h"
#include "K720Abgleich.h"
#include "K720Colors.h"
#include "K722Capabilities.h"
#include "QtPrint.h"

namespace lumocal {
namespace {

// All three LED capability bits together, so a table enables every colour that its rows list
// unless a case drops some bits.
constexpr uint32_t kAllLeds = capRBLeds | capORLeds | capGreenLeds;

// Joins the ColorLetter of each enabled record in array order, giving an empty string when none is
// enabled. It also checks that each record's state agrees with its isEnabled flag, so a mismatch
// fails the calling test.
QString EnabledLetters(const TK722FktTest& program)
{
    QString letters;
    for (const auto& record : program.color) {
        EXPECT_EQ(record.state, record.isEnabled ? ssEnabled : ssDisabled);
        if (record.isEnabled)
            letters += ColorLetter(record.color);
    }
    return letters;
}

TEST(FktTestTables, EachModelAndVariantHasItsSize)
{
    // kAllLeds is ORed into each case's Caps; for example, 722 with cap2CDS keeps 24 programs,
    // while adding capViking raises it to 31.
    const struct {
        int VerNum;
        uint32_t Caps;
        size_t Programs;
    } cases[] = {
        {722, 0, 24}, {722, cap2CDS, 24}, {722, capViking | cap2CDS, 31}, {720, 0, 24},
        {721, 0, 25}, {721, cap2CDS, 25}, {721, capViking, 31},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FktTestResultsFor(c.VerNum, c.Caps | kAllLeds).size(), c.Programs)
            << c.VerNum << " caps " << c.Caps;
}

// Rows are addressed by position, so these indices rely on the table sizes checked above.
TEST(FktTestTables, RowsCarryTheirModelsValues)
{
    const auto k722 = FktTestResultsFor(722, kAllLeds);
    const auto k722Cds = FktTestResultsFor(722, kAllLeds | cap2CDS);
    const auto k721 = FktTestResultsFor(721, kAllLeds);
    const auto k721Cds = FktTestResultsFor(721, kAllLeds | cap2CDS);
    const auto viking722 = FktTestResultsFor(722, kAllLeds | capViking);
    const auto viking721 = FktTestResultsFor(721, kAllLeds | capViking);

    EXPECT_EQ(k722[0].name, "+ 0,5 lg");
    EXPECT_EQ(k722[0].short_, "TLF_p05");
    EXPECT_EQ(k722[0].luminance, 9.5);
    EXPECT_EQ(k722Cds[0].luminance, 6.3);
    EXPECT_EQ(k722Cds[10].luminance, 0.000063);
    EXPECT_EQ(EnabledLetters(k722[11]), "K");
    EXPECT_EQ(k722[14].testtype, ftTOnOff);
    EXPECT_EQ(k722[14].short_, "TOnOff_3");
    EXPECT_EQ(EnabledLetters(k722[14]), "WGOBR");
    EXPECT_EQ(k722[23].short_, "TLBG_7");
    EXPECT_EQ(k722[23].luminance, 450);
    EXPECT_EQ(k722[23].group, 0);

    // On the 721, row 11 has group -1 and no enabled colour, while row 0 has an empty short name.
    EXPECT_EQ(k721[0].short_, "");
    EXPECT_EQ(k721[0].group, 3);
    EXPECT_EQ(k721[8].group, 2);
    EXPECT_EQ(k721[11].group, -1);
    EXPECT_EQ(EnabledLetters(k721[11]), "");
    EXPECT_EQ(EnabledLetters(k721[1]), "WBR");
    EXPECT_EQ(k721[16].group, 4);
    EXPECT_EQ(k721Cds[1].short_, "TLF_Standard");
    EXPECT_EQ(k721Cds[21].short_, "TLBG_4");
    EXPECT_EQ(EnabledLetters(k721Cds[21]), "BR");
    EXPECT_EQ(k721Cds[21].group, 3);
    EXPECT_EQ(k721Cds[24].group, 2);

    EXPECT_EQ(viking722[2].name, "1,00 log");
    EXPECT_EQ(EnabledLetters(viking722[2]), "WGO");
    EXPECT_EQ(viking722[6].name, "1,50 log (~ND1)");
    EXPECT_EQ(viking722[6].luminance, 0.747);
    EXPECT_EQ(viking722[17].name, "0,25 log (~ND2)");
    EXPECT_EQ(viking722[17].luminance, 0.008);
    EXPECT_EQ(viking722[18].luminance, 32);
    EXPECT_EQ(viking722[30].luminance, 102.9);
    EXPECT_EQ(EnabledLetters(viking722[30]), "WGOBR");
    EXPECT_EQ(viking722[30].short_, "");
    EXPECT_EQ(viking721[0].group, 2);
    EXPECT_EQ(viking721[12].group, 0);
    EXPECT_EQ(viking721[18].luminance, 31);
    EXPECT_EQ(EnabledLetters(viking721[18]), "WBR");
    EXPECT_EQ(viking721[30].group, 7);
}

TEST(FktTestTables, ColoursNeedTheirLeds)
{
    const struct {
        uint32_t Caps;
        QString Letters; // of the K722's 25 cd/m² background, listed for every colour
    } cases[] = {
        {kAllLeds, "WGOKBR"},
        {capORLeds | capGreenLeds, "WGOK"},
        {capRBLeds, "WBR"},
        {capGreenLeds, "WG"},
        {0, "W"},
    };
    // Row 20 is the K722's 25 cd/m² background, which lists every colour.
    for (const auto& c : cases) {
        const auto programs = FktTestResultsFor(722, c.Caps);
        EXPECT_EQ(EnabledLetters(programs[20]), c.Letters) << c.Caps;
        // With the RB LEDs present, B and R may appear, so only masks without capRBLeds scan the
        // whole table.
        if (c.Caps & capRBLeds)
            continue;
        for (const auto& program : programs) // never B or R, wherever the table lists them
            EXPECT_FALSE(program.color[clB].isEnabled || program.color[clR].isEnabled) << program.name.toStdString();
    }
}

TEST(FktTestTables, The25BackgroundBecomes30WithThe30CDBackground)
{
    for (const int verNum : {722, 721}) {
        const auto plain = FktTestResultsFor(verNum, kAllLeds);
        const auto with30 = FktTestResultsFor(verNum, kAllLeds | cap30CD);
        int changed = 0;
        for (size_t i = 0; i < plain.size(); ++i) {
            // Only a background row (ftTLBG) at exactly 25 cd/m² changes; every other row keeps
            // its luminance. The 721 has two such rows and the 722 has one.
            const bool becomes30 = plain[i].testtype == ftTLBG && plain[i].luminance == 25;
            EXPECT_EQ(with30[i].luminance, becomes30 ? 30 : plain[i].luminance) << verNum << " row " << i;
            changed += becomes30;
        }
        EXPECT_EQ(changed, verNum == 721 ? 2 : 1);
    }
}

TEST(FktTestTables, ColourRecordsStartReset)
{
    const auto programs = FktTestResultsFor(722, kAllLeds);
    for (int c = 0; c < kColorCount; ++c) {
        // Every colour record of row 17 sits at the index of its own colour, with both fulfilled
        // flags cleared, adj.step at -1 and DeviationMax at 10.
        const auto& record = programs[17].color[static_cast<size_t>(c)];
        EXPECT_EQ(record.color, static_cast<TColorList>(c));
        EXPECT_FALSE(record.isFullfilled || record.isFullfilled2);
        EXPECT_EQ(record.adj.step, -1);
        EXPECT_EQ(record.rec.DeviationMax, 10.0);
    }
}

TEST(FktTestTables, MaxCandela)
{
    // Expected values are indexed by colour for argument 3; argument 2 gives 0 for every colour.
    const int32_t expected[kColorCount] = {4000, 1750, 1750, 200, 650, 1000};
    for (int c = 0; c < kColorCount; ++c) {
        EXPECT_EQ(TK720Thread::GetMaxCandela(3, static_cast<TColorList>(c)), expected[c]);
        EXPECT_EQ(TK720Thread::GetMaxCandela(2, static_cast<TColorList>(c)), 0);
    }
    EXPECT_EQ(TK720Thread::GetMaxCandela(3, clO), 1750);
}

} // namespace

// The workbench's list: calculations then tests in list order, a colour the stimulator
// lacks or an unchecked one invalid, and tests left out on request.
TEST(FktTestTables, CalibrationProcessesFollowTheColourList)
{
    // The colours are R and W (checked), G (unchecked) and O (checked). The capabilities lack the
    // OR LEDs, so amber is invalid for lack of LEDs and green is invalid because it is unchecked.
    auto engine = CreateEngine<TLumoCalibThread>(true);
    const QList<TCalibrationColour> colours = {{clR, true}, {clW, true}, {clG, false}, {clO, true}};
    ASSERT_TRUE(BuildCalibrationProcesses(*engine, colours, capRBLeds | capGreenLeds));
    const auto& list = engine->myProcess();
    // The comparison starts at entry 3, so expected[i] is list[i + 3]; the entries before it are
    // not checked here.
    ASSERT_EQ(list.size(), 11u);
    const struct {
        QString Name;
        TProcessType Type;
        TProcessState State;
    } expected[] = {
        {"Calculate Factor Red (625 nm)", ptLProg, csEnabled}, {"Calculate Factor White", ptLProg, csEnabled},
        {"Calculate Factor Green (525 nm)", ptLProg, csInvalid}, {"Calculate Factor Amber (590 nm)", ptLProg, csInvalid},
        {"Test Factor Red (625 nm)", ptTLProg, csEnabled},       {"Test Factor White", ptTLProg, csEnabled},
        {"Test Factor Green (525 nm)", ptTLProg, csInvalid},     {"Test Factor Amber (590 nm)", ptTLProg, csInvalid},
    };
    for (size_t i = 0; i < std::size(expected); ++i) {
        const TProcess& p = list[i + 3];
        // Each entry's ID equals its position in the list.
        EXPECT_EQ(p.ID, i + 3);
        EXPECT_EQ(p.name, expected[i].Name);
        EXPECT_EQ(p.procType, expected[i].Type) << i;
        EXPECT_EQ(p.status, expected[i].State) << i;
        EXPECT_EQ(p.param1, ColorLetter(p.color));
        EXPECT_TRUE(p.process);
    }
    // Passing false leaves the tests out. Entry 7 (Test Factor Red, i = 4) becomes csDisabled,
    // while entry 9 (Test Factor Green) stays csInvalid because an invalid colour is not changed
    // to disabled.
    ASSERT_TRUE(BuildCalibrationProcesses(*engine, colours, capRBLeds | capGreenLeds, false));
    EXPECT_EQ(list.at(7).status, csDisabled) << "no test without --no-test's tests";
    EXPECT_EQ(list.at(9).status, csInvalid);
}

} // namespace lumocal
