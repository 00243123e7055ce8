/*
 * Checks the text lines built from a stimulator's capability word, and the number parser used for
 * answers.
 */
#include <gtest/gtest.h>

#include "K720CommUnit.h"
#include "QtPrint.h"
#include "StimulatorReport.h"

using namespace lumocal;

TEST(StimulatorReport, CapabilityLinesFollowTheBitOrder)
{
    // Four bits, each adding its line in ascending bit order.
    const QStringList lines = CapabilityLines(0x1 | 0x80 | 0x200 | 0x800000);
    EXPECT_EQ(lines, (QStringList{"\tXENON Flash", "\tViking intensities", "\tFull Color functions",
                                  "\tMultistep stimulus"}));
    // The camera bits and 0x2000000 add no capability line.
    EXPECT_TRUE(CapabilityLines(0x4000 | 0x8000 | 0x400000 | 0x2000000).isEmpty());
    EXPECT_EQ(CapabilityLines(0x100), QStringList{QString::fromUtf8("\tCalibrated to 2cds/m²")});
}

TEST(StimulatorReport, ProgramTypeFollowsTheVikingBit)
{
    EXPECT_EQ(ProgramTypeLine(0x80), "Programtype Nicolet (Viking)");
    EXPECT_EQ(ProgramTypeLine(0x7F), "Programtype Vardel (JX)");
}

TEST(StimulatorReport, CameraTable)
{
    // The camera comes from bits 0x4000, 0x8000 and 0x400000 alone, since 0x3FFF and 0x80 change
    // nothing; 0x400000 combined with either of the other two names no camera.
    const std::pair<uint32_t, const char*> cases[] = {
        {0x0, "Camera: labtec webcam pro"},       {0x4000, "Camera: labtec webcam"},
        {0x8000, "Camera: IDS UEye"},              {0xC000 | 0x3FFF, "Camera: Hercules classic link"},
        {0x400000, "Camera: Hercules link"},       {0x404000, ""},
        {0x408000 | 0x80, ""},
    };
    for (const auto& [word, line] : cases)
        EXPECT_EQ(CameraLine(word), QString::fromLatin1(line)) << std::hex << word;
}

TEST(AnswerInteger, WholeAndPartialNumbers)
{
    struct Case {
        const char* Text;
        int Value;
        bool Whole;
    };
    // A leading $, 0x or x reads hex, so x10 is 16; trailing characters keep the leading digits
    // but clear the whole flag.
    const Case cases[] = {
        {"17", 17, true},     {"  -42", -42, true}, {"+5", 5, true},     {"$1F", 31, true},
        {"0x1f", 31, true},   {"x10", 16, true},    {"12x", 12, false},  {"-12x", 12, false},
        {"abc", 0, false},    {"", 0, false},       {"$", 0, false},     {"9Z", 9, false},
    };
    for (const auto& c : cases) {
        // Preset to the opposite of the expected flag, so the check proves the parser writes it.
        bool whole = !c.Whole;
        EXPECT_EQ(ParseAnswerInteger(QString::fromLatin1(c.Text), &whole), c.Value) << c.Text;
        EXPECT_EQ(whole, c.Whole) << c.Text;
    }
}
