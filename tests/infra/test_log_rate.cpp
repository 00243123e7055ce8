// The rate limit on instrument links' lines, seen on the wire, with time
// driven by the test.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include <QFile>

#include "Log.h"
#include "LogCapture.h"
#include "LogConfig.h"
#include "LogModule.h"
#include "SysLog.h"

namespace lumocal {
namespace {

using test::TLogCapture;

const auto* const gLog = ::testing::AddGlobalTestEnvironment(new TLogCapture);

constexpr int kBurst = kLinkLineRate.Burst;
constexpr int64_t kInterval = kLinkLineRate.IntervalMs;

std::atomic<int64_t> gNow{1'000'000};

int64_t FakeNow()
{
    return gNow.load();
}

struct TKey {
    QString Link;
    TDebSrc Source;
    TSysLogSeverity Severity;
};

class LogRate : public ::testing::Test {
protected:
    static void SetUpTestSuite() { TLogModule::Instance().LinkLineLimiter().SetClock(&FakeNow); }
    void SetUp() override { TLogCapture::Receiver().TakeQueued(); } // "jx.log started"

    // Offers count lines of one key as a link would; returns how many went out.
    static int Offer(const TKey& key, int count)
    {
        int admitted = 0;
        for (int i = 0; i < count; ++i)
            if (AdmitLinkLine(key.Link, key.Source, key.Severity)) {
                LogSourceMessage(key.Source, key.Severity, key.Link + QStringLiteral(" line"));
                ++admitted;
            }
        return admitted;
    }

    static TRFC3164SysLog Next()
    {
        TRFC3164SysLog msg;
        const QByteArray line = TLogCapture::Receiver().Next().value_or("(nothing received)");
        EXPECT_TRUE(msg.SetLogMsg(line)) << line.constData();
        return msg;
    }

    // The next line must be text, sent under the key's source and severity.
    static void ExpectNext(const TKey& key, const QString& text)
    {
        const TRFC3164SysLog msg = Next();
        EXPECT_TRUE(msg.GetMsg().endsWith(QLatin1Char(']') + text))
            << msg.GetMsg().toStdString() << " is not " << text.toStdString();
        EXPECT_EQ(msg.GetTag().sProcess, QString::fromLatin1(DebSrcTag(key.Source)));
        EXPECT_EQ(msg.GetSeverity(), key.Severity);
    }

    static void ExpectLines(const TKey& key, int count)
    {
        for (int i = 0; i < count && !HasFailure(); ++i)
            ExpectNext(key, key.Link + QStringLiteral(" line"));
    }

    static void ExpectSuppressionStart(const TKey& key)
    {
        ExpectNext(key, key.Link + QStringLiteral(
                                       ": more than 200 lines in 5 s, further lines suppressed"));
    }

    static void ExpectSummary(const TKey& key, int count)
    {
        ExpectNext(key, key.Link + QStringLiteral(": %1 lines suppressed").arg(count));
    }

