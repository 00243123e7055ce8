// lumocal-sim as a process: ready line, answers, unplug by signal, clean exit.
#include <csignal>

#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "PortRegistry.h"
#include "SimProcess.h"
#include "TestTerminal.h"
#include "WaitFor.h"

using namespace lumocal::test;

namespace {

// With the stimulator moved to COM7 and its model, firmware, capability and split options given,
// the simulator creates the port directory itself and serves there until SIGTERM.
TEST(SimExecutableTest, ServesUntilSigtermThenRemovesItsEntries) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString portDir = dir.path() + "/ports"; // created by the simulator
    const QString link = portDir + "/COM7";
    QProcess sim;
    ASSERT_EQ(StartSim(sim, {"--port-dir", portDir, "--stimulator", "COM7", "--model", "K721", "--firmware",
                             "GFK721 V2.31,D123456", "--caps", "0x204", "--split", "3"}),
              "lumocal-sim ready\n");
    // Checked at once after the ready line, with no wait.
    ASSERT_TRUE(IsLink(link));
    EXPECT_TRUE(QFileInfo(portDir + "/sim-control").exists());

    {
        TTestTerminal terminal;
        ASSERT_TRUE(terminal.Open(link));
        // JXS returns the firmware string given on the command line, then OK.
        EXPECT_EQ(terminal.Ask("JXS\r"), "GFK721 V2.31,D123456\r\nOK\r\n");
        // The --caps value 0x204 comes back in decimal: 2 × 256 + 4 = 516.
        EXPECT_EQ(terminal.Ask("JXK\r"), "516\r\nOK\r\n");

        ::kill(static_cast<pid_t>(sim.processId()), SIGUSR1);
        // The SIGUSR1 sent to the simulator unplugs the stimulator: the open terminal sees a
        // hang-up and the link disappears; the block then closes that terminal.
        EXPECT_TRUE(terminal.WaitForHangUp());
        EXPECT_TRUE(WaitFor([&] { return !IsLink(link); }));
    }
    ::kill(static_cast<pid_t>(sim.processId()), SIGUSR2);
    // The SIGUSR2 plugs it back; a fresh terminal is opened on the recreated link.
    ASSERT_TRUE(WaitFor([&] { return IsLink(link); }));
    TTestTerminal replugged;
    ASSERT_TRUE(replugged.Open(link));
    EXPECT_EQ(replugged.Ask("JXZ\r"), "OK\r\n");

    // On SIGTERM the simulator must exit normally with status 0 and remove the link, the manifest
    // and the control file it made.
    sim.terminate(); // SIGTERM
    ASSERT_TRUE(sim.waitForFinished(10000));
    EXPECT_EQ(sim.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(sim.exitCode(), 0);
    EXPECT_FALSE(IsLink(link));
    EXPECT_FALSE(QFileInfo::exists(portDir + "/" + lumocal::kUsbManifestName));
    EXPECT_FALSE(QFileInfo::exists(portDir + "/sim-control"));
}

TEST(SimExecutableTest, Ilt5000OnItsOwnPortWithItsOwnFaults) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QProcess sim;
    // The port is given in lower case and served as COM9, and COM8 then stays free.
    ASSERT_EQ(StartSim(sim, {"--port-dir", dir.path(), "--ilt-port", "com9", "--ilt-error-answers"}),
              "lumocal-sim ready\n");
    EXPECT_FALSE(IsLink(dir.path() + "/COM8"));

    TTestTerminal ilt;
    ASSERT_TRUE(ilt.Open(dir.path() + "/COM9"));
    ASSERT_TRUE(ilt.Write("getapiversion\r"));
    // With --ilt-error-answers even getapiversion is answered -999, six bytes with its CR LF.
    EXPECT_EQ(ilt.ReadBytes(6), "-999\r\n");
    TTestTerminal stimulator;
    ASSERT_TRUE(stimulator.Open(dir.path() + "/COM12"));
    EXPECT_EQ(stimulator.Ask("JXZ\r"), "OK\r\n"); // the stimulator's faults are its own

    sim.terminate();
    ASSERT_TRUE(sim.waitForFinished(10000));
    EXPECT_EQ(sim.exitCode(), 0);
    EXPECT_FALSE(IsLink(dir.path() + "/COM9"));
}

TEST(SimExecutableTest, Ilt5000OnCom8UnlessLeftOut) {
    const struct {
        QStringList Arguments;
        bool HasIlt;
    } cases[] = {{{}, true}, {{"--no-ilt"}, false}};
    for (const auto& c : cases) {
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        QProcess sim;
        ASSERT_EQ(StartSim(sim, QStringList{"--port-dir", dir.path()} + c.Arguments),
                  "lumocal-sim ready\n");
        EXPECT_EQ(IsLink(dir.path() + "/COM8"), c.HasIlt) << c.Arguments.join(' ').toStdString();
        EXPECT_TRUE(IsLink(dir.path() + "/COM12"));
        sim.terminate();
        ASSERT_TRUE(sim.waitForFinished(10000));
    }
}

