// Command templates, the capability word and the full-colour switch.
#include "LogCapture.h"
#include "StimulatorFixture.h"

using namespace lumocal;
using namespace lumocal::test;

namespace {

// Registers the log-capturing environment once for the whole test program; the pointer is only
// there so the registration runs at start-up.
const auto* const gLog = ::testing::AddGlobalTestEnvironment(new TLogCapture);

class K720Commands : public StimulatorFixture {
protected:
    // Opens as the station does, then forgets the opening's commands.
    sim::TSimStimulator& Open(const sim::TStimulatorModel& model, uint32_t word)
    {
        auto& stim = AddStimulator(QStringLiteral("COM12"), model);
        FComm->OpenK720();
        EXPECT_TRUE(FComm->Active());
        // Setting the word after the open fixes the station's copy to each test's value; clearing
        // afterwards drops every command the open and this write sent.
        FComm->SetConfiguration(word);
        stim.ClearReceived();
        return stim;
    }
};

} // namespace

TEST(K720BuildCmd, ReplacesEveryPlaceholderIgnoringCase)
{
    const struct {
        QString Template, Op1, Np1, Op2, Np2, Expected;
    } cases[] = {
        {"L={color},{step}", "{color}", "W", "{step}", "3", "L=W,3"},
        {"L={COLOR},{Step}", "{color}", "R", "{step}", "10", "L=R,10"},
        {"{x}{X}-{x}", "{x}", "ab", "{y}", "?", "abab-ab"},
        {"{a}", "{a}", "{b}", "{b}", "z", "z"}, // op1 first, then op2
        {"N=V,I,{pos},{value}", "", "oops", "{value}", "7", "N=V,I,{pos},7"},
    };
    // In the {a} case, op1 turns {a} into {b} and op2 then turns that into z; an empty op1
    // replaces nothing, so "oops" never appears.
    for (const auto& c : cases)
        EXPECT_EQ(TK720Comm::BuildCmd(c.Template, c.Op1, c.Np1, c.Op2, c.Np2), c.Expected) << c.Template.toStdString();
    // The short form gives only one pair and replaces {Color} regardless of its case.
    EXPECT_EQ(TK720Comm::BuildCmd(QStringLiteral("M={Color},50"), QStringLiteral("{color}"), QStringLiteral("G")),
              QStringLiteral("M=G,50"));
}

TEST(K720Capabilities, EachGetterTestsItsOwnBitAndTheCameraCode)
{
    using TGetter = bool (TK720Comm::*)() const;
    // Twenty-one getters with the bit each must test.
    const std::pair<TGetter, uint32_t> getters[] = {
        {&TK720Comm::GetHasXenon, 0x1},           {&TK720Comm::GetHasORLeds, 0x2},
        {&TK720Comm::GetHasRBLeds, 0x4},          {&TK720Comm::GetHasHalo, 0x8},
        {&TK720Comm::GetHasNoColorFilter, 0x10},  {&TK720Comm::GetHasFlimGlaucoma, 0x20},
        {&TK720Comm::GetHasGreenLeds, 0x40},      {&TK720Comm::GetHasViking, 0x80},
        {&TK720Comm::GetHas2CDS, 0x100},          {&TK720Comm::GetHasFullColor, 0x200},
        {&TK720Comm::GetHasFlimmer, 0x400},       {&TK720Comm::GetHasUV, 0x800},
        {&TK720Comm::GetHas2ColProg, 0x1000},     {&TK720Comm::GetHas30CD, 0x2000},
        {&TK720Comm::GetHasMultiflash, 0x10000},  {&TK720Comm::GetHasXSHFlash, 0x20000},
        {&TK720Comm::GetHasBGDimUp, 0x40000},     {&TK720Comm::GetHasLils, 0x80000},
        {&TK720Comm::GetHasPupillo, 0x100000},    {&TK720Comm::GetEOGEnabled, 0x200000},
        {&TK720Comm::GetHasMultiStep, 0x800000},
    };
    TK720Comm comm; // not open: assigning the word sends nothing
    for (const auto& [getter, bit] : getters) {
        comm.SetConfiguration(bit);
        EXPECT_TRUE((comm.*getter)()) << std::hex << bit;
        // All other bits are set here, so a getter that tested a neighbour's bit would still read
        // true.
        comm.SetConfiguration(0xFFFFFFFFu & ~bit);
        EXPECT_FALSE((comm.*getter)()) << std::hex << bit;
    }
    comm.SetConfiguration(0x00C004);
    EXPECT_TRUE(comm.GetHasRBLeds());
    // GetCameraCode keeps bits that the getter list leaves out: 0x00C004 gives 0x00C000 without
    // the RB LED bit, and 0x404000 is kept whole.
    EXPECT_EQ(comm.GetCameraCode(), 0x00C000u);
    comm.SetConfiguration(0x404000);
    EXPECT_EQ(comm.GetCameraCode(), 0x404000u);
}