    // A line of another kind; the next line received must be this one.
    static void SendMarker() { LogError(QStringLiteral("marker")); }
    static void ExpectMarker()
    {
        const TRFC3164SysLog msg = Next();
        EXPECT_TRUE(msg.GetMsg().endsWith(QStringLiteral("]marker"))) << msg.GetMsg().toStdString();
    }
};

TEST_F(LogRate, ABurstPassesThenTheLinkIsHeldUntilItsIntervalEnds)
{
    const TKey rx{QStringLiteral("COM91"), DEB_VSTR, jxsdebug};
    EXPECT_EQ(Offer(rx, kBurst + 50), kBurst);
    ExpectLines(rx, kBurst);
    ExpectSuppressionStart(rx);

    gNow += kInterval - 1;
    EXPECT_EQ(Offer(rx, 1), 0);
    SendMarker(); // the count is not due yet
    ExpectMarker();

    gNow += 1; // the interval has ended: the count, then a new burst
    EXPECT_EQ(Offer(rx, kBurst + 1), kBurst);
    ExpectSummary(rx, 51);
    ExpectLines(rx, kBurst);
    ExpectSuppressionStart(rx);

    // A quiet link's count goes out with the next line of any kind.
    gNow += kInterval;
    SendMarker();
    ExpectSummary(rx, 1);
    ExpectMarker();
    // and only once: the link's next line starts afresh
    EXPECT_EQ(Offer(rx, 1), 1);
    ExpectLines(rx, 1);
}

TEST_F(LogRate, LinksSourcesAndSeveritiesAreLimitedApart)
{
    const TKey flooded{QStringLiteral("COM92"), DEB_DEV0, jxsdebug};
    EXPECT_EQ(Offer(flooded, kBurst + 1), kBurst);
    ExpectLines(flooded, kBurst);
    ExpectSuppressionStart(flooded);

    const TKey others[] = {
        {QStringLiteral("COM93"), DEB_DEV0, jxsdebug},
        {QStringLiteral("COM92"), DEB_DEV0, jxserror},
        {QStringLiteral("COM92"), DEB_VSTR, jxsdebug},
    };
    for (const TKey& other : others) {
        EXPECT_EQ(Offer(other, 1), 1) << other.Link.toStdString();
        ExpectLines(other, 1);
    }
    gNow += kInterval;
    SendMarker();
    ExpectSummary(flooded, 1);
    ExpectMarker();
}

TEST_F(LogRate, LinesFilteredByTheConfigAreNotCounted)
{
    const TKey rx{QStringLiteral("COM94"), DEB_DEV0, jxsdebug};
    QFile config(LogConfigPath());
    ASSERT_TRUE(config.open(QIODevice::WriteOnly));
    config.write("<logs><deb severity=\"6\"/></logs>");
    config.close();
    LoadLogConfig(LogConfigPath());
    EXPECT_EQ(Offer(rx, 3 * kBurst), 0);
    SendMarker();
    ExpectMarker();

    ASSERT_TRUE(config.remove());
    LoadLogConfig(LogConfigPath());
    EXPECT_EQ(Offer(rx, kBurst), kBurst);
    ExpectLines(rx, kBurst);
}

TEST_F(LogRate, AKeyThatMakesRoomSendsItsCount)
{
    const TKey flooded{QStringLiteral("COM95"), DEB_DEV0, jxsdebug};
    EXPECT_EQ(Offer(flooded, kBurst + 3), kBurst);
    ExpectLines(flooded, kBurst);
    ExpectSuppressionStart(flooded);

    // More new links than the limiter keeps: every older key makes room.
    constexpr int kNewLinks = 100;
    for (int i = 0; i < kNewLinks; ++i) {
        ++gNow;
        EXPECT_EQ(Offer({QStringLiteral("TTY%1").arg(i), DEB_DEV0, jxsdebug}, 1), 1);
    }
    int summaries = 0;
    for (int i = 0; i < kNewLinks + 1; ++i)
        summaries += Next().GetMsg().endsWith(QStringLiteral("]COM95: 3 lines suppressed"));
    EXPECT_EQ(summaries, 1);
    SendMarker();
    ExpectMarker();
}

TEST_F(LogRate, ThreadsShareOneBurstAndEveryLineIsCounted)
{
    const TKey rx{QStringLiteral("COM96"), DEB_DEV0, jxsdebug};
    constexpr int kThreads = 4;
    constexpr int kLinesEach = 500;
    std::atomic<int> admitted{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&] { admitted += Offer(rx, kLinesEach); });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(admitted.load(), kBurst);

    // The lines and the start of suppression, in whatever order the threads sent them.
    int lines = 0;
    int starts = 0;
    for (int i = 0; i < kBurst + 1; ++i) {
        const QString msg = Next().GetMsg();
        lines += msg.endsWith(QStringLiteral("]COM96 line"));
        starts += msg.endsWith(QStringLiteral("further lines suppressed"));
    }
    EXPECT_EQ(lines, kBurst);
    EXPECT_EQ(starts, 1);
    gNow += kInterval;
    SendMarker();
    ExpectSummary(rx, kThreads * kLinesEach - kBurst);
    ExpectMarker();
}

} // namespace
} // namespace lumocal
