/*
 * Runs lumocal-cli's stimulator verbs as a separate process against a simulated stimulator. Each
 * test checks the exit code, the printed output and the commands the stimulator received. The
 * fixture's Cli passes a settings file and a port directory in its temporary directory, so the
 * process finds only this test's bench. The cases expect exit code 0 on success, 1 when the
 * stimulator fails or is missing, and 2 for a usage error. The stop-signal test builds a bench per
 * signal.
 */
#include <signal.h>

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "QtPrint.h"
#include "RunProgram.h"
#include "SimBench.h"
#include "SimStimulator.h"
#include "WaitFor.h"

using namespace lumocal;
using namespace lumocal::test;

namespace {

class CliStimulator : public ::testing::Test {
protected:
    // The bench's ports and the settings file live in this directory, so nothing can run without
    // it.
    void SetUp() override { ASSERT_TRUE(FDir.isValid()); }

    TProgramResult Cli(const QStringList& words)
    {
        const QStringList args = QStringList{"--settings", FDir.filePath("cliSettings.xml"), "--port-dir", FDir.path()} + words;
        return RunProgram(BuiltProgram("lumocal-cli"), args, 30000);
    }

    QTemporaryDir FDir;
    // Declared after FDir, so FDir is constructed first and its path exists when the bench takes
    // it.
    sim::TSimBench FBench{FDir.path()};
};

} // namespace

TEST_F(CliStimulator, InfoPrintsTheConnectionReport)
{
    // Taken only for the expected firmware and configuration; the bench's default stimulator is
    // expected to match it and to report port COM12.
    const auto model = sim::TStimulatorModel::K722();
    auto& stim = FBench.AddStimulator();
    const auto r = Cli({"stimulator", "info"});
    ASSERT_TRUE(r.Finished);
    EXPECT_EQ(r.ExitCode, 0) << r.Err.toStdString();
    const QStringList lines = r.Out.split('\n');
    ASSERT_GE(lines.size(), 7);
    EXPECT_EQ(lines.mid(0, 4), (QStringList{"Ganzfeld connected!", "", "Port COM12", "Firmware Version: " + model.Firmware}));
    // The configuration is expected as the model's capabilities with bit 0x8 added.
    EXPECT_TRUE(lines.contains(QStringLiteral("Configuration: %1").arg(model.Capabilities | 0x8u)));
    EXPECT_TRUE(lines.contains("Camera: IDS UEye"));
    // The final JXZ and JXR=N show that the tool resets and closes the stimulator before it exits.
    EXPECT_EQ(stim.Commands().mid(stim.Commands().size() - 2), (QStringList{"JXZ", "JXR=N"})) << "closed at the end";
}

TEST_F(CliStimulator, SendPrintsTheResultOrTheReason)
{
    FBench.AddStimulator();
    // Out must match stdout exactly, while ErrPart need only appear in stderr; an empty ErrPart
    // matches any stderr.
    struct Case {
        QStringList Words;
        int Exit;
        QString Out;
        QString ErrPart;
    };
    const Case cases[] = {
        {{"stimulator", "send", "S=A"}, 0, "05.03.2024\n", ""},
        {{"stimulator", "send", "K", "--kind", "4"}, 0,
         QString::number(sim::TStimulatorModel::K722().Capabilities) + "\n", ""},
        {{"stimulator", "send", "NOPE"}, 1, "", "error answer"},
        {{"stimulator", "send"}, 2, "", "usage"},
        {{"stimulator", "send", "S", "--kind", "2"}, 2, "", "usage"},
        {{"stimulator", "flash"}, 2, "", "usage"},
    };
    for (const auto& c : cases) {
        const auto r = Cli(c.Words);
        ASSERT_TRUE(r.Finished) << c.Words.join(' ').toStdString();
        EXPECT_EQ(r.ExitCode, c.Exit) << c.Words.join(' ').toStdString() << r.Err.toStdString();
        EXPECT_EQ(r.Out, c.Out) << c.Words.join(' ').toStdString();
        EXPECT_TRUE(r.Err.contains(c.ErrPart)) << r.Err.toStdString();
    }
}

TEST_F(CliStimulator, NoStimulatorIsAFailure)
{
    // With no device added to the bench, the tool searches the ports, finds nothing and exits 1.
    const auto r = Cli({"stimulator", "info"});
    EXPECT_EQ(r.ExitCode, 1);
    EXPECT_TRUE(r.Err.contains("no stimulator found")) << r.Err.toStdString();
}

TEST_F(CliStimulator, AnEmptySettingsFileNameIsAUsageError)
{
    // The empty name is refused as a usage error even though the port directory is valid.
    const auto r = RunProgram(BuiltProgram("lumocal-cli"),
                              {"--settings", "", "--port-dir", FDir.path(), "stimulator", "info"}, 30000);
    EXPECT_EQ(r.ExitCode, 2);
    EXPECT_TRUE(r.Err.contains("usage:")) << r.Err.toStdString();
}