TEST_F(K720Commands, ReadsTheWordAndTheCapsText)
{
    auto& stim = Open(sim::TStimulatorModel::K722(), 0);
    // GetCaps is the word's decimal text.
    EXPECT_EQ(FComm->GetConfiguration(), sim::TStimulatorModel::K722().Capabilities);
    EXPECT_EQ(FComm->GetCaps(), QString::number(sim::TStimulatorModel::K722().Capabilities));
    stim.SetErrorAnswers(true);
    EXPECT_EQ(FComm->GetConfiguration(), 0u);
    EXPECT_EQ(FComm->GetCaps(), QString());
    // Each of the four reads sends its own JXK, including the two answered with an error.
    EXPECT_EQ(stim.Commands(), (QStringList{"JXK", "JXK", "JXK", "JXK"}));
}

TEST_F(K720Commands, ChangeConfigurationOnAK722)
{
    // Cap 512 sets the full-colour bit 0x200 and −512 clears it; for example 0x204 with −512
    // becomes 0x004 and sends "JXK=4", while 0x004 with 512 becomes 0x204, 516 in decimal.
    const struct {
        const char* Name;
        bool AutoSend;
        uint32_t Word;
        int Cap;
        uint32_t Result;
        QStringList Wire;
    } cases[] = {
        {"on when already on", true, 0x204, 512, 0x204, {}},
        {"off when already off", true, 0x004, -512, 0x004, {}},
        {"off", true, 0x204, -512, 0x004, {"JXK=4"}},
        {"on", true, 0x004, 512, 0x204, {"JXK=516"}},
        {"on, station copy only", false, 0x004, 512, 0x204, {}},
        {"nothing to switch", true, 0x204, 0, 0x204, {}},
    };
    auto& stim = Open(sim::TStimulatorModel::K722(), 0);
    for (const auto& c : cases) {
        // Auto-send is off while each case's word is set, so only ChangeConfiguration's own
        // command reaches the wire.
        FComm->SetAutoSendValue(false);
        FComm->SetConfiguration(c.Word);
        FComm->SetAutoSendValue(c.AutoSend);
        stim.ClearReceived();
        EXPECT_EQ(FComm->ChangeConfiguration(c.Cap), c.Result) << c.Name;
        EXPECT_EQ(FComm->Configuration(), c.Result) << c.Name;
        EXPECT_EQ(stim.Commands(), c.Wire) << c.Name;
    }
    // The "on" case sent "JXK=516", the last write with auto-send on, so the stimulator holds
    // 0x204.
    EXPECT_EQ(stim.Model().Capabilities, 0x204u); // the last write the stimulator took
}

TEST_F(K720Commands, ChangeConfigurationOnAK721ReplacesTheWord)
{
    auto& stim = Open(sim::TStimulatorModel::K721(), 0x2046);
    FComm->SetAutoSendValue(true);
    // 0x2046 lacks the 0x200 bit, so switching off changes nothing and sends nothing.
    EXPECT_EQ(FComm->ChangeConfiguration(-512), 0x2046u);
    EXPECT_TRUE(stim.Commands().isEmpty());
    // On a K721 the capability replaces the word: the result is 512, not 0x2046 | 0x200.
    EXPECT_EQ(FComm->ChangeConfiguration(512), 512u);
    EXPECT_EQ(stim.Commands(), QStringList{"JXK=512"});
}

TEST_F(K720Commands, OtherModelsAndRefusedWrites)
{
    auto& stim = Open(sim::TStimulatorModel::K720(), 0x602004);
    FComm->SetAutoSendValue(true);
    // On a K720 the full-colour switch leaves the word alone and sends nothing.
    EXPECT_EQ(FComm->ChangeConfiguration(512), 0x602004u);
    EXPECT_TRUE(stim.Commands().isEmpty());

    // A write the stimulator refuses still changes the station's copy.
    stim.SetErrorAnswers(true);
    FComm->SetConfiguration(0x602204);
    EXPECT_EQ(FComm->Configuration(), 0x602204u);
    // 0x602204 is 6300164 in decimal, the form both the log line and the command use.
    EXPECT_NE(TLogCapture::NextEndingWith("Try to set Configuration to 6300164"), "");
    EXPECT_NE(TLogCapture::NextEndingWith("Error writing Config"), "");
    EXPECT_EQ(stim.Commands(), QStringList{"JXK=6300164"});
}
