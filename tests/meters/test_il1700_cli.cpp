// lumocal-cli's IL1700 verbs as a process against an in-process simulated bench and
// the simulated box library beside the programs.
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "QtPrint.h"
#include "CliBenchFixture.h"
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
    EXPECT_TRUE(QRegularExpression(R"(^\d\.\d{4}E-0[67]\n$)").match(r.Out).hasMatch()) << r.Out.toStdString();
}

TEST_F(CliIL1700, ReadFailsWhenNothingArrives)
{
    FBench.AddIL1700().SetStreaming(false);
    const auto r = Cli({"il1700", "read"});
    ASSERT_TRUE(r.Finished);
    EXPECT_EQ(r.ExitCode, 1);
    EXPECT_TRUE(r.Err.contains("no reading")) << r.Err.toStdString();
}

TEST_F(CliIL1700, ButtonsReachTheInstrumentAndPrintTheIntegrateState)
{
    auto& il1700 = FBench.AddIL1700();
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
    EXPECT_EQ(Cli({"il1700", "button", "5"}).ExitCode, 2);
}

TEST_F(CliIL1700, WithoutTheSimulatorTheBoxFailsAndSaysWhy)
{
    FBench.AddStimulator();
    const auto r = Cli({"il1700", "button", "2"});
    ASSERT_TRUE(r.Finished);
    EXPECT_EQ(r.ExitCode, 1);
    EXPECT_TRUE(r.Err.contains("calibration box")) << r.Err.toStdString();
}
