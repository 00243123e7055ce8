// The simulated ILT5000 driven over its real pseudo-terminal, as the station would.
#include <cmath>

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "SimBench.h"
#include "TestTerminal.h"
#include "WaitFor.h"

using namespace lumocal::sim;
using lumocal::test::TTestTerminal;
using lumocal::test::WaitFor;

namespace {

// Colour letters in the order of the model's Responsivity entries, so index 5 is red.
const char kColours[] = "WGOKBR";

// No noise and no settling: readings are exact functions of the light.
TRadiometerModel QuietModel() {
    // Starts from the default model so every other property keeps its default value.
    TRadiometerModel model = TRadiometerModel::Default();
    model.NoiseRelative = 0;
    model.SettlingMs = 0;
    return model;
}

double Steady(const TRadiometerModel& model, int colour, double luminance) {
    // The settled current for a colour index: luminance times its responsivity plus the dark
    // current.
    return luminance * model.Responsivity[static_cast<size_t>(colour)] + model.DarkCurrent;
}

// Writes the command and its CR; reads until `lines` whole lines are there.
QByteArray Ask(TTestTerminal& terminal, const QByteArray& command, qsizetype lines = 1) {
    // A failed write returns a text that no expected answer matches, so the caller's check fails.
    if (!terminal.Write(command + "\r"))
        return "write failed";
    const auto complete = [lines](const QByteArray& all) {
        // Echoed commands count as lines too, so an echoed answer needs lines set to two.
        return all.count("\r\n") >= lines && all.endsWith("\r\n");
    };
    return terminal.ReadBlocks(complete).join();
}

double AskReal(TTestTerminal& terminal, const QByteArray& command) {
    bool ok = false;
    // An answer that is not a number fails the test, naming its command, and gives 0.
    const double value = Ask(terminal, command).trimmed().toDouble(&ok);
    EXPECT_TRUE(ok) << command.toStdString();
    return value;
}

class SimRadiometerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(FDir.isValid());
        // The bench lives in the temporary directory; the fixture's radiometer on COM8 uses the
        // quiet model and must be plugged before its terminal is opened.
        FBench = std::make_unique<TSimBench>(FDir.path());
        FIlt = &FBench->AddRadiometer(QStringLiteral("COM8"), QuietModel());
        ASSERT_TRUE(FIlt->IsPlugged());
        ASSERT_TRUE(FTerminal.Open(FBench->LinkPath("COM8")));
    }

    // A further radiometer on `port`, with the station's side of it open in `terminal`.
    void AddOpened(const QString& port, const TRadiometerModel& model, TTestTerminal& terminal) {
        ASSERT_TRUE(FBench->AddRadiometer(port, model).IsPlugged());
        ASSERT_TRUE(terminal.Open(FBench->LinkPath(port)));
    }

    void Light(char colour, double luminance) {
        FBench->Light().Set({.On = true, .Colour = colour, .Luminance = luminance});
    }

    QTemporaryDir FDir;
    // Owns the simulated instruments; FIlt points into it and is only usable while it lives.
    std::unique_ptr<TSimBench> FBench;
    TSimILT5000* FIlt = nullptr;
    TTestTerminal FTerminal;
};

