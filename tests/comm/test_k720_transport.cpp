/*
 * Exercises the K720 link against a simulated stimulator. A command goes out trimmed, prefixed
 * with JX and ended by CR, and the received bytes are assembled into lines until an OK or error
 * line closes the answer. The kind passed to SendAndWait decides how the answer is read back: as
 * text, as a line list, as a number, or not waited for at all. Further tests cover timeouts and
 * late answers, caps on line length, line count and unsolicited input, commands from other threads
 * or from inside a wait, refused control characters, a closed port, and the receive log's rate
 * limit.
 */
#include <thread>

#include <QTimer>

#include "LogCapture.h"
#include "LogRateLimit.h"
#include "StimulatorFixture.h"

using namespace lumocal;
using namespace lumocal::test;

namespace {

// One table row: the blocks are injected in turn as the answer to a Q command sent with Kind, and
// the remaining fields are the expected return value, WaitCmd state, ResultString, ResultInteger
// and ResultIsInteger.
struct AnswerCase {
    const char* Name;
    unsigned Kind;
    QList<QByteArray> Blocks;
    bool Ok;
    uint32_t State;
    QString Text;
    int Integer;
    bool IsInteger = false;
};

const auto* const gLog = ::testing::AddGlobalTestEnvironment(new TLogCapture);

class K720Transport : public StimulatorFixture {};

} // namespace

TEST_F(K720Transport, CommandGoesOutFramedAndItsAnswerComesBack)
{
    auto& stim = AddStimulator();
    OpenPlain();
    stim.ClearReceived();
    // Surrounding spaces are trimmed before the JX prefix and CR are added, as the received bytes
    // show.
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
    // Reading the rows: a lone CR inside a line is dropped, so 7, CR, X reads as 7X. Kind 1 joins
    // data lines with CRLF. Kind 4 also parses a number and marks it whole only when the whole
    // line parses, so 12x gives 12 but not whole, while $1F gives 31. A line containing ER ends in
    // state 254 instead of 255, yet kind 4 with a number before the error line still succeeds.
    const AnswerCase cases[] = {
        {"split line", 3, {"12", "34\r\nOK\r\n"}, true, 255, "1234", 0},
        {"blank lines dropped, lone CR ignored", 3, {"  \r\n\r\n7\rX\n", "OK\n"}, true, 255, "7X", 0},
        {"two data lines", 1, {"a\r\n", "b\r\nOK\r\n"}, true, 255, "a\r\nb", 0},
        {"kind 4 text", 4, {"abc\r\nOK\r\n"}, true, 255, "abc", 0},
        {"kind 4 partial number", 4, {"12x\r\nOK\r\n"}, true, 255, "12x", 12},
        {"kind 4 number before error line", 4, {"17\r\nERROR 3\r\n"}, true, 255, "17", 17, true},
        {"kind 4 hex", 4, {"$1F\r\n", "OK\r\n"}, true, 255, "$1F", 31, true},
        {"error line", 3, {"4\r\nERROR 3\r\n"}, false, 254, "4", 0},
        {"ER anywhere ends as error", 3, {"USER\r\n"}, false, 254, "", 0},
        {"control characters around lines", 3, {QByteArray("\x13" "7\x00\r\n\x13OK\x1b\r\n", 11)}, true, 255, "7", 0},
        {"kind 4 number with a NUL", 4, {QByteArray("2138695\0\r\nOK\r\n", 14)}, true, 255, "2138695", 2138695, true},
        {"kind 4 bare OK keeps no earlier number", 4, {"OK\r\n"}, true, 255, "", 0},
        {"kind 4 beyond 32 bits", 4, {"100000000000000000000000\r\nOK\r\n"}, true, 255, "100000000000000000000000", 0},
    };
    // The stimulator is silent, so each row's blocks are the only answer to its command.
    for (const auto& c : cases) {
        InjectLater(stim, c.Blocks);
        EXPECT_EQ(FComm->SendAndWait(QStringLiteral("Q"), c.Kind), c.Ok) << c.Name;
        EXPECT_EQ(FComm->WaitCmd(), c.State) << c.Name;
        EXPECT_EQ(FComm->ResultString(), c.Text) << c.Name;
        EXPECT_EQ(FComm->ResultInteger(), c.Integer) << c.Name;
        EXPECT_EQ(FComm->ResultIsInteger(), c.IsInteger) << c.Name;
    }
}