TEST(SimExecutableTest, LuminanceMeterOnCom6WithItsOwnFaults) {
    // The default reading, the overload answer and no meter at all; the meter's answer to *pho?
    // ends in a bare LF.
    const struct {
        QStringList Arguments;
        QByteArray Reading; // empty: no meter
    } cases[] = {{{}, "V 0.0000 E+00 CD/M2\n"}, {{"--lumo-overload"}, "OVL\n"}, {{"--no-lumo"}, ""}};
    for (const auto& c : cases) {
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        QProcess sim;
        ASSERT_EQ(StartSim(sim, QStringList{"--port-dir", dir.path()} + c.Arguments),
                  "lumocal-sim ready\n");
        // COM6 is linked exactly when the case expects a reading.
        EXPECT_EQ(IsLink(dir.path() + "/COM6"), !c.Reading.isEmpty()) << c.Arguments.join(' ').toStdString();
        TTestTerminal lumo;
        if (!c.Reading.isEmpty()) {
            ASSERT_TRUE(lumo.Open(dir.path() + "/COM6"));
            ASSERT_TRUE(lumo.Write("*pho?\n"));
            EXPECT_EQ(lumo.ReadBytes(c.Reading.size()), c.Reading) << c.Arguments.join(' ').toStdString();
        }
        sim.terminate();
        ASSERT_TRUE(sim.waitForFinished(10000));
    }
}

TEST(SimExecutableTest, FloodFlagsFloodTheirOwnInstrument) {
    // Each flag floods only its own instrument; the other one must still answer a normal command
    // while the flood runs.
    const struct {
        QString Flag;
        QString Flooded, Quiet;
        QByteArray QuietCommand, QuietAnswer;
    } cases[] = {
        {"--flood", "COM12", "COM8", "getapiversion\r", "3\r\n"},
        {"--ilt-flood", "COM8", "COM12", "JXZ\r", "OK\r\n"},
    };
    for (const auto& c : cases) {
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        QProcess sim;
        ASSERT_EQ(StartSim(sim, {"--port-dir", dir.path(), c.Flag}), "lumocal-sim ready\n");

        TTestTerminal flooded;
        ASSERT_TRUE(flooded.Open(dir.path() + "/" + c.Flooded));
        // Seventy bytes are ten "FLOOD" lines of seven bytes each with their CR LF, all sent
        // without any command.
        const QByteArray unasked = flooded.ReadBytes(70);
        EXPECT_TRUE(unasked.startsWith(QByteArray("FLOOD\r\n").repeated(10)))
            << c.Flag.toStdString() << ": " << unasked.toStdString();
        TTestTerminal quiet;
        ASSERT_TRUE(quiet.Open(dir.path() + "/" + c.Quiet));
        ASSERT_TRUE(quiet.Write(c.QuietCommand));
        EXPECT_EQ(quiet.ReadBytes(c.QuietAnswer.size()), c.QuietAnswer) << c.Flag.toStdString();

        sim.terminate();
        ASSERT_TRUE(sim.waitForFinished(10000));
        EXPECT_EQ(sim.exitCode(), 0);
    }
}

TEST(SimExecutableTest, RejectsBadUsageWithStatus2) {
    // An unknown model, a non-numeric split, a port not named COMn, a port taken by another
    // instrument, a negative delay, a zero or unknown-key sensitivity, a malformed or unknown
    // silent-for, silent-for on a left-out instrument, no port directory, and an unknown option.
    const QStringList badUsages[] = {
        {"--port-dir", "/tmp/x", "--model", "K999"},
        {"--port-dir", "/tmp/x", "--split", "many"},
        {"--port-dir", "/tmp/x", "--stimulator", "TTY1"},
        {"--port-dir", "/tmp/x", "--ilt-port", "COM12"}, // the stimulator's port
        {"--port-dir", "/tmp/x", "--ilt-delay", "-5"},
        {"--port-dir", "/tmp/x", "--lumo-port", "COM8"}, // the radiometer's port
        {"--port-dir", "/tmp/x", "--lumo-sensitivity", "W=0"},
        {"--port-dir", "/tmp/x", "--lumo-sensitivity", "X=1.0"},
        {"--port-dir", "/tmp/x", "--silent-for", "stimulator"},
        {"--port-dir", "/tmp/x", "--silent-for", "stim=8000"},
        {"--port-dir", "/tmp/x", "--no-ilt", "--silent-for", "COM8=8000"},
        {"--model", "K722"},
        {"--port-dir", "/tmp/x", "--no-such-option"},
    };
    for (const QStringList& arguments : badUsages) {
        QProcess sim;
        sim.start(SimPath(), arguments);
        ASSERT_TRUE(sim.waitForFinished(10000));
        // Each must end with status 2, print nothing on standard output and explain on standard
        // error.
        EXPECT_EQ(sim.exitCode(), 2) << arguments.join(' ').toStdString();
        EXPECT_TRUE(sim.readAllStandardOutput().isEmpty());
        EXPECT_FALSE(sim.readAllStandardError().isEmpty());
    }
}

} // namespace
