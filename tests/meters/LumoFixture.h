#pragma once
#include <memory>

#include <QDir>
#include <QFile>

#include "LumoLightmeter.h"
#include "QtPrint.h"
#include "SimLumo.h"
#include "SimPortFixture.h"
#include "WaitFor.h"
#include "ftdiwrap.h"

namespace lumocal::test {

// The station's luminance meter beside a simulated bench, its bridge operations through
// the simulated D2XX library over the bench's bus.
class LumoFixture : public SimPortFixture {
protected:
    void SetUp() override
    {
        SimPortFixture::SetUp();
        qputenv("LUMOCAL_FTDI_BUS", QFile::encodeName(FDir.filePath(QStringLiteral("ftdi-bus.txt"))));
        FWrapper = std::make_unique<TFTDIWrapper>(
            QDir(qEnvironmentVariable("LUMOCAL_BIN_DIR")).filePath(QStringLiteral("liblumocal-d2xx-sim.so")));
    }

    void TearDown() override
    {
        FMeter.reset();
        SimPortFixture::TearDown();
    }

    sim::TSimLumo& AddLumo(const QString& port = QStringLiteral("COM6"),
                           const sim::TLumoModel& model = sim::TLumoModel::Default())
    {
        auto& lumo = FBench->AddLumo(port, model);
        EXPECT_TRUE(lumo.IsPlugged());
        return lumo;
    }

    // A meter found and initialised as the station does it.
    TLumoLightmeter& ConnectedMeter()
    {
        FMeter = MakeLightmeter<TLumoLightmeter>(500);
        FMeter->SetFTDILibrary(FWrapper.get());
        FMeter->SetOnMessage([this](const QString& text) { FMessages << text; });
        FMeter->Init();
        EXPECT_TRUE(FMeter->GetConnected());
        return *FMeter;
    }

    std::unique_ptr<TFTDIWrapper> FWrapper;
    std::shared_ptr<TLumoLightmeter> FMeter;
    QStringList FMessages;
};

} // namespace lumocal::test
