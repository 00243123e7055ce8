// The stimulator's memory words and K721 groups.
#include "LogCapture.h"
#include "StimulatorFixture.h"

using namespace lumocal;
using namespace lumocal::test;

namespace {

// Registers a global test environment so that tests can search the captured log with
// TLogCapture::NextEndingWith; the pointer only makes the registration run during static
// initialisation.
const auto* const gLog = ::testing::AddGlobalTestEnvironment(new TLogCapture);

class K720Memory : public StimulatorFixture {
protected:
    // Adds the simulated stimulator on COM12 first and only then opens the port; returns the
    // simulator so the test can script its answers and inspect the commands it received.
    sim::TSimStimulator& Open(const sim::TStimulatorModel& model = sim::TStimulatorModel::K722())
    {
        auto& stim = AddStimulator(QStringLiteral("COM12"), model);
        OpenPlain();
        return stim;
    }

    // Reads the host-side image that GetFromEEPROM and SetAtEEPROM update, not the simulator's own
    // memory.
    uint16_t Word(int pos) const { return FComm->EEPROM().Value[static_cast<size_t>(pos)]; }
    // Reads the image filled by GetFromK721EEPROM; the tests below find white in words 0 to 7,
    // green in 8 to 15, the K group from 24 and the R group from 40.
    uint16_t Ledb(int index) const { return FComm->K721EEPROM().LEDB[static_cast<size_t>(index)]; }
};

} // namespace

// For a first argument of 1 the address is ten times the second plus the third, so 5 and 9 give
// 59; a first argument of 2 gives -1.
TEST(K720Address, BackgroundProgramPositions)
{
    EXPECT_EQ(TK720Comm::GetAddrEEPROM(1, 0, 0), 0);
    EXPECT_EQ(TK720Comm::GetAddrEEPROM(1, 5, 9), 59);
    EXPECT_EQ(TK720Comm::GetAddrEEPROM(1, 2, 3), 23);
    EXPECT_EQ(TK720Comm::GetAddrEEPROM(2, 2, 3), -1);
}

TEST_F(K720Memory, ReadsWordsIntoTheImage)
{
    auto& stim = Open();
    stim.ClearReceived();
    ASSERT_TRUE(FComm->GetFromEEPROM(42));
    ASSERT_TRUE(FComm->GetFromEEPROM(11, true));
    EXPECT_EQ(Word(11), sim::TStimulatorMemory::kWrongNominalValue);
    ASSERT_TRUE(FComm->GetFromEEPROM(2));
    EXPECT_EQ(Word(2), 450);
    // Both out-of-range positions fail without sending anything, so the command list below holds
    // only the three accepted reads.
    EXPECT_FALSE(FComm->GetFromEEPROM(1024));
    EXPECT_FALSE(FComm->GetFromEEPROM(-1));
    EXPECT_EQ(stim.Commands(), (QStringList{"JXN=V,O,0042", "JXN=V,O,0011", "JXN=V,O,0002"}));
}

TEST_F(K720Memory, KeepsTheLow16BitsOfAnAnswer)
{
    auto& stim = Open();
    // A silent stimulator answers nothing itself, so the injected line is the only answer: 70000
    // does not fit in 16 bits, and 70000 − 65536 leaves 4464.
    stim.SetSilent(true);
    InjectLater(stim, {"70000\r\nOK\r\n"});
    ASSERT_TRUE(FComm->GetFromEEPROM(5));
    EXPECT_EQ(Word(5), 4464);
}

TEST_F(K720Memory, TwoFailedReadsLeaveTheWord)
{
    auto& stim = Open();
    ASSERT_TRUE(FComm->GetFromEEPROM(52));
    // With error answers the read is sent twice and still fails; word 52 keeps the 20 that the
    // first read stored.
    stim.SetErrorAnswers(true);
    stim.ClearReceived();
    EXPECT_FALSE(FComm->GetFromEEPROM(52));
    EXPECT_EQ(Word(52), 20);
    EXPECT_EQ(stim.Commands(), (QStringList{"JXN=V,O,0052", "JXN=V,O,0052"}));
}

