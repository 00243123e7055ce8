#pragma once
#include <memory>

#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

#include "K720CommUnit.h"
#include "PortRegistry.h"
#include "SimBench.h"
#include "SimStimulator.h"
#include "QtPrint.h"
#include "WaitFor.h"
#include "XmlSettings.h"

namespace lumocal::test {

// A port folder with a simulated bench, a fresh settings file, and the station's
// stimulator object resolving its COM names in that folder.
class StimulatorFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        TPortRegistry::SetPortDir(FDir.path().toStdString());
        InitGlobalSettings(FDir.filePath(QStringLiteral("testSettings.xml")));
        FBench = std::make_unique<sim::TSimBench>(FDir.path());
        FComm = std::make_unique<TK720Comm>();
    }

    void TearDown() override
    {
        FComm.reset();
        FBench.reset();
        TPortRegistry::SetPortDir({});
    }

    sim::TSimStimulator& AddStimulator(const QString& port = QStringLiteral("COM12"),
                                       const sim::TStimulatorModel& model = sim::TStimulatorModel::K722())
    {
        auto& stim = FBench->AddStimulator(port, model);
        EXPECT_TRUE(stim.IsPlugged());
        return stim;
    }

    // Opens the link without identification, as the station's plain open does.
    void OpenPlain(const QString& port = QStringLiteral("COM12"))
    {
        FComm->OpenUSBCPort(port, 115200, false);
        ASSERT_TRUE(FComm->Active());
    }

    // Has the simulator write these blocks one after another while a command waits.
    void InjectLater(sim::TSimStimulator& stim, const QList<QByteArray>& blocks, int gapMs = 20)
    {
        int at = gapMs;
        for (const QByteArray& block : blocks) {
            QTimer::singleShot(at, [&stim, block] { stim.Inject(block); });
            at += gapMs;
        }
    }

    QTemporaryDir FDir;
    std::unique_ptr<sim::TSimBench> FBench;
    std::unique_ptr<TK720Comm> FComm;
};

} // namespace lumocal::test