TEST_F(SimRadiometerTest, AnswersEachKindOfCommand) {
    // A signed mantissa with four decimals and a two-digit exponent, as in 1.2010E-06, then CR LF.
    const QByteArray real = R"(-?\d\.\d{4}E[-+]\d\d\r\n)";
    // getsampletime reports the temporary setting; after echoon every answer is preceded by its
    // command, echooff's own answer included.
    const struct {
        QByteArray Sent;
        QByteArray Answer; // a regular expression over the whole answer
    } cases[] = {
        {"getmodelname", "ILT5000\r\n"},
        {"getfwversion", "3\\.0\\.61\r\n"},
        {"getapiversion", "3\r\n"},
        {"getcalfactor", "1\r\n"},
        {"gc", real},
        {"gi", real},
        {"getvoltage", real},
        {"getambientlevel", real},
        {"clearambientlevel", "0\r\n"},
        {"usefactorydark", "0\r\n"},
        {"badcmd", "-999\r\n"},
        {"GC", "-999\r\n"},   // commands are lower case
        {"gc 5", "-503\r\n"}, // no arguments taken
        {"getintegrate", "-500\r\n"},
        {"stopintegrate", "-500\r\n"},
        {"gettrans", "-500\r\n"}, // no 100 % reference yet
        {"setsampletimetemp 250", "0\r\n"},
        {"getsampletime", "250\r\n"},
        {"setsampletime 20000", "-503\r\n"},
        {"usefeedbackrestemp 3", "0\r\n"},
        {"usefeedbackres", "3\r\n"},
        {"getfeedbackresnumber", "3\r\n"},
        {"usefeedbackres 5", "-503\r\n"},
        {"setfriendlyname Bench 2", "0\r\n"},
        {"getfriendlyname", "Bench 2\r\n"},
        {"echoon", "0\r\n"},
        {"getapiversion", "getapiversion\r\n3\r\n"},
        {"echooff", "echooff\r\n0\r\n"},
    };
    for (const auto& c : cases) {
        // The expected line count comes from the pattern's CR LFs, so echoed cases wait for both
        // lines.
        const QByteArray answer = Ask(FTerminal, c.Sent, c.Answer.count("\r\n"));
        const QRegularExpression expected(QRegularExpression::anchoredPattern(c.Answer));
        EXPECT_TRUE(expected.match(QString::fromLatin1(answer)).hasMatch())
            << c.Sent.toStdString() << " answered " << answer.toStdString();
    }
    // Every line is recorded without its CR, refused ones too: 28 cases, 28 entries.
    EXPECT_EQ(FIlt->Commands().size(), qsizetype(std::size(cases)));
    EXPECT_EQ(FIlt->Commands().first(), "getmodelname");
}

TEST_F(SimRadiometerTest, InfoIsSeveralLinesInOneAnswer) {
    // Paced, its 120 bytes cross the line in bridge pieces; instant, in one write.
    for (const bool instant : {false, true}) {
        FIlt->SetInstantAnswers(instant);
        ASSERT_TRUE(FTerminal.Write("getinfo\r"));
        const QList<QByteArray> blocks =
            FTerminal.ReadBlocks([](const QByteArray& all) { return all.endsWith(" ms\r\n"); });
        if (instant) {
            EXPECT_EQ(blocks.size(), 1);
        } else {
            EXPECT_GE(blocks.size(), 2);
        }
        // Trimming drops the final CR LF, so splitting on LF gives seven lines, each still ending
        // in CR.
        const QList<QByteArray> lines = blocks.join().trimmed().split('\n');
        EXPECT_EQ(lines.size(), 7) << instant;
        EXPECT_EQ(lines.first(), "Model: ILT5000\r") << instant;
    }
}

TEST_F(SimRadiometerTest, FirstCharacterThenTheRestIsOneCommand) {
    ASSERT_TRUE(FTerminal.Write("g"));
    // The lone first byte must reach the instrument before the rest is sent, so the two writes
    // really arrive apart.
    ASSERT_TRUE(WaitFor([&] { return FIlt->Received() == "g"; }));
    ASSERT_TRUE(FTerminal.Write("etapiversion\r"));
    EXPECT_EQ(FTerminal.ReadBlocks([](const QByteArray& all) { return all.endsWith("\n"); }).join(),
              "3\r\n");
    // Both writes make one command, recorded once.
    EXPECT_EQ(FIlt->Commands(), QStringList{"getapiversion"});
}

TEST_F(SimRadiometerTest, CurrentFollowsTheLightPerColour) {
    const TRadiometerModel model = QuietModel();
    // With the light off the reading is exactly the dark current.
    EXPECT_DOUBLE_EQ(AskReal(FTerminal, "gc"), model.DarkCurrent); // light off
    for (int colour = 0; colour < 6; ++colour) {
        Light(kColours[colour], 100);
        EXPECT_NEAR(AskReal(FTerminal, "gc"), Steady(model, colour, 100),
                    Steady(model, colour, 100) * 1e-4)
            << kColours[colour];
    }
    // The ambient level is taken from the light now and subtracted from then on.
    EXPECT_EQ(Ask(FTerminal, "setambientlevel"), "0\r\n");
    // The ambient level is the last light, red at 100, so with that light still on the current
    // reads zero.
    EXPECT_NEAR(AskReal(FTerminal, "getambientlevel"), Steady(model, 5, 100), 1e-10);
    EXPECT_NEAR(AskReal(FTerminal, "gc"), 0.0, 1e-15);
    FBench->Light().SwitchOff();
    // Light off leaves the dark current minus the stored ambient, below zero.
    EXPECT_LT(AskReal(FTerminal, "gc"), 0.0);
    EXPECT_EQ(Ask(FTerminal, "clearambientlevel"), "0\r\n");
    // Clearing the ambient level brings back the plain dark current.
    EXPECT_DOUBLE_EQ(AskReal(FTerminal, "gc"), model.DarkCurrent);
}

