#pragma once
#include <memory>

#include "ILT5000USBCPort.h"
#include "QtPrint.h"
#include "SimPortFixture.h"
#include "SimRadiometer.h"
#include "WaitFor.h"

namespace lumocal::test {

// The station's ILT5000 link beside a simulated bench.
class IltFixture : public SimPortFixture {
protected:
    void TearDown() override
    {
        FLink.reset();
        SimPortFixture::TearDown();
    }

    sim::TSimILT5000& AddRadiometer(const QString& port = QStringLiteral("COM8"))
    {
        auto& ilt = FBench->AddRadiometer(port);
        EXPECT_TRUE(ilt.IsPlugged());
        return ilt;
    }

    // The link opened on port without a search or initialisation.
    TILT5000USBCPort& OpenLink(const QString& port = QStringLiteral("COM8"))
    {
        FLink = std::make_unique<TILT5000USBCPort>();
        FLink->OpenConnection(port);
        EXPECT_TRUE(FLink->Connected());
        return *FLink;
    }

    std::unique_ptr<TILT5000USBCPort> FLink;
};

} // namespace lumocal::test