TEST_F(CliStimulator, StopSignalEndsTheVerbAndResetsTheStimulator)
{
    // 130 and 143 are 128 plus the signal numbers 2 and 15, the usual exit status of a process
    // ended by that signal.
    for (const auto& [number, status] : {std::pair{SIGINT, 130}, std::pair{SIGTERM, 143}}) {
        SCOPED_TRACE(number);
        // A stimulator of its own: the late answers to the stopped run must not reach the next.
        QTemporaryDir ports;
        sim::TSimBench bench(ports.path());
        auto& stim = bench.AddStimulator();
        // Slow answers keep the tool inside the stimulator's set-up long enough to stop it there.
        stim.SetAnswerDelay(800);
        TRunningProgram cli(BuiltProgram("lumocal-cli"),
                            {"--settings", FDir.filePath("cliSettings.xml"), "--port-dir", ports.path(), "stimulator", "info"});
        // The first reset of the set-up: the stimulator has been found.
        ASSERT_TRUE(WaitFor([&] { return stim.Commands().contains("JXZ"); }, 30000));
        // The signal arrives just after the first JXZ, while the 800 ms answers hold the tool
        // inside the set-up.
        cli.Signal(number);
        const TProgramResult r = cli.WaitForEnd(30000);
        EXPECT_EQ(r.ExitCode, status) << r.Err.toStdString();
        EXPECT_EQ(r.Out, "") << "no report after a stop";
        EXPECT_EQ(r.Err, QStringLiteral("lumocal-cli: stopped by %1\n").arg(number == SIGINT ? "SIGINT" : "SIGTERM"));
        // A count of two JXZ means the set-up's reset plus the reset after the stop, with JXR=N as
        // the last command.
        ASSERT_TRUE(WaitFor([&] { return stim.Commands().endsWith("JXR=N") && stim.Commands().count("JXZ") == 2; }, 10000))
            << stim.Commands().join(' ').toStdString();
        EXPECT_EQ(stim.Commands().mid(stim.Commands().size() - 2), (QStringList{"JXZ", "JXR=N"})) << "reset after the stop";
        EXPECT_FALSE(stim.Commands().contains("JXS=A")) << "the report's questions were never asked";
    }
}

TEST_F(CliStimulator, CapsAndFullColour)
{
    auto& stim = FBench.AddStimulator();
    const uint32_t word = sim::TStimulatorModel::K722().Capabilities | 0x8u; // the station adds halogen
    auto r = Cli({"stimulator", "caps"});
    EXPECT_EQ(r.ExitCode, 0) << r.Err.toStdString();
    const QStringList lines = r.Out.split('\n');
    EXPECT_EQ(lines.first(), QStringLiteral("Configuration: %1").arg(word));
    EXPECT_TRUE(lines.contains("\tFull Color functions"));
    EXPECT_TRUE(lines.contains("Programtype Vardel (JX)"));
    EXPECT_EQ(lines.at(lines.size() - 2), "Camera: IDS UEye");

    r = Cli({"stimulator", "fullcolor", "off"});
    EXPECT_EQ(r.ExitCode, 0) << r.Err.toStdString();
    // Turning full colour off clears bit 0x200 of the word, and the result is both printed and
    // sent as JXK.
    EXPECT_EQ(r.Out, QStringLiteral("%1\n").arg(word & ~0x200u));
    EXPECT_TRUE(stim.Commands().contains(QStringLiteral("JXK=%1").arg(word & ~0x200u)));
    r = Cli({"stimulator", "fullcolor", "on"});
    EXPECT_EQ(r.Out, QStringLiteral("%1\n").arg(word));
    // Anything but on or off is a usage error.
    EXPECT_EQ(Cli({"stimulator", "fullcolor", "maybe"}).ExitCode, 2);
}

TEST_F(CliStimulator, MemoryWords)
{
    auto& stim = FBench.AddStimulator();
    struct Case {
        QStringList Words;
        int Exit;
        QString Out;
    };
    // The cases run in order on one stimulator. The first read returns the simulator's initial
    // value of word 11, the write sets it to 15, and the next read sees that 15.
    const Case cases[] = {
        {{"stimulator", "eeprom", "read", "11"}, 0, QStringLiteral("%1\n").arg(sim::TStimulatorMemory::kWrongNominalValue)},
        {{"stimulator", "eeprom", "write", "11", "15"}, 0, ""},
        {{"stimulator", "eeprom", "read", "11"}, 0, "15\n"},
        {{"stimulator", "eeprom", "read", "1024"}, 1, ""},
        {{"stimulator", "eeprom", "write", "3", "70000"}, 2, ""}, // a word holds 16 bits: never sent
        {{"stimulator", "eeprom", "write", "3", "-1"}, 2, ""},
        {{"stimulator", "send", "S\rZ"}, 1, ""}, // a second command inside is not sent
        {{"stimulator", "eeprom", "read", "x"}, 2, ""},
        {{"stimulator", "eeprom", "write", "3"}, 2, ""},
        {{"stimulator", "k721-groups"}, 1, ""}, // a K722 has no groups
    };
    for (const auto& c : cases) {
        const auto r = Cli(c.Words);
        EXPECT_EQ(r.ExitCode, c.Exit) << c.Words.join(' ').toStdString() << r.Err.toStdString();
        EXPECT_EQ(r.Out, c.Out) << c.Words.join(' ').toStdString();
    }
    EXPECT_EQ(stim.MemoryWord(11), 15);
    // The out-of-range write is refused before anything is sent.
    EXPECT_FALSE(stim.Commands().contains("JXN=V,I,0003,70000"));
    // A bare Z never arrives, so the command hidden after the carriage return never reached the
    // stimulator.
    EXPECT_FALSE(stim.Commands().contains("Z")) << stim.Commands().join(' ').toStdString();
}