TEST_F(SimRadiometerTest, IrradianceUsesTheSelectedCalibration) {
    Light('G', 20);
    const double current = AskReal(FTerminal, "gc");
    const struct {
        QByteArray Selection;
        double Multiplier;
    } cases[] = {{"", 5.0E+07}, {"usecalfactortemp 3", 1.234E-05}, {"usecalfactortemp 0", 1.0}};
    for (const auto& c : cases) {
        if (!c.Selection.isEmpty()) {
            ASSERT_EQ(Ask(FTerminal, c.Selection), "0\r\n");
        }
        EXPECT_NEAR(AskReal(FTerminal, "gi"), current * c.Multiplier, current * c.Multiplier * 1e-4)
            << c.Selection.toStdString();
    }
}

TEST_F(SimRadiometerTest, CalibrationTable) {
    int unused = 0;
    for (int n = 1; n <= 20; ++n) {
        // Of entries 1 to 20, three are unused and answered -501; every other answer has three
        // space-separated fields.
        const QByteArray answer = Ask(FTerminal, "getcalfactor " + QByteArray::number(n));
        if (answer == "-501\r\n") {
            ++unused;
        } else {
            EXPECT_EQ(answer.trimmed().split(' ').size(), 3) << n << answer.toStdString();
        }
    }
    EXPECT_EQ(unused, 3);

    // Indexes outside 1 to 20 give -502, unreadable arguments -503 and unused entries -501; a
    // stored factor comes back normalised, 1.500E+000 as 1.5E+00.
    const struct {
        QByteArray Sent;
        QByteArray Answer;
    } cases[] = {
        {"getcalfactor 3", "UV 1.234E-05 1000\r\n"},
        {"getcalfactor 0", "-502\r\n"},
        {"getcalfactor 21", "-502\r\n"},
        {"getcalfactor x", "-503\r\n"},
        {"usecalfactortemp 5", "-501\r\n"}, // unused entry: selection unchanged
        {"usecalfactortemp 21", "-502\r\n"},
        {"getcalfactor", "1\r\n"},
        {"setcalfactor 5 Lamp 1.500E+000 200", "0\r\n"},
        {"getcalfactor 5", "Lamp 1.5E+00 200\r\n"},
        {"usecalfactortemp 5", "0\r\n"},
        {"getcalfactor", "5\r\n"},
        {"setcalfactor 21 Lamp 1.5E+00 200", "-502\r\n"},
        {"setcalfactor 6 Lamp x 200", "-503\r\n"},
        {"setcalfactor 6 Lamp 1.5", "-503\r\n"},
        {"getcalfactor 6", "fL 1.459E+07 300\r\n"}, // untouched by the refused writes
    };
    for (const auto& c : cases)
        EXPECT_EQ(Ask(FTerminal, c.Sent), c.Answer) << c.Sent.toStdString();
}

TEST_F(SimRadiometerTest, TransmissionIntegrationAndPeak) {
    const TRadiometerModel model = QuietModel();
    Light('W', 100);
    // set100perc answers the reference current it takes.
    EXPECT_NEAR(AskReal(FTerminal, "set100perc"), Steady(model, 0, 100), 1e-10);
    Light('W', 25);
    // The ratio is (25r + d) / (100r + d) in percent, close to 25 because the dark current d is
    // tiny.
    EXPECT_NEAR(AskReal(FTerminal, "gettrans"),
                100.0 * Steady(model, 0, 25) / Steady(model, 0, 100), 1e-3);

    // The integral of a steady current lies between the current times the shortest and the
    // longest time the integration can have run.
    QElapsedTimer outer;
    // outer starts before startintegrate is sent and inner after its answer, so the integration
    // ran at least inner's time and at most outer's.
    outer.start();
    ASSERT_EQ(Ask(FTerminal, "startintegrate"), "0\r\n");
    QElapsedTimer inner;
    inner.start();
    ASSERT_TRUE(WaitFor([&] { return inner.elapsed() >= 100; }));
    const double shortest = inner.nsecsElapsed() / 1e9;
    const double integral = AskReal(FTerminal, "getintegrate");
    const double longest = outer.nsecsElapsed() / 1e9;
    EXPECT_GE(integral, Steady(model, 0, 25) * shortest * (1 - 1e-4));
    EXPECT_LE(integral, Steady(model, 0, 25) * longest * (1 + 1e-4));
    EXPECT_EQ(Ask(FTerminal, "stopintegrate"), "0\r\n");
    // Once stopped, there is no integral to report.
    EXPECT_EQ(Ask(FTerminal, "getintegrate"), "-500\r\n");

    // A brighter light between two commands still counts for the peak.
    ASSERT_EQ(Ask(FTerminal, "startpeak"), "0\r\n");
    // The 450 light lasts only between two calls with no command sent, yet getpeak reports its
    // steady level.
    Light('W', 450);
    Light('W', 25);
    EXPECT_NEAR(AskReal(FTerminal, "getpeak"), Steady(model, 0, 450), Steady(model, 0, 450) * 1e-4);
    EXPECT_EQ(Ask(FTerminal, "stoppeak"), "0\r\n");
    EXPECT_EQ(Ask(FTerminal, "getpeak"), "-500\r\n");
}

