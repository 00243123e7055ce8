// lumocal-sim's control pipe: one instrument at a time unplugged, plugged in, silenced.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "PortRegistry.h"
#include "SimProcess.h"
#include "TestTerminal.h"

using namespace lumocal::test;

namespace {

// Kept in sorted order: Linked() walks this list in order and InManifest() sorts its result, so
// both compare directly with the expected lists below.
const QStringList kAllPorts{"COM12", "COM16", "COM6", "COM8"}; // sorted

class SimControlTest : public ::testing::Test {
protected:
    // Stops the simulator and waits up to ten seconds for it, so it has exited before the
    // temporary directory holding its links goes away.
    void TearDown() override {
        FSim.terminate();
        FSim.waitForFinished(10000);
    }

    // Standard error apart, so a test can read the refusals.
    void Start(const QStringList& more = {}) {
        ASSERT_TRUE(FDir.isValid());
        // The simulator keeps its links and control file in the temporary directory; the test
        // fails here unless its first standard-output line is the ready line.
        ASSERT_EQ(StartSim(FSim, QStringList{"--port-dir", FDir.path()} + more,
                           QProcess::SeparateChannels),
                  "lumocal-sim ready\n");
    }

    void Control(const QByteArray& lines) {
        // The control file is opened afresh for each call and closed on return; the write must
        // take the whole text plus its newline, or the step fails.
        QFile pipe(FDir.filePath("sim-control"));
        ASSERT_TRUE(pipe.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
        ASSERT_EQ(pipe.write(lines + '\n'), lines.size() + 1);
    }

    QStringList Linked() const {
        QStringList linked;
        // A plugged instrument shows as a symbolic link named after its port; the result keeps
        // kAllPorts' order.
        for (const QString& port : kAllPorts)
            if (IsLink(FDir.filePath(port)))
                linked.append(port);
        return linked;
    }

    QStringList InManifest() const {
        QFile manifest(FDir.filePath(lumocal::kUsbManifestName));
        QStringList ports;
        // A missing manifest leaves the list empty; otherwise the first space-separated field of
        // each non-empty line is taken as a port.
        if (manifest.open(QIODevice::ReadOnly))
            for (const QByteArray& line : manifest.readAll().split('\n'))
                if (!line.isEmpty())
                    ports.append(QString::fromLatin1(line.split(' ').first()));
        ports.sort();
        return ports;
    }

    // The stimulator takes a command and says nothing, while the radiometer still answers.
    void ExpectStimulatorSilent() {
        TTestTerminal stimulator, radiometer;
        ASSERT_TRUE(stimulator.Open(FDir.filePath("COM12")));
        ASSERT_TRUE(radiometer.Open(FDir.filePath("COM8")));
        ASSERT_TRUE(stimulator.Write("JXZ\r"));
        ASSERT_TRUE(radiometer.Write("getapiversion\r"));
        // The radiometer's answer shows the simulator is serving, so the stimulator's empty read
        // that follows means silence and not a stopped process.
        EXPECT_EQ(radiometer.ReadBytes(3), "3\r\n");
        EXPECT_EQ(stimulator.ReadBytes(4, 500), "");
    }

    void ExpectStimulatorAnswers() {
        TTestTerminal stimulator;
        ASSERT_TRUE(stimulator.Open(FDir.filePath("COM12")));
        EXPECT_EQ(stimulator.Ask("JXZ\r"), "OK\r\n");
    }

    QTemporaryDir FDir;
    QProcess FSim;
};

TEST_F(SimControlTest, UnplugsAndPlugsOneInstrumentWhileTheOthersStay) {
    // Commands name instruments by name or by port, in any letter case; each step's
    // acknowledgement is awaited before links and manifest are compared.
    const struct {
        QByteArray Command, Acknowledged; // for "all", the last instrument's line
        QStringList Plugged;
    } steps[] = {
        {"unplug lumo", "sim: COM6 unplugged", {"COM12", "COM16", "COM8"}},
        {"plug COM6", "sim: COM6 plugged in", kAllPorts},
        {"Unplug com8", "sim: COM8 unplugged", {"COM12", "COM16", "COM6"}},
        {"plug Radiometer", "sim: COM8 plugged in", kAllPorts},
        {"unplug il1700", "sim: COM16 unplugged", {"COM12", "COM6", "COM8"}},
        {"unplug all", "sim: COM6 unplugged", {}},
        {"plug all", "sim: COM6 plugged in", kAllPorts},
    };
    Start();
    for (const auto& step : steps) {
        Control(step.Command);
        // ReadLineWith skips earlier lines, so a missing acknowledgement shows up as an empty
        // result after its default wait.
        EXPECT_FALSE(ReadLineWith(FSim, step.Acknowledged).isEmpty()) << step.Command.toStdString();
        EXPECT_EQ(Linked(), step.Plugged) << step.Command.toStdString();
        EXPECT_EQ(InManifest(), step.Plugged) << step.Command.toStdString();
    }
    ExpectStimulatorAnswers();
}

TEST_F(SimControlTest, SilencedInstrumentAnswersNothingUntilItSpeaks) {
    Start();
    // Silence and speak name the stimulator differently, by name and by port, and both are
    // acknowledged as COM12.
    Control("silence stimulator");
    ASSERT_FALSE(ReadLineWith(FSim, "sim: COM12 silent").isEmpty());
    ExpectStimulatorSilent();

    Control("speak COM12");
    ASSERT_FALSE(ReadLineWith(FSim, "sim: COM12 speaks").isEmpty());
    ExpectStimulatorAnswers();
}

TEST_F(SimControlTest, SilentAtStartThenSpeaksByItself) {
    Start({"--silent-for", "stimulator=5000"});
    ExpectStimulatorSilent();

    // Given up to 20000, the simulator must announce by itself that the silence set at start is
    // over.
    ASSERT_FALSE(ReadLineWith(FSim, "sim: COM12 speaks", 20000).isEmpty());
    ExpectStimulatorAnswers();
}

TEST_F(SimControlTest, BadLinesAreRefusedAndChangeNothing) {
    // Each line is refused for its own reason: an abbreviated name, an absent or unknown port, an
    // unknown verb, a missing or extra word, a wrong verb form.
    const QByteArray badLines[] = {
        "unplug stim", "unplug COM1",     "unplug COM99", "jump stimulator",
        "unplug",      "unplug lumo now", "silence",      "plug-in all",
    };
    Start();
    for (const QByteArray& line : badLines)
        Control(line);
    // Lines are taken in order, so this one's answer comes after every refusal.
    Control("speak COM12");
    ASSERT_FALSE(ReadLineWith(FSim, "sim: COM12 speaks").isEmpty());

    // Refusals come on standard error, kept apart by Start; each ReadLineWith consumes one
    // "nothing changed" line, so every bad line must have produced its own.
    FSim.setReadChannel(QProcess::StandardError);
    for (const QByteArray& line : badLines)
        EXPECT_FALSE(ReadLineWith(FSim, "nothing changed", 2000).isEmpty()) << line.toStdString();
    EXPECT_EQ(Linked(), kAllPorts);
    EXPECT_EQ(InManifest(), kAllPorts);
    ExpectStimulatorAnswers();
}

TEST(SimControlHelpTest, HelpNamesTheControlAndTheSilentStart) {
    // Run without any port directory, --help must exit with status 0 and name both features on
    // standard output.
    QProcess sim;
    sim.start(SimPath(), {"--help"});
    ASSERT_TRUE(sim.waitForFinished(10000));
    const QByteArray help = sim.readAllStandardOutput();
    EXPECT_EQ(sim.exitCode(), 0);
    EXPECT_TRUE(help.contains("sim-control")) << help.toStdString();
    EXPECT_TRUE(help.contains("--silent-for")) << help.toStdString();
}

} // namespace
