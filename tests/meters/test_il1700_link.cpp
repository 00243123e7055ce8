// The IL1700's listening link over a pseudo-terminal against the simulated IL1700,
// with its readings stopped so that each test sends lines of its own.
#include <cmath>

#include "IL1700Fixture.h"
#include "Log.h"
#include "LogCapture.h"

using namespace lumocal;
using namespace lumocal::test;

namespace {

// Captures the log for the whole run, so cases can read back the lines logged before a marker.
const auto* const gLog = ::testing::AddGlobalTestEnvironment(new TLogCapture);

class IL1700Link : public IL1700Fixture {
protected:
    // The link on the IL1700's port, with nothing streaming.
    TIL1700USBCPort& OpenLink(sim::TSimIL1700& il1700)
    {
        // Streaming stops before the link opens, so every line the link sees comes from Inject.
        il1700.SetStreaming(false);
        FLink = std::make_unique<TIL1700USBCPort>();
        FLink->OpenConnection(QStringLiteral("COM16"));
        EXPECT_TRUE(FLink->Connected());
        return *FLink;
    }

    // Sends bytes and waits until the link has evaluated `lines` more lines.
    void Send(sim::TSimIL1700& il1700, const QByteArray& bytes, int lines = 1)
    {
        // The count is taken before the injection, so lines evaluated earlier cannot satisfy the
        // wait.
        const uint64_t before = FLink->LineCount();
        il1700.Inject(bytes);
        ASSERT_TRUE(WaitFor([&] { return FLink->LineCount() >= before + static_cast<uint64_t>(lines); }))
            << bytes.toStdString();
    }

    void TearDown() override
    {
        FLink.reset();
        IL1700Fixture::TearDown();
    }

    std::unique_ptr<TIL1700USBCPort> FLink;
};

} // namespace

TEST_F(IL1700Link, DefaultPatternAcceptsOnlySignedExponentReadings)
{
    auto& il1700 = AddIL1700();
    auto& link = OpenLink(il1700);
    // Accepted: an optional sign, decimals and a signed exponent in either case, even three digits
    // as in -3.5E+002, which gives -350; spaces around a reading are trimmed. Rejected: no
    // exponent, an unsigned exponent, a blank line, text before or after the reading, and
    // 1.0E-1234.
    const struct {
        QByteArray Line;
        double Value; // NaN: rejected
    } cases[] = {
        {"+1.234e-05", 1.234e-05}, {"12.5", NAN},       {"1.2e5", NAN},
        {"-3.5E+002", -350},       {"  6.25E-07 ", 6.25e-07}, {"1.0E-1234", NAN},
        {"   ", NAN},              {"1.5E-03 A", NAN},  {"x1.5E-03", NAN},
    };
    for (const auto& c : cases) {
        Send(il1700, c.Line + "\r\n");
        const std::string name = c.Line.toStdString();
        if (std::isnan(c.Value)) {
            EXPECT_TRUE(std::isnan(link.MeasureValue())) << name;
            // A rejected line replaces the previous reading with NaN rather than leaving it in
            // place.
            EXPECT_EQ(link.ResultData(), "NaN") << name;
        } else {
            EXPECT_DOUBLE_EQ(link.MeasureValue(), c.Value) << name;
            EXPECT_EQ(link.ResultData(), c.Line.trimmed()) << name;
        }
    }
}

TEST_F(IL1700Link, CarriageReturnsAreDroppedAndLinesSpanBlocks)
{
    auto& il1700 = AddIL1700();
    auto& link = OpenLink(il1700);
    // Carriage returns are removed wherever they fall, so "1.5\rE-03\r\r\n" reads as 1.5E-03.
    Send(il1700, "1.5\rE-03\r\r\n");
    EXPECT_EQ(link.ResultData(), "1.5E-03");
    // An empty line (a lone CR LF) is no line: the reading stays.
    il1700.Inject("\r\n1.2");
    Send(il1700, "5E-04\n");
    EXPECT_EQ(link.ResultData(), "1.25E-04");
    EXPECT_DOUBLE_EQ(link.MeasureValue(), 1.25e-04);
}

