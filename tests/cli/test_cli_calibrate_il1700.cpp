// lumocal-cli calibrate with the IL1700 under calibration, against an in-process bench.
#include <gtest/gtest.h>

#include "CliCalibrateFixture.h"
#include "SimIL1700.h"

using namespace lumocal;
using namespace lumocal::test;

// The IL1700 unplugged after white's first program: its last line is no reading, so
// the programs after it fail and the tool exits 1 naming them, with no factor.
TEST_F(CliCalibrate, AnIL1700UnpluggedMidRunFailsTheRun)
{
    FStim = &FBench.AddStimulator();
    FBench.AddRadiometer();
    auto& il1700 = FBench.AddIL1700();
    TRunningProgram cli(BuiltProgram("lumocal-cli"), Arguments({"calibrate", "--colours", "W", "--il1700", "--no-test"}),
                        Environment());
    ASSERT_TRUE(cli.WaitForLine("3\tW\t20\t", 120000));
    il1700.Unplug();
    const TProgramResult r = cli.WaitForEnd(kRunLimitMs);
    ASSERT_TRUE(r.Finished);
    EXPECT_EQ(r.ExitCode, 1) << r.Err.toStdString();
    EXPECT_FALSE(r.Out.contains("factor W")) << r.Out.toStdString();
    for (const char* program : {"program 22 (100 cd/m²) failed", "program 23 (450 cd/m²) failed"})
        EXPECT_TRUE(r.Err.contains(QStringLiteral("Calculate Factor White: ") + QString::fromUtf8(program)))
            << r.Err.toStdString();
}
