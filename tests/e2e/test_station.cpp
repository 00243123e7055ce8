/*
 * Runs the built lumocal program as a child process and checks what it prints and how it exits.
 * The first test starts a simulated, headless run that stops after connecting, then checks the
 * stimulator report on stdout and that the settings file was written. The second checks help,
 * version, and the exit code for bad options.
 */
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "QtPrint.h"
#include "RunProgram.h"

using namespace lumocal::test;

// The station as an operator starts it, on the simulated instruments, without a screen.
TEST(Station, SimulatedRunConnectsTheStimulatorAndExits)
{
    QTemporaryDir dir;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // With DISPLAY, WAYLAND_DISPLAY and QT_QPA_PLATFORM all removed, the child has no screen to
    // use, so it must take the headless path that the stderr check below expects.
    env.remove("DISPLAY");
    env.remove("WAYLAND_DISPLAY");
    env.remove("QT_QPA_PLATFORM");
    const auto r = RunProgram(BuiltProgram("lumocal"),
                              {"--simulate", "--exit-after-connect", "--settings", dir.filePath("s.xml")}, 60000, env);
    ASSERT_TRUE(r.Finished);
    EXPECT_EQ(r.ExitCode, 0) << r.Err.toStdString();
    EXPECT_TRUE(r.Err.contains("running headless")) << r.Err.toStdString();
    const QStringList lines = r.Out.split('\n');
    // indexOf needs a whole line equal to this text; the two checks after it expect an empty
    // message on the next line and then the port line.
    const int connected = lines.indexOf("mmoGF\tGanzfeld connected!");
    ASSERT_GE(connected, 0) << r.Out.toStdString();
    EXPECT_EQ(lines.value(connected + 1), "mmoGF\t");
    EXPECT_TRUE(lines.value(connected + 2).startsWith("mmoGF\tPort COM")) << r.Out.toStdString();
    EXPECT_TRUE(QFile::exists(dir.filePath("s.xml")));
}

TEST(Station, HelpVersionAndBadOptions)
{
    const auto help = RunProgram(BuiltProgram("lumocal"), {"--help"}, 20000);
    EXPECT_EQ(help.ExitCode, 0);
    for (const char* option : {"--settings", "--port-dir", "--headless", "--exit-after-connect", "--simulate"})
        EXPECT_TRUE(help.Out.contains(option)) << option;
    const auto version = RunProgram(BuiltProgram("lumocal"), {"--version"}, 20000);
    EXPECT_EQ(version.ExitCode, 0);
    EXPECT_TRUE(version.Out.startsWith("lumocal ")) << version.Out.toStdString();
    // An unknown option and an empty --settings value both end with exit code 2, and the empty
    // value is named on stderr.
    EXPECT_EQ(RunProgram(BuiltProgram("lumocal"), {"--bogus"}, 20000).ExitCode, 2);
    const auto noSettingsFile = RunProgram(BuiltProgram("lumocal"), {"--settings", ""}, 20000);
    EXPECT_EQ(noSettingsFile.ExitCode, 2);
    EXPECT_TRUE(noSettingsFile.Err.contains("--settings")) << noSettingsFile.Err.toStdString();
}
