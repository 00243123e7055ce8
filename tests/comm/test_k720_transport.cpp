#include <thread>

#include "StimulatorFixture.h"

using namespace lumocal;
using namespace lumocal::test;

namespace {

struct AnswerCase {
    const char* Name;
    unsigned Kind;
    QList<QByteArray> Blocks;
    bool Ok;
    uint32_t State;
    QString Text;
    int Integer;
};

class K720Transport : public StimulatorFixture {};

} // namespace

TEST_F(K720Transport, CommandGoesOutFramedAndItsAnswerComesBack)
{
    auto& stim = AddStimulator();
    OpenPlain();
    stim.ClearReceived();
    ASSERT_TRUE(FComm->SendAndWait(QStringLiteral("  S "), 3));
    EXPECT_EQ(FComm->ResultString(), sim::TStimulatorModel::K722().Firmware);
    EXPECT_EQ(stim.Received(), QByteArray("JXS\r"));
    EXPECT_EQ(FComm->SendCmd(QStringLiteral("S=A")), QStringLiteral("05.03.2024"));
}

TEST_F(K720Transport, AnswersAssembledFromBlocks)
{
    auto& stim = AddStimulator();
    OpenPlain();
    stim.SetSilent(true);
    const AnswerCase cases[] = {
        {"split line", 3, {"12", "34\r\nOK\r\n"}, true, 255, "1234", 0},
        {"blank lines dropped, lone CR ignored", 3, {"  \r\n\r\n7\rX\n", "OK\n"}, true, 255, "7X", 0},
        {"two data lines", 1, {"a\r\n", "b\r\nOK\r\n"}, true, 255, "a\r\nb", 0},
        {"kind 4 text", 4, {"abc\r\nOK\r\n"}, true, 255, "abc", 0},
        {"kind 4 partial number", 4, {"12x\r\nOK\r\n"}, true, 255, "12x", 12},
        {"kind 4 number before error line", 4, {"17\r\nERROR 3\r\n"}, true, 255, "17", 17},
        {"kind 4 hex", 4, {"$1F\r\n", "OK\r\n"}, true, 255, "$1F", 31},
        {"error line", 3, {"4\r\nERROR 3\r\n"}, false, 254, "4", 31},
        {"ER anywhere ends as error", 3, {"USER\r\n"}, false, 254, "", 31},
    };
    for (const auto& c : cases) {
        InjectLater(stim, c.Blocks);
        EXPECT_EQ(FComm->SendAndWait(QStringLiteral("Q"), c.Kind), c.Ok) << c.Name;
        EXPECT_EQ(FComm->WaitCmd(), c.State) << c.Name;
        EXPECT_EQ(FComm->ResultString(), c.Text) << c.Name;
        EXPECT_EQ(FComm->ResultInteger(), c.Integer) << c.Name;
    }
}

TEST_F(K720Transport, LineListAnswer)
{
    auto& stim = AddStimulator();
    OpenPlain();
    stim.SetSilent(true);
    InjectLater(stim, {"L1\r\nL2\r\n", "OK\r\n"});
    ASSERT_TRUE(FComm->SendAndWait(QStringLiteral("Q"), 5));
    EXPECT_EQ(FComm->ResultStrings(), (QStringList{"L1", "L2"}));
}

TEST_F(K720Transport, DataAfterTheTerminatorLeavesTheAnswerOpenUntilTimeout)
{
    auto& stim = AddStimulator();
    OpenPlain();
    stim.SetSilent(true);
    InjectLater(stim, {"123\r\nOK\r\n456\r\n"});
    EXPECT_FALSE(FComm->SendAndWait(QStringLiteral("Q"), 3));
    EXPECT_EQ(FComm->WaitCmd(), TK720Comm::kTimeout);
}

TEST_F(K720Transport, LateAnswerAfterTimeoutDoesNotLeakIntoTheNextCommand)
{
    auto& stim = AddStimulator();
    OpenPlain();
    stim.SetSilent(true);
    EXPECT_FALSE(FComm->SendAndWait(QStringLiteral("S"), 3));
    EXPECT_EQ(FComm->WaitCmd(), TK720Comm::kTimeout);
    stim.Inject("late\r\nOK\r\n");
    EXPECT_TRUE(WaitFor([&] { return FComm->WaitCmd() == TK720Comm::kDone; }));
    stim.SetSilent(false);
    ASSERT_TRUE(FComm->SendAndWait(QStringLiteral("S=A"), 3));
    EXPECT_EQ(FComm->ResultString(), QStringLiteral("05.03.2024"));
}

TEST_F(K720Transport, KindSixReturnsAtOnceAndItsAnswerArrivesUnclaimed)
{
    auto& stim = AddStimulator();
    OpenPlain();
    stim.ClearReceived();
    EXPECT_TRUE(FComm->SendAndWait(QStringLiteral("Z"), 6));
    EXPECT_EQ(FComm->WaitCmd(), TK720Comm::kDone);
    EXPECT_TRUE(WaitFor([&] { return stim.Received() == "JXZ\r"; }));
    ASSERT_TRUE(FComm->SendAndWait(QStringLiteral("S=A"), 3));
    EXPECT_EQ(FComm->ResultString(), QStringLiteral("05.03.2024"));
}

TEST_F(K720Transport, EndlessLineIsCappedAndTheAnswerStillCompletes)
{
    auto& stim = AddStimulator();
    OpenPlain();
    stim.SetSilent(true);
    InjectLater(stim, {QByteArray(100 * 1024, 'A'), "\r\nOK\r\n"});
    ASSERT_TRUE(FComm->SendAndWait(QStringLiteral("Q"), 3));
    EXPECT_EQ(FComm->ResultString(), QString(TK720Comm::kMaxLineLength, QLatin1Char('A')));
}

TEST_F(K720Transport, CommandFromAnotherThreadIsAnsweredThroughTheUiThread)
{
    AddStimulator();
    OpenPlain();
    std::atomic<bool> done{false};
    bool ok = false;
    std::thread engine([&] {
        ok = FComm->SendAndWait(QStringLiteral("S"), 3);
        done = true;
    });
    EXPECT_TRUE(WaitFor([&] { return done.load(); }, 5000));
    engine.join();
    EXPECT_TRUE(ok);
    EXPECT_EQ(FComm->ResultString(), sim::TStimulatorModel::K722().Firmware);
}

TEST_F(K720Transport, CommandOnAClosedPortFailsAtOnce)
{
    EXPECT_FALSE(FComm->SendAndWait(QStringLiteral("S"), 3));
    EXPECT_EQ(FComm->WaitCmd(), TK720Comm::kTimeout);
}
