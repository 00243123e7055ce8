// The ILT5000 link over a pseudo-terminal against the simulated radiometer.
#include <atomic>
#include <cmath>
#include <functional>
#include <thread>

#include <QTimer>

#include "IltFixture.h"
#include "LogCapture.h"
#include "LogRateLimit.h"

using namespace lumocal;
using namespace lumocal::test;

namespace {

// The gtest environment is registered once for the whole test binary, and gtest owns it. Its
// Receiver is read by the rate-limit test below.
const auto* const gLog = ::testing::AddGlobalTestEnvironment(new TLogCapture);

class IltLink : public IltFixture {};

// A name for failure messages, the operation to run on the link, and the one command line that
// operation must send.
struct WireCase {
    const char* Name;
    std::function<void(TILT5000USBCPort&)> Operation;
    QString Command;
};

} // namespace

TEST_F(IltLink, CommandLineEndsInCarriageReturn)
{
    auto& ilt = AddRadiometer();
    auto& link = OpenLink();
    ilt.SetReply("getcalfactor 3", "UV 1.234E-05 1000\r\n");
    TCalFactor entry;
    ASSERT_TRUE(link.getcalfactor(3, entry));
    // Received holds the raw bytes, so this shows the line ends in a bare carriage return with no
    // line feed.
    EXPECT_EQ(ilt.Received(), QByteArray("getcalfactor 3\r"));
    EXPECT_EQ(entry.desc, "UV");
    EXPECT_DOUBLE_EQ(entry.curtoirrmulti, 1.234E-05);
    EXPECT_DOUBLE_EQ(entry.saturation, 1000);
}

TEST_F(IltLink, StatusAnswers)
{
    auto& ilt = AddRadiometer();
    auto& link = OpenLink();
    // A status of 0 succeeds. Any other status fails the call and leaves WaitCmd at wsAbandoned.
    // Lines that are not a status are skipped until one arrives.
    const struct {
        QByteArray Answer;
        bool Ok;
        uint32_t State;
    } cases[] = {
        {"0\r\n", true, TILT5000USBCPort::wsSucceeded},
        {"5\r\n", false, TILT5000USBCPort::wsAbandoned},
        {"abc\r\n\r\n0\r\n", true,
         TILT5000USBCPort::wsSucceeded}, // lines that are no status wait on
    };
    for (const auto& c : cases) {
        ilt.SetReply("clearambientlevel", c.Answer);
        EXPECT_EQ(link.clearambientlevel(), c.Ok) << c.Answer.toStdString();
        EXPECT_EQ(link.WaitCmd(), c.State) << c.Answer.toStdString();
    }
}

TEST_F(IltLink, StatusThatNeverCompletesTimesOut)
{
    auto& ilt = AddRadiometer();
    auto& link = OpenLink();
    // "abc" is never a status, so the exchange waits until its time-out and is abandoned.
    ilt.SetReply("setambientlevel", "abc\r\n");
    EXPECT_FALSE(link.setambientlevel());
    EXPECT_EQ(link.WaitCmd(), TILT5000USBCPort::wsAbandoned);
    // The late lines of an abandoned exchange do not answer the next one.
    ilt.ClearReplies();
    ilt.SetReply("gettrans", "2.5E-03\r\n");
    EXPECT_DOUBLE_EQ(link.gettrans(), 2.5E-03);
}

TEST_F(IltLink, RealAnswers)
{
    auto& ilt = AddRadiometer();
    auto& link = OpenLink();
    const struct {
        QByteArray Answer;
        double Value; // NaN: failure
    } cases[] = {
        {"1.5E-07\r\n", 1.5E-07}, {"-0.2\r\n", -0.2}, {"-499.4\r\n", -499.4}, {"-501\r\n", NAN},
        {"-499.6\r\n", NAN},      {"x\r\n", NAN},     {"inf\r\n", NAN},       {"1,5\r\n", NAN},
    };
    for (const auto& c : cases) {
        ilt.SetReply("gettrans", c.Answer);
        const double value = link.gettrans();
        const std::string name = c.Answer.trimmed().toStdString();
        // On failure, MeasureValue also holds NaN and WaitCmd reports an abandoned exchange.
        if (std::isnan(c.Value)) {
            EXPECT_TRUE(std::isnan(value)) << name;
            EXPECT_TRUE(std::isnan(link.MeasureValue())) << name;
            EXPECT_EQ(link.WaitCmd(), TILT5000USBCPort::wsAbandoned) << name;
        } else {
            EXPECT_DOUBLE_EQ(value, c.Value) << name;
        }
    }
}

