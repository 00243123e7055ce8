/*
 * Sets up lumocal-cli calibrate tests against a simulated bench. SetUp writes the simulated
 * radiometer's responsivities into the station settings as the reference meter's colour factors.
 * AddBench then places the stimulator, radiometer and luminance meter, and Cli runs the tool under
 * a longer time limit. Tests call AddBench before they use FStim or FLumo, which stay null until
 * then.
 */
#pragma once
#include <QDir>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "CliBenchFixture.h"
#include "RunProgram.h"
#include "SimBench.h"
#include "XmlSettings.h"

namespace lumocal::test {

// 240 000 ms (four minutes) for a whole calibration run, far longer than a single tool call needs.
constexpr int kRunLimitMs = 240000;

class CliCalibrate : public CliBenchFixture {
protected:
    void SetUp() override
    {
        CliBenchFixture::SetUp();
        // The reference reads cd/m² when its colour factors are the simulated radiometer's
        // responsivities, as a station's settings hold its reference's calibration.
        InitGlobalSettings(SettingsPath());
        const auto responsivity = sim::TRadiometerModel::Default().Responsivity;
        // The c-th responsivity is written under the c-th letter of "WGOKBR", so c = 0 sets W and
        // c = 4 sets B.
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

    TProgramResult Cli(const QStringList& words) { return CliBenchFixture::Cli(words, kRunLimitMs); }

    static QStringList LinesStarting(const QString& out, const QString& prefix)
    {
        // The prefix is a regular expression anchored at the line start, so callers escape it, as
        // in "\\d+\\tW\\t" for white's program rows.
        return out.split('\n', Qt::SkipEmptyParts).filter(QRegularExpression("^" + prefix));
    }

    sim::TSimStimulator* FStim = nullptr;
    sim::TSimLumo* FLumo = nullptr;
};

} // namespace lumocal::test