TEST_F(K720Memory, AnAnswerWithoutAWholeNumberIsAFailedRead)
{
    auto& stim = Open();
    ASSERT_TRUE(FComm->GetFromEEPROM(52));
    // The read before it left a number; none of these may come back as a value.
    ASSERT_TRUE(FComm->SendAndWait(QStringLiteral("K"), 4));
    stim.SetSilent(true);
    // Each answer comes with the text the log is expected to quote, which is the line without its
    // line end and without OK.
    const std::pair<QByteArray, QByteArray> answers[] = {
        {"OK\r\n", ""}, {"12x\r\nOK\r\n", "12x"}, {"100000000000000000000\r\nOK\r\n", "100000000000000000000"}};
    for (const auto& [answer, shown] : answers) {
        // Injected twice, once for each of the two attempts a failed read makes, so the retry sees
        // the same bad answer.
        InjectLater(stim, {answer, answer}, 40);
        EXPECT_FALSE(FComm->GetFromEEPROM(52)) << answer.toStdString();
        EXPECT_EQ(Word(52), 20) << answer.toStdString();
        EXPECT_NE(TLogCapture::NextEndingWith("K720 memory word 52 not a number: \"" + shown + "\""), "");
    }
}

TEST_F(K720Memory, WritesAWordToImageAndStimulator)
{
    auto& stim = Open();
    stim.ClearReceived();
    // The value comes first and the position second; the command carries the position as four
    // digits, then the value.
    EXPECT_TRUE(FComm->SetAtEEPROM(7, 3));
    EXPECT_EQ(stim.Commands(), QStringList{"JXN=V,I,0003,7"});
    EXPECT_EQ(stim.MemoryWord(3), 7);
    EXPECT_EQ(Word(3), 7);

    EXPECT_FALSE(FComm->SetAtEEPROM(1, 1024));
    EXPECT_NE(TLogCapture::NextEndingWith("Index out of Range"), "");
    stim.SetErrorAnswers(true);
    EXPECT_FALSE(FComm->SetAtEEPROM(30, 42)); // refused: the image keeps the value
    EXPECT_EQ(Word(42), 30);
    EXPECT_NE(TLogCapture::NextEndingWith("Try to set EEPROM Value at Pos 42"), "");
    EXPECT_NE(TLogCapture::NextEndingWith("Error writing EEPROM"), "");
    EXPECT_EQ(stim.Commands(), (QStringList{"JXN=V,I,0003,7", "JXN=V,I,0042,30"}));
}

TEST_F(K720Memory, ReadsTheK721Groups)
{
    Open(sim::TStimulatorModel::K721());
    ASSERT_TRUE(FComm->GetFromK721EEPROM());
    const uint16_t white[8] = {25, 100, 450, 0, 0, 0, 0, 0};
    const uint16_t green[8] = {10, sim::TStimulatorMemory::kWrongNominalValue, 20, 25, 50, 0, 0, 0};
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(Ledb(i), white[i]) << i;
        EXPECT_EQ(Ledb(8 + i), green[i]) << i;
    }
}

TEST_F(K720Memory, K721LinesAreReadValueByValue)
{
    auto& stim = Open(sim::TStimulatorModel::K721());
    ASSERT_TRUE(FComm->GetFromK721EEPROM());
    stim.SetSilent(true);
    // B,W,5,x,7 writes 5 to word 0, skips word 1 and writes 7 to word 2; the later B,?,9 then
    // overwrites word 0 with 9.
    InjectLater(stim, {"B,R,10,15,20,25\r\nB,W,5,x,7\r\nF,G,1,2\r\n"
                       "B,K,1,2,3,4,5,6,7,8,9,10\r\nB,?,9\r\nOK\r\n"});
    ASSERT_TRUE(FComm->GetFromK721EEPROM());
    EXPECT_EQ((std::vector<uint16_t>{Ledb(40), Ledb(41), Ledb(42), Ledb(43)}), (std::vector<uint16_t>{10, 15, 20, 25}));
    EXPECT_EQ(Ledb(1), 100); // "x" leaves the word
    EXPECT_EQ(Ledb(2), 7);
    EXPECT_EQ(Ledb(0), 9);   // an unknown letter counts as white
    EXPECT_EQ(Ledb(8), 10);  // the flash group changes nothing
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(Ledb(24 + i), i + 1);
    EXPECT_EQ(Ledb(32), 10); // values beyond the eighth stay within their colour
}

TEST_F(K720Memory, FailedGroupReadLeavesTheImage)
{
    auto& stim = Open(sim::TStimulatorModel::K721());
    stim.SetErrorAnswers(true);
    EXPECT_FALSE(FComm->GetFromK721EEPROM());
    // A failed group read stores nothing, so the image keeps its initial zero.
    EXPECT_EQ(Ledb(0), 0);
}
