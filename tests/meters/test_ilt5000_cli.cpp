// lumocal-cli's radiometer verbs as a process against an in-process simulated bench.
#include <signal.h>

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "QtPrint.h"
#include "CliBenchFixture.h"
#include "RunProgram.h"
#include "SimBench.h"
#include "SimRadiometer.h"
#include "WaitFor.h"

using namespace lumocal;
using namespace lumocal::test;

namespace {

class CliIlt : public CliBenchFixture {};

} // namespace

TEST_F(CliIlt, InfoPrintsTheConnectedReport)
{
    auto& ilt = FBench.AddRadiometer();
    ilt.SetReply("getinfo", "Model: ILT5000\r\nSerial: 42\r\n");
    // Cli runs lumocal-cli to its end with these words and returns whether it finished, its exit
    // code and both output streams, so Finished is asserted before the code is trusted.
    const auto r = Cli({"ilt", "info"});
    ASSERT_TRUE(r.Finished);
    EXPECT_EQ(r.ExitCode, 0) << r.Err.toStdString();
    // The final empty element comes from the newline that ends the output, because QString::split
    // keeps the empty tail.
    const QStringList expected{"ILT5000 Connected!",
                               "",
                               "Port COM8",
                               "",
                               "1E00",
                               "1E00",
                               "1E00",
                               "1E00",
                               "1E00",
                               "1E00",
                               "Model: ILT5000",
                               "Serial: 42",
                               ""};
    EXPECT_EQ(r.Out.split('\n'), expected);
}

TEST_F(CliIlt, ReadingsAndUsage)
{
    // One radiometer serves every case, so the replies set here answer each run of the program in
    // the loop below.
    auto& ilt = FBench.AddRadiometer();
    ilt.SetReply("gc", "2E-06\r\n");
    ilt.SetReply("gettrans", "2.5E-03\r\n");
    struct Case {
        QStringList Words;
        int Exit;
        QString Out;
    };
    // Exit code 2 with empty output covers an unknown reading type, an extra word, an unknown
    // letter after corrected and a missing letter. Corrected K with the gc reply gives the raw
    // 2E-06.
    const Case cases[] = {
        {{"ilt", "read", "current"}, 0, "2E-06\n"},
        {{"ilt", "read", "transmission"}, 0, "2.5E-03\n"},
        {{"ilt", "read"}, 0, "2E-06\n"}, // the link's own type: current
        {{"ilt", "read", "default"}, 0, "2E-06\n"},
        {{"ilt", "corrected", "K"}, 0, "2E-06\n"},
        {{"ilt", "read", "peak"}, 2, ""},
        {{"ilt", "read", "current", "now"}, 2, ""},
        {{"ilt", "corrected", "X"}, 2, ""},
        {{"ilt", "corrected"}, 2, ""},
    };
    for (const auto& c : cases) {
        const auto r = Cli(c.Words);
        // The joined words name the failing case in each assertion message.
        const std::string name = c.Words.join(' ').toStdString();
        ASSERT_TRUE(r.Finished) << name;
        EXPECT_EQ(r.ExitCode, c.Exit) << name << r.Err.toStdString();
        EXPECT_EQ(r.Out, c.Out) << name;
    }
}

TEST_F(CliIlt, NoRadiometerIsAFailure)
{
    // No radiometer is added, so the search finds nothing: exit code 1, the reason on stderr and
    // nothing on stdout.
    const auto r = Cli({"ilt", "info"});
    EXPECT_EQ(r.ExitCode, 1);
    EXPECT_TRUE(r.Err.contains("no radiometer found")) << r.Err.toStdString();
    EXPECT_TRUE(r.Out.isEmpty());
}

TEST_F(CliIlt, CtrlCDuringAnExchangeEndsTheVerb)
{
    auto& ilt = FBench.AddRadiometer();
    ilt.SetSilent(true); // each probe of the port would wait out its 5 s
    // The program is started directly rather than through Cli so that the test can signal it while
    // it runs; it gets the same settings file and port directory as the fixture.
    TRunningProgram cli(BuiltProgram("lumocal-cli"),
                        {"--settings", FDir.filePath("cliSettings.xml"), "--port-dir", FDir.path(), "ilt", "read"});
    // Waiting for the first command to reach the simulated radiometer makes SIGINT arrive during
    // an exchange, not before the port is open.
    ASSERT_TRUE(WaitFor([&] { return !ilt.Commands().isEmpty(); }, 30000));
    cli.Signal(SIGINT);
    const TProgramResult r = cli.WaitForEnd(30000);
    // 130 is 128 plus SIGINT's number 2, the usual exit code of a process ended by that signal.
    EXPECT_EQ(r.ExitCode, 130) << r.Err.toStdString();
    EXPECT_EQ(r.Out, "");
    EXPECT_EQ(r.Err, QStringLiteral("lumocal-cli: stopped by SIGINT\n"));
}