TEST_F(K720Transport, LineListAnswer)
{
    auto& stim = AddStimulator();
    OpenPlain();
    stim.SetSilent(true);
    InjectLater(stim, {"L1\r\nL2\r\n", "OK\r\n"});
    // Kind 5 keeps the data lines as a list instead of one string.
    ASSERT_TRUE(FComm->SendAndWait(QStringLiteral("Q"), 5));
    EXPECT_EQ(FComm->ResultStrings(), (QStringList{"L1", "L2"}));
}

TEST_F(K720Transport, DataAfterTheTerminatorLeavesTheAnswerOpenUntilTimeout)
{
    auto& stim = AddStimulator();
    OpenPlain();
    stim.SetSilent(true);
    // The 456 line after OK keeps the answer from completing, so the command times out instead of
    // returning 123.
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
    // The late answer moves the timed-out command's state to done, so the next command gets only
    // its own answer.
    stim.Inject("late\r\nOK\r\n");
    EXPECT_TRUE(WaitFor([&] { return FComm->WaitCmd() == TK720Comm::kDone; }));
    stim.SetSilent(false);
    ASSERT_TRUE(FComm->SendAndWait(QStringLiteral("S=A"), 3));
    EXPECT_EQ(FComm->ResultString(), QStringLiteral("05.03.2024"));
}

TEST_F(K720Transport, LinesNoCommandCanUseAreNotKept)
{
    auto& stim = AddStimulator();
    OpenPlain();
    stim.SetSilent(true);
    QByteArray flood;
    // Two thousand unsolicited lines arrive with no command waiting; the log names the first one
    // and says that later ones are dropped until the next command.
    for (int i = 0; i < 2000; ++i)
        flood += "unsolicited " + QByteArray::number(i) + "\r\n";
    stim.Inject(flood);
    QByteArray dropLine;
    EXPECT_TRUE(WaitFor(
        [&] {
            if (dropLine.isEmpty())
                dropLine = TLogCapture::NextEndingWith("further ones until the next command too: unsolicited 0", 1);
            return !dropLine.isEmpty();
        },
        5000));

    // While a command waits, its answer may not grow without bound either.
    QByteArray longAnswer;
    for (int i = 0; i < TK720Comm::kMaxAnswerLines + 100; ++i)
        longAnswer += "L\r\n";
    // kMaxAnswerLines plus 100 lines arrive before OK; only kMaxAnswerLines of them are kept, and
    // the answer still ends normally.
    InjectLater(stim, {longAnswer, "OK\r\n"}, 100);
    ASSERT_TRUE(FComm->SendAndWait(QStringLiteral("Q"), 5));
    EXPECT_EQ(FComm->ResultStrings().size(), TK720Comm::kMaxAnswerLines);
}

TEST_F(K720Transport, KindSixReturnsAtOnceAndItsAnswerArrivesUnclaimed)
{
    auto& stim = AddStimulator();
    OpenPlain();
    stim.ClearReceived();
    // Kind 6 returns true with state done right after sending; its answer arrives later unclaimed
    // and must not be taken as the next command's answer.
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
    // A 100 KiB line without a line end is cut to kMaxLineLength characters, yet the CRLF and OK
    // after it still close the answer.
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
    QString firmware;
    std::thread engine([&] {
        // Sent from a worker thread, and the result is read there too, because results are kept
        // per sending thread.
        ok = FComm->SendAndWait(QStringLiteral("S"), 3);
        firmware = FComm->ResultString();
        done = true;
    });
    EXPECT_TRUE(WaitFor([&] { return done.load(); }, 5000));
    engine.join();
    EXPECT_TRUE(ok);
    EXPECT_EQ(firmware, sim::TStimulatorModel::K722().Firmware);
    EXPECT_EQ(FComm->ResultString(), QString()) << "results belong to the thread that sent the command";
}

