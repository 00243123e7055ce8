// lumocal-cli calibrate as a process against an in-process simulated bench: the
// stimulator, the reference ILT5000 and the luminance meter, paced as on the wire.
#include <signal.h>

#include <QRegularExpression>
#include <gtest/gtest.h>

#include "CliCalibrateFixture.h"
#include "K722Capabilities.h"
#include "QtPrint.h"
#include "WaitFor.h"

using namespace lumocal;
using namespace lumocal::test;

TEST_F(CliCalibrate, UsageErrors)
{
    for (const QStringList& words : {QStringList{"calibrate"}, QStringList{"calibrate", "--colours", "W,X"},
                                     QStringList{"calibrate", "--colours", "W,W"}, QStringList{"calibrate", "--colours", ""}}) {
        const auto r = Cli(words);
        EXPECT_EQ(r.ExitCode, 2) << words.join(' ').toStdString();
        EXPECT_TRUE(r.Err.contains("calibrate --colours")) << r.Err.toStdString();
    }
}

// White calculated, set on the meter, then tested: the factor is the reference over the
// meter's reading, 1 / its sensitivity.
TEST_F(CliCalibrate, WhiteFactorMatchesTheMeterAndPassesItsTest)
{
    AddBench();
    const auto r = Cli({"calibrate", "--colours", "W"});
    ASSERT_TRUE(r.Finished);
    EXPECT_EQ(r.ExitCode, 0) << r.Err.toStdString();
    const QStringList programs = LinesStarting(r.Out, "\\d+\\tW\\t");
    ASSERT_EQ(programs.size(), 6) << r.Out.toStdString();
    const QStringList first = programs.first().split('\t');
    ASSERT_EQ(first.size(), 11);
    EXPECT_EQ(first[0], "3");
    EXPECT_EQ(first[2], "20") << "the 25 cd/m² program is step 20";
    EXPECT_EQ(first[3], "30") << "on a stimulator with 30 cd/m² programs";
    EXPECT_EQ(first[9], "Adjusted");
    EXPECT_EQ(programs.last().split('\t')[9], "Tested");

    const QStringList factor = LinesStarting(r.Out, "factor ");
    ASSERT_EQ(factor.size(), 1);
    const double expected = 1 / sim::TLumoModel::Default().Sensitivity[0];
    EXPECT_NEAR(factor.first().split(' ').last().toDouble(), expected, 0.01 * expected);
    EXPECT_EQ(LinesStarting(r.Out, "test "), QStringList{"test W True"});

    // The run's ID comes first; the journal keeps what was printed.
    const QString firstLine = r.Out.section('\n', 0, 0);
    ASSERT_TRUE(firstLine.startsWith("run ")) << r.Out.toStdString();
    const QString id = firstLine.mid(4);
    const auto shown = Cli({"journal", "show", id});
    EXPECT_EQ(shown.ExitCode, 0) << shown.Err.toStdString();
    EXPECT_EQ(LinesStarting(shown.Out, "\\d+\\tW\\t"), programs) << "the programs as printed";
    EXPECT_EQ(LinesStarting(shown.Out, "factor\\t"), QStringList{"factor\tW\t" + factor.first().split(' ').last()});
    const auto listed = Cli({"journal", "list"});
    EXPECT_TRUE(listed.Out.contains(QRegularExpression("^" + id + "\\t\\S+\\t\\t\\tmeasured$",
                                                       QRegularExpression::MultilineOption)))
        << listed.Out.toStdString();
    EXPECT_EQ(Cli({"journal", "show", "20000101-000000-0000"}).ExitCode, 1);
}

// Ctrl-C stops as the workbench's Stop does: the program in progress ends, the
// stimulator is reset and the full colour switched on for the pass is off again.
TEST_F(CliCalibrate, InterruptStopsTheRunAndRestoresTheStimulator)
{
    sim::TStimulatorModel model = sim::TStimulatorModel::K722();
    model.Capabilities &= ~capFullColor;
    AddBench(model);
    TRunningProgram cli(BuiltProgram("lumocal-cli"), Arguments({"calibrate", "--colours", "B", "--no-test"}),
                        Environment());
    ASSERT_TRUE(cli.WaitForLine("3\tB\t", 60000));
    cli.Signal(SIGINT);
    const TProgramResult r = cli.WaitForEnd(30000);
    ASSERT_TRUE(r.Finished);
    EXPECT_EQ(r.ExitCode, 1) << r.Err.toStdString();
    EXPECT_LT(LinesStarting(r.Out, "\\d+\\tB\\t").size(), 5) << "the run ended early\n" << r.Out.toStdString();
    const QStringList commands = FStim->Commands();
    const QStringList configuration = commands.filter(QRegularExpression("^JXK="));
    ASSERT_GE(configuration.size(), 2) << commands.join(' ').toStdString();
    EXPECT_FALSE(configuration.last().mid(4).toUInt() & capFullColor);
    EXPECT_TRUE(commands.mid(commands.lastIndexOf(QRegularExpression("^JXL="))).contains("JXR=N"));
}

// The luminance meter unplugged after white's first program: the programs after it
// fail, the calculation sets no factor, the test is out of tolerance, and the tool
// exits 1 naming the failed programs.
TEST_F(CliCalibrate, AMeterUnpluggedMidRunFailsTheRun)
{
    AddBench();
    TRunningProgram cli(BuiltProgram("lumocal-cli"), Arguments({"calibrate", "--colours", "W"}), Environment());
    ASSERT_TRUE(cli.WaitForLine("3\tW\t20\t", 60000));
    FLumo->Unplug();
    const TProgramResult r = cli.WaitForEnd(kRunLimitMs);
    ASSERT_TRUE(r.Finished);
    EXPECT_EQ(r.ExitCode, 1) << r.Err.toStdString();
    EXPECT_FALSE(r.Out.contains("factor W")) << r.Out.toStdString();
    EXPECT_TRUE(r.Out.contains("test W False")) << r.Out.toStdString();
    for (const char* program : {"program 22 (100 cd/m²) failed", "program 23 (450 cd/m²) failed"})
        EXPECT_TRUE(r.Err.contains(QStringLiteral("Calculate Factor White: ") + QString::fromUtf8(program)))
            << r.Err.toStdString();
}

TEST_F(CliCalibrate, AColourTheStimulatorLacksFailsTheRun)
{
    sim::TStimulatorModel model = sim::TStimulatorModel::K722();
    model.Capabilities &= ~capRBLeds;
    AddBench(model);
    const auto r = Cli({"calibrate", "--colours", "R", "--no-test"});
    EXPECT_EQ(r.ExitCode, 1);
    EXPECT_TRUE(r.Err.contains("the stimulator has no R LEDs")) << r.Err.toStdString();
    EXPECT_TRUE(LinesStarting(r.Out, "\\d+\\tR\\t").isEmpty());
}
