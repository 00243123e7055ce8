#pragma once
#include <QDir>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "RunProgram.h"
#include "SimBench.h"
#include "XmlSettings.h"

namespace lumocal::test {

constexpr int kRunLimitMs = 240000;

class CliCalibrate : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        // The reference reads cd/m² when its colour factors are the simulated radiometer's
        // responsivities, as a station's settings hold its reference's calibration.
        InitGlobalSettings(SettingsPath());
        const auto responsivity = sim::TRadiometerModel::Default().Responsivity;
        for (size_t c = 0; c < responsivity.size(); ++c)
            GlobalSettings().RWSection("Lightmeter").RWSubSection("ILT5000").WriteFloat(
                QString(QChar::fromLatin1("WGOKBR"[c])), responsivity[c]);
        SaveGlobalSettings();
    }

    void AddBench(const sim::TStimulatorModel& model = sim::TStimulatorModel::K722(),
                  const sim::TLumoModel& lumo = sim::TLumoModel::Default())
    {
        FStim = &FBench.AddStimulator(QStringLiteral("COM12"), model);
        FBench.AddRadiometer();
        FLumo = &FBench.AddLumo(QStringLiteral("COM6"), lumo);
    }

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

    TProgramResult Cli(const QStringList& words)
    {
        return RunProgram(BuiltProgram("lumocal-cli"), Arguments(words), kRunLimitMs, Environment());
    }

    static QStringList LinesStarting(const QString& out, const QString& prefix)
    {
        return out.split('\n', Qt::SkipEmptyParts).filter(QRegularExpression("^" + prefix));
    }

    QTemporaryDir FDir;
    sim::TSimBench FBench{FDir.path()};
    sim::TSimStimulator* FStim = nullptr;
    sim::TSimLumo* FLumo = nullptr;
};

} // namespace lumocal::test