TEST_F(IltLink, OperationsOnTheWire)
{
    auto& ilt = AddRadiometer();
    auto& link = OpenLink();
    // ddDefault sends gc here because the link's own type is current. Sample times are limited to
    // the range 0 to 15000, so 5 becomes 0 and 20000 becomes 15000, and the bool picks the
    // persistent command over the temporary one. The multiplier is written with three decimals and
    // a three-digit exponent.
    const WireCase cases[] = {
        {"reading in the link's type", [](auto& l) { l.getMeasure(ddDefault); }, "gc"},
        {"current", [](auto& l) { l.getMeasure(ddCurrent); }, "gc"},
        {"light level", [](auto& l) { l.getMeasure(ddLightLevel); }, "gi"},
        {"transmission", [](auto& l) { l.getMeasure(ddTransmission); }, "gettrans"},
        {"integrate", [](auto& l) { l.getMeasure(ddIntegrate); }, "getintegrate"},
        {"sample time below 10", [](auto& l) { l.setSampletime(5, false); }, "setsampletimetemp 0"},
        {"sample time above 15000", [](auto& l) { l.setSampletime(20000, true); },
         "setsampletime 15000"},
        {"auto sample time", [](auto& l) { l.setautosampletime(); }, "setsampletimetemp 0"},
        {"feedback resistor", [](auto& l) { l.setUsefeedback(frThree, false); },
         "usefeedbackrestemp 3"},
        {"feedback persistent", [](auto& l) { l.setUsefeedback(frOne, true); }, "usefeedbackres 1"},
        {"calibration factor", [](auto& l) { l.usecalfactortemp(4); }, "usecalfactortemp 4"},
        {"set calibration factor", [](auto& l) { l.setcalfactor(2, "UV", 1.5, 1000); },
         "setcalfactor 2 UV 1.500E+000 1000"},
        {"identification", [](auto& l) { l.IsILT5000(); }, "badcmd"},
    };
    for (const auto& c : cases) {
        // Clearing before each operation leaves only that operation's lines in Commands.
        ilt.ClearReceived();
        c.Operation(link);
        EXPECT_EQ(ilt.Commands(), QStringList{c.Command}) << c.Name;
    }
    ilt.ClearReceived();
    link.SetDataDisplay(ddTransmission);
    // ddDefault does not replace a type already chosen, so the following default reading still
    // sends gettrans.
    link.SetDataDisplay(ddDefault); // keeps the link's own type
    link.getMeasure(ddDefault);
    EXPECT_EQ(ilt.Commands(), QStringList{"gettrans"});
}

TEST_F(IltLink, IntegerAnswers)
{
    auto& ilt = AddRadiometer();
    auto& link = OpenLink();
    for (const auto& [answer, ok] :
         {std::pair{"0\r\n", true}, {"-500\r\n", true}, {"7\r\n", false}}) {
        // Both 0 and -500 count as success for this command, and 7 does not.
        ilt.SetReply("stopintegrate", answer);
        EXPECT_EQ(link.stopintegrate(), ok) << answer;
    }
    ilt.SetReply("getcalfactor", "3\r\n");
    EXPECT_EQ(link.getcalfactor(), 3);
    EXPECT_EQ(link.GetSelectedCalFactor(), 3);
    ilt.SetReply("getcalfactor", "250\r\n");
    // 250 is no table entry, so the call returns 0.
    EXPECT_EQ(link.getcalfactor(), 0) << "no such table entry";
    ilt.SetReply("getapiversion", "3\r\n");
    EXPECT_EQ(link.getapiversion(), gt3053);
    // "v3" and "0x2" are skipped as not whole integers, and the trailing "2" decides the version.
    ilt.SetReply("getapiversion", "v3\r\n0x2\r\n2\r\n");
    EXPECT_EQ(link.getapiversion(), gt2100) << "only a whole integer answers";
}

TEST_F(IltLink, CalibrationFactorAnswers)
{
    auto& ilt = AddRadiometer();
    auto& link = OpenLink();
    // The entry is given old values so the test can see which fields an answer overwrites.
    TCalFactor entry{"old", 2.0, 7};
    ilt.SetReply("getcalfactor 4", "Photopic\r\n");
    ASSERT_TRUE(link.getcalfactor(4, entry));
    EXPECT_EQ(entry.desc, "Photopic");
    EXPECT_DOUBLE_EQ(entry.curtoirrmulti, 2.0);
    // "x" does not parse, so the old multiplier 2.0 stays, while 12 replaces the old saturation of
    // 7.
    ilt.SetReply("getcalfactor 5", "UVA x 12\r\n");
    ASSERT_TRUE(link.getcalfactor(5, entry));
    EXPECT_EQ(entry.desc, "UVA");
    EXPECT_DOUBLE_EQ(entry.curtoirrmulti, 2.0) << "a field that does not parse leaves the value";
    EXPECT_DOUBLE_EQ(entry.saturation, 12);
}