TEST_F(SimRadiometerTest, ReadingSettlesAfterAChangeOfLight) {
    TRadiometerModel model = QuietModel();
    model.SettlingMs = 1000; // long enough that the first answer comes well before it
    TTestTerminal terminal;
    // A further radiometer on COM9 gets the slow-settling model, leaving the fixture's COM8 quiet.
    AddOpened("COM9", model, terminal);

    const double target = Steady(model, 1, 50);
    Light('G', 50);
    const double first = AskReal(terminal, "gc");
    EXPECT_GT(first, model.DarkCurrent);
    // The first answer comes well within the 1000 settling time, so it is above dark but below
    // half the target.
    EXPECT_LT(first, 0.5 * target);
    // The reading then passes 90 % of the target within 20000 and never overshoots it.
    EXPECT_TRUE(WaitFor([&] { return AskReal(terminal, "gc") > 0.9 * target; }, 20000));
    EXPECT_LE(AskReal(terminal, "gc"), target);
}

TEST_F(SimRadiometerTest, NoiseIsRelativeAndRepeatableBySeed) {
    TRadiometerModel model = QuietModel();
    model.NoiseRelative = 0.01;
    TTestTerminal first;
    TTestTerminal second;
    AddOpened("COM9", model, first);
    AddOpened("COM10", model, second);
    Light('R', 10);
    const double target = Steady(model, 5, 10);
    QList<double> readings;
    for (int i = 0; i < 5; ++i) {
        const double reading = AskReal(first, "gc");
        // Both radiometers share the model and so draw the same noise, giving identical readings.
        EXPECT_EQ(AskReal(second, "gc"), reading);
        // 6 % is six times the 1 % relative noise.
        EXPECT_NEAR(reading, target, target * 0.06);
        readings.append(reading);
    }
    // The five readings must not all be equal, so noise is really applied.
    EXPECT_GT(*std::max_element(readings.begin(), readings.end()),
              *std::min_element(readings.begin(), readings.end()));
}

TEST_F(SimRadiometerTest, ReadingTakesSampleTimeTimesAverages) {
    Light('W', 100);
    // MeasuringMs is only a lower bound on how long the answer takes.
    const struct {
        QList<QByteArray> Settings;
        QByteArray Reading;
        int MeasuringMs;
    } cases[] = {
        {{}, "gc", 100},                      // the stored 100 ms, one sample
        {{"setsampletimetemp 0"}, "gi", 100}, // automatic
        {{"setsampletimetemp 400"}, "set100perc", 400},
        {{"setsampletimetemp 300", "setautoaveraging"}, "gc", 900}, // three samples fit in 1 s
    };
    for (const auto& c : cases) {
        for (const QByteArray& setting : c.Settings)
            ASSERT_EQ(Ask(FTerminal, setting), "0\r\n") << setting.toStdString();
        QElapsedTimer clock;
        clock.start();
        // Settings carry over, since each case starts from the state the previous case left.
        EXPECT_GT(AskReal(FTerminal, c.Reading), 0) << c.Reading.toStdString();
        EXPECT_GE(clock.elapsed(), c.MeasuringMs) << c.Reading.toStdString();
    }
}

