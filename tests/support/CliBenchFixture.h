#pragma once
#include <QDir>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "RunProgram.h"
#include "SimBench.h"

namespace lumocal::test {

// lumocal-cli as a process beside an in-process simulated bench: its own settings file
// and port folder, and the simulated D2XX library over the bench's FTDI bus.
class CliBenchFixture : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(FDir.isValid()); }

    QString SettingsPath() const { return FDir.filePath("cliSettings.xml"); }

    QProcessEnvironment Environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("LUMOCAL_D2XX", QDir(qEnvironmentVariable("LUMOCAL_BIN_DIR")).filePath("liblumocal-d2xx-sim.so"));
        env.insert("LUMOCAL_FTDI_BUS", FDir.filePath("ftdi-bus.txt"));
        return env;
    }

    QStringList Arguments(const QStringList& words) const
    {
        return QStringList{"--settings", SettingsPath(), "--port-dir", FDir.path()} + words;
    }

    TProgramResult Cli(const QStringList& words, int timeoutMs = 60000)
    {
        return RunProgram(BuiltProgram("lumocal-cli"), Arguments(words), timeoutMs, Environment());
    }

    QTemporaryDir FDir;
    sim::TSimBench FBench{FDir.path()};
};

} // namespace lumocal::test