TEST_F(IltLink, ListAnswerTakesTheWholeBlock)
{
    auto& ilt = AddRadiometer();
    auto& link = OpenLink();
    ilt.SetReply("getinfo", "Model: ILT5000\r\nSerial: 1234\r\nFirmware: 3.1\r\n");
    // The list is replaced rather than appended to, so "stale" must be gone.
    QStringList info{"stale"};
    ASSERT_TRUE(link.getinfo(info));
    EXPECT_EQ(info, (QStringList{"Model: ILT5000", "Serial: 1234", "Firmware: 3.1"}));
    // The list answer leaves the link idle rather than abandoned.
    EXPECT_EQ(link.WaitCmd(), TILT5000USBCPort::wsIdle);
}

TEST_F(IltLink, AnswerSplitOverBlocks)
{
    auto& ilt = AddRadiometer();
    auto& link = OpenLink();
    ilt.SetReply("gettrans", "1.25E-04\r\n");
    // The single-line answer arrives in several pieces, and they must be joined back into one line
    // before it is parsed.
    ilt.SetSplitAnswers(2, 10);
    EXPECT_DOUBLE_EQ(link.gettrans(), 1.25E-04);
}

TEST_F(IltLink, StaleTextDoesNotSpoilTheNextAnswer)
{
    auto& ilt = AddRadiometer();
    auto& link = OpenLink();
    // An overlong line and a line while nothing is awaited; the exchange after them
    // reads them all during its first character's pause.
    ilt.Inject(QByteArray(TILT5000USBCPort::kMaxLineLength * 2, 'A') + "\n0\r\n");
    EXPECT_TRUE(link.clearambientlevel());
    // A partial "12" left unread must not be joined to the next answer. Otherwise gettrans would
    // read "123E-03" instead of 3E-03.
    ilt.Inject("12"); // no line end
    ilt.SetReply("gettrans", "3E-03\r\n");
    EXPECT_DOUBLE_EQ(link.gettrans(), 3E-03);
}

TEST_F(IltLink, ClosedPortFailsAtOnce)
{
    AddRadiometer();
    auto& link = OpenLink();
    // After the port is closed, calls fail at once: NaN for a reading and false for a status
    // command.
    link.CloseConnection();
    EXPECT_TRUE(std::isnan(link.getcurrent()));
    EXPECT_FALSE(link.clearambientlevel());
    EXPECT_EQ(link.WaitCmd(), TILT5000USBCPort::wsIdle) << "nothing was awaited";
}

TEST_F(IltLink, CommandWithALineEndIsNotSent)
{
    auto& ilt = AddRadiometer();
    auto& link = OpenLink();
    // The embedded carriage return would end the line early and send the rest as a second command,
    // so the whole call is refused before any byte is written.
    EXPECT_FALSE(link.setfriendlyname("lab\rsetsampletime 1"));
    EXPECT_TRUE(ilt.Received().isEmpty());
}

TEST_F(IltLink, ReadingFromAnotherThread)
{
    auto& ilt = AddRadiometer();
    auto& link = OpenLink();
    ilt.SetReply("gc", "1.5E-07\r\n");
    std::atomic<int> good{0};
    std::atomic<bool> done{false};
    // Five readings run from a second thread while the main thread waits in WaitFor, which lets
    // the link's answers be delivered.
    std::thread engine([&] {
        for (int i = 0; i < 5; ++i)
            good += link.getcurrent() == 1.5E-07 ? 1 : 0;
        done = true;
    });
    const bool finished = WaitFor([&] { return done.load(); }, 20000);
    // The thread is joined before any ASSERT can return, so it is never left joinable and the
    // references it captured stay valid.
    engine.join();
    ASSERT_TRUE(finished);
    EXPECT_EQ(good, 5);
}

TEST_F(IltLink, SecondExchangeFromAnotherThreadWaitsItsTurn)
{
    auto& ilt = AddRadiometer();
    auto& link = OpenLink();
    ilt.SetReply("gc", "1.5E-07\r\n");
    // The one-second answer delay keeps gc in flight while the main thread starts its own
    // exchange.
    ilt.SetAnswerDelay(1000);
    std::atomic<double> reading{0};
    std::thread engine([&] { reading = link.getcurrent(); });
    const bool sent = WaitFor([&] { return ilt.Commands().contains("gc"); }, 5000);
    // The delay is removed before the second exchange so that it answers at once after the first.
    ilt.SetAnswerDelay(0);
    const bool second = link.clearambientlevel();
    const bool answered = WaitFor([&] { return reading.load() != 0; }, 5000);
    engine.join();
    ASSERT_TRUE(sent);
    EXPECT_TRUE(second) << "waited for the reading in flight instead of being refused";
    ASSERT_TRUE(answered);
    EXPECT_EQ(reading.load(), 1.5E-07) << "the first exchange kept its own answer";
    EXPECT_EQ(ilt.Commands(), (QStringList{"gc", "clearambientlevel"}));
}