TEST_F(SimRadiometerTest, MoreAveragingLessNoise) {
    TRadiometerModel model = QuietModel();
    model.NoiseRelative = 0.01;
    TRadiometerModel averaging = model;
    // Ten averages at a 10 ms sample time keep each averaged reading near 100 ms.
    averaging.Averages = 10;
    TTestTerminal single;
    TTestTerminal averaged;
    AddOpened("COM9", model, single);
    AddOpened("COM10", averaging, averaged);
    for (TTestTerminal* terminal : {&single, &averaged})
        ASSERT_EQ(Ask(*terminal, "setsampletimetemp 10"), "0\r\n");
    Light('B', 20);
    const double target = Steady(model, 4, 20);
    // The same seed draws the same noise; ten samples shrink it by the square root of ten.
    double singleSpread = 0;
    double averagedSpread = 0;
    for (int i = 0; i < 8; ++i) {
        singleSpread += std::abs(AskReal(single, "gc") - target);
        averagedSpread += std::abs(AskReal(averaged, "gc") - target);
    }
    EXPECT_GT(singleSpread, 0);
    // √10 ≈ 3.162; the ratio of the summed deviations over eight readings must lie within 0.1 of
    // it.
    EXPECT_NEAR(singleSpread / averagedSpread, std::sqrt(10.0), 0.1);
}

TEST_F(SimRadiometerTest, ScriptedRepliesReplaceTheOwnAnswerUntilCleared) {
    // Replies are keyed by the whole command line, argument included, and sent exactly as given.
    FIlt->SetReply("gettrans", "abc\n");
    FIlt->SetReply("getcalfactor 3", "UV 9.9E-05 1000\r\n");
    EXPECT_EQ(Ask(FTerminal, "getcalfactor 3"), "UV 9.9E-05 1000\r\n");
    ASSERT_TRUE(FTerminal.Write("gettrans\r"));
    // "abc\n" has no CR LF, so it is read by byte count rather than with Ask.
    EXPECT_EQ(FTerminal.ReadBytes(4), "abc\n");
    // Entry 4 keeps its own answer while entry 3 is scripted.
    EXPECT_EQ(Ask(FTerminal, "getcalfactor 4"), "Rad 2.5E+03 500\r\n"); // others unchanged
    FIlt->ClearReplies();
    EXPECT_EQ(Ask(FTerminal, "getcalfactor 3"), "UV 1.234E-05 1000\r\n");
    EXPECT_EQ(Ask(FTerminal, "gettrans"), "-500\r\n");
}

TEST_F(SimRadiometerTest, GarbageAndOverlongLinesAreAnsweredAsUnknown) {
    // Control bytes with a NUL, and a 5000-byte line, are each one unknown command; the plain
    // command after them shows the line buffer starts afresh.
    EXPECT_EQ(Ask(FTerminal, QByteArray("\x01\xff\x00gc", 5)), "-999\r\n");
    EXPECT_EQ(Ask(FTerminal, QByteArray(5000, 'x')), "-999\r\n");
    EXPECT_EQ(Ask(FTerminal, "getapiversion"), "3\r\n");
}

TEST_F(SimRadiometerTest, ErrorAnswersFault) {
    // While on, even commands that normally succeed are answered -999; switching off restores the
    // normal answers.
    FIlt->SetErrorAnswers(true);
    EXPECT_EQ(Ask(FTerminal, "getapiversion"), "-999\r\n");
    EXPECT_EQ(Ask(FTerminal, "gc"), "-999\r\n");
    FIlt->SetErrorAnswers(false);
    EXPECT_EQ(Ask(FTerminal, "getapiversion"), "3\r\n");
}

TEST_F(SimRadiometerTest, ReplugRestoresTheStoredSettings) {
    for (const QByteArray command :
         {"setsampletime 300", "setsampletimetemp 40", "usefeedbackrestemp 2", "echoon"})
        ASSERT_TRUE(Ask(FTerminal, command).endsWith("0\r\n")) << command.toStdString();
    // The temporary sample time is in force while the stored one is kept in the model.
    EXPECT_EQ(FIlt->Settings().SampleTimeMs, 40);
    EXPECT_EQ(FIlt->Model().Stored.SampleTimeMs, 300);
    FIlt->Unplug();
    // Unplugging removes the link, so the terminal is opened again after Plug.
    ASSERT_TRUE(FIlt->Plug());
    ASSERT_TRUE(FTerminal.Open(FBench->LinkPath("COM8")));
    EXPECT_EQ(Ask(FTerminal, "getsampletime"), "300\r\n"); // no echo any more
    // The temporary feedback resistor and echo are gone after the replug; only stored settings
    // come back.
    EXPECT_EQ(Ask(FTerminal, "usefeedbackres"), "0\r\n");
}

} // namespace