TEST_F(IL1700Link, OverlongLineIsNoReadingAndTheNextLineCounts)
{
    auto& il1700 = AddIL1700();
    auto& link = OpenLink(il1700);
    // Seven characters of reading plus four times kMaxLineLength zeros exceed the limit, so the
    // line yields NaN. The next line must still parse on its own, which shows the excess does not
    // spill into it.
    Send(il1700, "1.0E-06" + QByteArray(TIL1700USBCPort::kMaxLineLength * 4, '0') + "\n");
    EXPECT_TRUE(std::isnan(link.MeasureValue()));
    EXPECT_EQ(link.ResultData(), "NaN");
    Send(il1700, "2.0E-06\r\n");
    EXPECT_DOUBLE_EQ(link.MeasureValue(), 2.0e-06);
}

TEST_F(IL1700Link, PatternFromTheSettings)
{
    // Written before the link is made, the RegExpData pattern replaces the default: 12.5 now
    // passes and a reading with an exponent does not.
    IL1700Settings().WriteString(QStringLiteral("RegExpData"), QStringLiteral(R"(^\d+(\.\d+)?$)"));
    auto& il1700 = AddIL1700();
    auto& link = OpenLink(il1700);
    Send(il1700, "12.5\r\n");
    EXPECT_DOUBLE_EQ(link.MeasureValue(), 12.5);
    Send(il1700, "1.5E-03\r\n");
    EXPECT_EQ(link.ResultData(), "NaN");
}

TEST_F(IL1700Link, PatternThatDoesNotCompileIsLoggedOnceAndRejectsEveryLine)
{
    // The unbalanced parenthesis cannot compile. The log queue is emptied next, so only this
    // case's lines are counted.
    IL1700Settings().WriteString(QStringLiteral("RegExpData"), QStringLiteral("^(\\d+"));
    TLogCapture::Receiver().TakeQueued();
    auto& il1700 = AddIL1700();
    auto& link = OpenLink(il1700);
    EXPECT_FALSE(link.PatternValid());
    // Both lines in one injection are evaluated, yet the broken pattern is reported only once.
    Send(il1700, "1.5E-03\r\n12\r\n", 2);
    EXPECT_EQ(link.ResultData(), "NaN");
    // The marker bounds LinesBefore to what was logged up to here.
    LogDebug(QStringLiteral("pattern test done"));
    int reports = 0;
    for (const QByteArray& line : TLogCapture::LinesBefore("pattern test done"))
        reports += line.contains("does not compile") ? 1 : 0;
    EXPECT_EQ(reports, 1);
}

TEST_F(IL1700Link, ConfiguredPortWithoutComFallsBackToCom2AndNoSearchFollows)
{
    AddIL1700(QStringLiteral("COM2"));
    TIL1700USBCPort link;
    // The setting is written after the link is made and still takes effect, so the port is looked
    // up when GetConnectedComPort is called; USB0 has no COM and falls back to COM2.
    IL1700Settings().WriteString(QStringLiteral("COMPORT"), QStringLiteral("USB0"));
    EXPECT_EQ(link.GetConnectedComPort(), "COM2");
    EXPECT_TRUE(link.Connected());

    TIL1700USBCPort other; // COM2 is taken now; an IL1700 waits on COM16
    AddIL1700(QStringLiteral("COM16"));
    // Nothing waits on COM5, and the IL1700 on COM16 is not searched for, so the link reports "?"
    // and stays unconnected.
    IL1700Settings().WriteString(QStringLiteral("COMPORT"), QStringLiteral("COM5"));
    EXPECT_EQ(other.GetConnectedComPort(), "?");
    EXPECT_FALSE(other.Connected());
}
