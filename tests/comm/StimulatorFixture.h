#pragma once
#include <memory>

#include <QTimer>

#include "K720CommUnit.h"
#include "SimPortFixture.h"
#include "SimStimulator.h"
#include "QtPrint.h"
#include "WaitFor.h"

namespace lumocal::test {

// The station's stimulator object beside a simulated bench.
class StimulatorFixture : public SimPortFixture {
protected:
    void SetUp() override
    {
        SimPortFixture::SetUp();
        FComm = std::make_unique<TK720Comm>();
    }

    void TearDown() override
    {
        FComm.reset();
        SimPortFixture::TearDown();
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

    std::unique_ptr<TK720Comm> FComm;
};

} // namespace lumocal::test
