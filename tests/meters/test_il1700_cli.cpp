// lumocal-cli's IL1700 verbs as a process against an in-process simulated bench and
// the simulated box library beside the programs.
#include <csignal>

#include <QCoreApplication>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "QtPrint.h"
#include "CliBenchFixture.h"
#include "WaitFor.h"
#include "RunProgram.h"
#include "SimBench.h"
#include "SimIL1700.h"

using namespace lumocal;
using namespace lumocal::test;

namespace {

class CliIL1700 : public CliBenchFixture {};

} // namespace

TEST_F(CliIL1700, ReadPrintsTheNextStreamedLine)
{
    FBench.Light().Set(sim::TLightState{.On = true, .Colour = 'W', .Luminance = 100});
    FBench.AddIL1700();
    const auto r = Cli({"il1700", "read"});
    ASSERT_TRUE(r.Finished);
    EXPECT_EQ(r.ExitCode, 0) << r.Err.toStdString();
    // One digit, a point, four decimals and an exponent of E-06 or E-07, then a single newline:
    // the verb prints the reading and nothing else.
    EXPECT_TRUE(QRegularExpression(R"(^\d\.\d{4}E-0[67]\n$)").match(r.Out).hasMatch()) << r.Out.toStdString();
}

TEST_F(CliIL1700, ReadFailsWhenNothingArrives)
{
    // With streaming off no line ever arrives, so read must give up with exit code 1 and say why,
    // rather than wait on.
    FBench.AddIL1700().SetStreaming(false);
    const auto r = Cli({"il1700", "read"});
    ASSERT_TRUE(r.Finished);
    EXPECT_EQ(r.ExitCode, 1);
    EXPECT_TRUE(r.Err.contains("no reading")) << r.Err.toStdString();
}

TEST_F(CliIL1700, ButtonsReachTheInstrumentAndPrintTheIntegrateState)
{
    auto& il1700 = FBench.AddIL1700();
    // Rows run in order against one instrument: button 3 leaves it integrating, 4 holds and 1
    // zeroes. Each run prints the integrate state read back after the press.
    const struct {
        const char* Button;
        sim::TIL1700Mode Mode;
        const char* Out;
    } cases[] = {{"3", sim::TIL1700Mode::Integrate, "integrating\n"},
                 {"4", sim::TIL1700Mode::Hold, "not integrating\n"},
                 {"1", sim::TIL1700Mode::Zero, "not integrating\n"}};
    for (const auto& c : cases) {
        const auto r = Cli({"il1700", "button", c.Button});
        ASSERT_TRUE(r.Finished);
        EXPECT_EQ(r.ExitCode, 0) << c.Button << r.Err.toStdString();
        EXPECT_EQ(r.Out, c.Out) << c.Button;
        EXPECT_EQ(il1700.Mode(), c.Mode) << c.Button;
    }
    // A button outside the table is refused with exit code 2, apart from the 1 of a failed box.
    EXPECT_EQ(Cli({"il1700", "button", "5"}).ExitCode, 2);
}

// Ctrl-C during a box library's slow start ends the verb at once and presses nothing.
TEST_F(CliIL1700, StopDuringTheBoxStartPressesNothing)
{
    const QString fake = QCoreApplication::applicationDirPath() + QStringLiteral("/fakebox/libfakebox_complete.so");
    ASSERT_TRUE(QFile::exists(fake));
    // The verb loads the fake box instead of the simulated one. Its create is held for 60 s and it
    // makes the started file as the create begins, so the signal below lands inside that create.
    QProcessEnvironment env = Environment();
    env.insert(QStringLiteral("LUMOCAL_BOX_LIB"), fake);
    env.insert(QStringLiteral("FAKEBOX_HOLD_CREATE_MS"), QStringLiteral("60000"));
    const QString started = FDir.filePath(QStringLiteral("create-started"));
    env.insert(QStringLiteral("FAKEBOX_CREATE_STARTED"), started);
    TRunningProgram cli(BuiltProgram("lumocal-cli"), Arguments({"il1700", "button", "3"}), env);
    ASSERT_TRUE(WaitFor([&] { return QFile::exists(started); }, 20000));
    cli.Signal(SIGINT);
    const auto r = cli.WaitForEnd(5000);
    ASSERT_TRUE(r.Finished) << "the stop did not reach the box's start";
    // The exit code is 128 plus the signal number; empty output shows no button was pressed or
    // reported.
    EXPECT_EQ(r.ExitCode, 128 + SIGINT) << r.Err.toStdString();
    EXPECT_TRUE(r.Out.isEmpty()) << r.Out.toStdString();
}

TEST_F(CliIL1700, WithoutTheSimulatorTheBoxFailsAndSaysWhy)
{
    // The bench has a stimulator but no IL1700, and the button verb fails with exit code 1, naming
    // the calibration box.
    FBench.AddStimulator();
    const auto r = Cli({"il1700", "button", "2"});
    ASSERT_TRUE(r.Finished);
    EXPECT_EQ(r.ExitCode, 1);
    EXPECT_TRUE(r.Err.contains("calibration box")) << r.Err.toStdString();
}