TEST_F(CliStimulator, K721Groups)
{
    FBench.AddStimulator(QStringLiteral("COM12"), sim::TStimulatorModel::K721());
    const auto r = Cli({"stimulator", "k721-groups"});
    EXPECT_EQ(r.ExitCode, 0) << r.Err.toStdString();
    // One line per colour, in the order W G O K B R, each with eight group values.
    EXPECT_EQ(r.Out, "W: 25,100,450,0,0,0,0,0\n"
                     "G: 10,16,20,25,50,0,0,0\n"
                     "O: 10,15,20,25,50,0,0,0\n"
                     "K: 10,15,20,25,50,0,0,0\n"
                     "B: 10,15,20,25,50,0,0,0\n"
                     "R: 10,15,20,25,50,0,0,0\n");
}

TEST_F(CliStimulator, ProgramsListsTheLightProgramsOfEachModel)
{
    auto viking = sim::TStimulatorModel::K722();
    // A K722 with bit 0x80 set, which the tool lists as the Viking programs.
    viking.Capabilities |= 0x80;
    const struct {
        QString Name;
        sim::TStimulatorModel Model;
        int Lines;
        QString First;
        int BackgroundAt25; // the row of the first 25 cd/m² background, now 30
        QString Background;
    } cases[] = {
        {"K722", sim::TStimulatorModel::K722(), 24,
         "0\tftTLF\t+ 0,5 lg\tTLF_p05\t9.5\t0\tEnabled\tDisabled\tDisabled\tDisabled\tDisabled\tDisabled", 20,
         "20\tftTLBG\tBackgroundlight\tTLBG_4\t30\t0\tEnabled\tEnabled\tEnabled\tEnabled\tEnabled\tEnabled"},
        {"K721", sim::TStimulatorModel::K721(), 25,
         "0\tftTLF\t+ 0,5 lg\t\t9.5\t3\tEnabled\tDisabled\tDisabled\tDisabled\tDisabled\tDisabled", 21,
         "21\tftTLBG\tBackgroundlight\t\t30\t3\tDisabled\tDisabled\tDisabled\tDisabled\tEnabled\tEnabled"},
        {"Viking", viking, 31,
         "0\tftTLF\t1,50 log\t\t10.02\t0\tEnabled\tDisabled\tDisabled\tDisabled\tDisabled\tDisabled", 30,
         "30\tftTLBG\tBackgroundlight\t\t102.9\t0\tEnabled\tEnabled\tEnabled\tDisabled\tEnabled\tEnabled"},
    };
    // One stimulator is switched between models. sentBefore limits the JXN? check to the commands
    // sent for the current case.
    auto& stim = FBench.AddStimulator();
    for (const auto& c : cases) {
        stim.SetModel(c.Model);
        const qsizetype sentBefore = stim.Commands().size();
        const auto r = Cli({"stimulator", "programs"});
        ASSERT_TRUE(r.Finished) << c.Name.toStdString();
        EXPECT_EQ(r.ExitCode, 0) << c.Name.toStdString() << r.Err.toStdString();
        const QStringList lines = r.Out.split('\n', Qt::SkipEmptyParts);
        ASSERT_EQ(lines.size(), c.Lines) << c.Name.toStdString();
        EXPECT_EQ(lines.first(), c.First);
        EXPECT_EQ(lines[c.BackgroundAt25], c.Background);
        // Only the K721 case must query JXN?, which reads the K721's groups.
        EXPECT_EQ(stim.Commands().mid(sentBefore).contains("JXN?"), c.Name == "K721") << "the K721's groups are read";
    }
    // With the stimulator unplugged, the same verb fails with exit code 1.
    FBench.UnplugAll();
    const auto none = Cli({"stimulator", "programs"});
    EXPECT_EQ(none.ExitCode, 1);
    EXPECT_TRUE(none.Err.contains("no stimulator found")) << none.Err.toStdString();
}