TEST_F(IltLink, ExchangeStartedInsideAnExchangesWaitIsRefused)
{
    auto& ilt = AddRadiometer();
    auto& link = OpenLink();
    ilt.SetReply("gettrans", "2.5E-03\r\n");
    ilt.SetAnswerDelay(300);
    double inner = 0;
    // The timer fires at 150 ms, during the 300 ms wait for gettrans, which shows that the wait
    // runs the event loop. The nested reading is refused with NaN and sends nothing.
    QTimer::singleShot(150, [&] { inner = link.getcurrent(); });
    EXPECT_DOUBLE_EQ(link.gettrans(), 2.5E-03);
    EXPECT_TRUE(std::isnan(inner));
    EXPECT_EQ(ilt.Commands(), QStringList{"gettrans"});
}

TEST_F(IltLink, ListAnswerArrivingInPiecesIsWhole)
{
    auto& ilt = AddRadiometer();
    auto& link = OpenLink();
    ilt.SetReply("getinfo", "Model: ILT5000\r\nSerial: 1234\r\nFirmware: 3.1\r\n");
    // The same three-line answer is sent in 11-byte pieces 2 ms apart, and then byte by byte 1 ms
    // apart.
    for (const auto& [bytes, gapMs] : {std::pair{11, 2}, {1, 1}}) {
        ilt.SetSplitAnswers(bytes, gapMs);
        QStringList info;
        ASSERT_TRUE(link.getinfo(info)) << bytes;
        EXPECT_EQ(info, (QStringList{"Model: ILT5000", "Serial: 1234", "Firmware: 3.1"})) << bytes;
    }
}

TEST_F(IltLink, AnswersLaterThanTheLimitAnswerNoLaterCommand)
{
    auto& ilt = AddRadiometer();
    auto& link = OpenLink();
    ilt.SetReply("getsampletime", "100\r\n");
    ilt.SetReply("gettrans", "2.5E-03\r\n");
    // A delay of 5600 ms outlasts the exchange's time-out, so getSampletime gives up and returns
    // 0.
    ilt.SetAnswerDelay(5600);
    EXPECT_EQ(link.getSampletime(), 0);
    // The late "100" arrives during the wait for gettrans and is taken as its answer, so that
    // reading fails.
    EXPECT_TRUE(std::isnan(link.gettrans())) << "the sample time came late and was taken for the reading";
    ilt.SetAnswerDelay(0);
    EXPECT_DOUBLE_EQ(link.gettrans(), 2.5E-03);
}

TEST_F(IltLink, SaturationThatIsNoWholeNumberIsNotSent)
{
    auto& ilt = AddRadiometer();
    auto& link = OpenLink();
    // NaN and values of 1e12 in either direction are refused before sending, so the record stays
    // empty.
    for (const double saturation : {double(NAN), 1e12, -1e12})
        EXPECT_FALSE(link.setcalfactor(2, "UV", 1.5, saturation)) << saturation;
    EXPECT_TRUE(ilt.Commands().isEmpty());
}

TEST_F(IltLink, AFloodOfLinesIsLoggedWithinTheRateLimit)
{
    // A port name used by no other test keeps this flood from sharing its rate-limit count with
    // other tests.
    const QString port = QStringLiteral("COM18"); // a key of its own for the rate limit
    auto& ilt = AddRadiometer(port);
    auto& link = OpenLink(port);
    // The flood is Burst plus 100 non-status lines, ending in a status so that the call still
    // succeeds.
    ilt.SetReply("clearambientlevel",
                 QByteArray("abc\r\n").repeated(kLinkLineRate.Burst + 100) + "0\r\n");
    // TakeQueued drops log lines from before the flood, so that only lines from this exchange are
    // counted.
    TLogCapture::Receiver().TakeQueued();
    EXPECT_TRUE(link.clearambientlevel());
    const QByteArray notice = "COM18: more than 200 lines in 5 s, further lines suppressed";
    int logged = 0;
    bool noticed = false;
    // Lines ending in "]abc" are counted until the notice of suppression appears. Exactly Burst
    // lines must be logged before the notice.
    while (const std::optional<QByteArray> line = TLogCapture::Receiver().Next()) {
        noticed = line->endsWith(notice);
        if (noticed)
            break;
        logged += line->endsWith("]abc");
    }
    EXPECT_TRUE(noticed) << "no notice of held-back lines";
    EXPECT_EQ(logged, kLinkLineRate.Burst);
}