TEST_F(K720Transport, CommandsFromTwoThreadsTakeTurnsAndKeepTheirOwnAnswers)
{
    auto& stim = AddStimulator();
    OpenPlain();
    stim.SetAnswerDelay(300); // the worker's exchange is still in flight when the UI thread sends
    std::atomic<bool> done{false};
    QString workerAnswer;
    std::thread engine([&] {
        if (FComm->SendAndWait(QStringLiteral("S"), 3))
            workerAnswer = FComm->ResultString();
        done = true;
    });
    // The UI thread sends only once the worker's command is outstanding, so the two really
    // overlap; it waits its turn, and the stimulator receives the worker's JXS first.
    ASSERT_TRUE(WaitFor([&] { return FComm->CommandOutstanding(); }, 5000));
    EXPECT_EQ(FComm->SendCmd(QStringLiteral("S=A")), QStringLiteral("05.03.2024"));
    EXPECT_TRUE(WaitFor([&] { return done.load(); }, 5000));
    engine.join();
    EXPECT_EQ(workerAnswer, sim::TStimulatorModel::K722().Firmware);
    EXPECT_EQ(stim.Received(), QByteArray("JXS\rJXS=A\r"));
}

TEST_F(K720Transport, CommandStartedInsideACommandsWaitIsRefused)
{
    auto& stim = AddStimulator();
    OpenPlain();
    stim.SetAnswerDelay(200);
    stim.ClearReceived();
    bool innerResult = true;
    bool innerRan = false;
    // Fires while the outer command waits, which shows that the wait runs the event loop; the
    // nested command must fail without sending anything.
    QTimer::singleShot(50, [&] {
        innerResult = FComm->SendAndWait(QStringLiteral("Z"), 1);
        innerRan = true;
    });
    ASSERT_TRUE(FComm->SendAndWait(QStringLiteral("S"), 3));
    EXPECT_TRUE(innerRan);
    EXPECT_FALSE(innerResult);
    EXPECT_EQ(FComm->ResultString(), sim::TStimulatorModel::K722().Firmware);
    EXPECT_EQ(stim.Received(), QByteArray("JXS\r"));
}

TEST_F(K720Transport, CommandWithControlCharactersIsNotSent)
{
    auto& stim = AddStimulator();
    OpenPlain();
    stim.ClearReceived();
    // An embedded CR or an escape character refuses the command before anything is sent.
    EXPECT_FALSE(FComm->SendAndWait(QStringLiteral("S\rZ"), 3));
    EXPECT_FALSE(FComm->SendAndWait(QString::fromLatin1("S\x1b", 2), 3));
    ASSERT_TRUE(FComm->SendAndWait(QStringLiteral("S\r"), 3)) << "a line end at the end is trimmed, not refused";
    EXPECT_EQ(stim.Received(), QByteArray("JXS\r"));
}

TEST_F(K720Transport, CommandOnAClosedPortFailsAtOnce)
{
    // No stimulator was added and no port opened; the command fails without waiting and leaves the
    // timeout state.
    EXPECT_FALSE(FComm->SendAndWait(QStringLiteral("S"), 3));
    EXPECT_EQ(FComm->WaitCmd(), TK720Comm::kTimeout);
}

TEST_F(K720Transport, AFloodOfBlocksIsLoggedWithinTheRateLimit)
{
    const QString port = QStringLiteral("COM13"); // a key of its own for the rate limit
    auto& stim = AddStimulator(port);
    OpenPlain(port);
    // Log lines queued before the flood are discarded so they cannot be counted.
    TLogCapture::Receiver().TakeQueued();
    const QByteArray notice = "COM13: more than 200 lines in 5 s, further lines suppressed";
    const auto isReceiveOrNotice = [&](const QByteArray& line) {
        return line.contains("]K720 recv") || line.endsWith(notice);
    };
    QByteArray line;
    int logged = 0;
    // One block at a time, each waited for, until the notice or far past the limit.
    for (int block = 0; block < 2 * kLinkLineRate.Burst && !line.endsWith(notice); ++block) {
        stim.Inject("x\r\n");
        bool seen = false;
        ASSERT_TRUE(WaitFor([&] {
            for (std::optional<QByteArray> next; !seen && (next = TLogCapture::Receiver().Next(0));)
                seen = isReceiveOrNotice(line = *next);
            return seen;
        }));
        // Only receive lines are counted; the notice ends the loop, and exactly Burst receive
        // lines must have been logged before it.
        logged += line.contains("]K720 recv");
    }
    EXPECT_TRUE(line.endsWith(notice));
    EXPECT_EQ(logged, kLinkLineRate.Burst);
}
