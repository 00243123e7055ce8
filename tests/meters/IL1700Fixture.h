#pragma once
#include <cstdlib>
#include <memory>

#include <QFile>

#include "IL1700.h"
#include "QtPrint.h"
#include "SimIL1700.h"
#include "SimPortFixture.h"
#include "WaitFor.h"

namespace lumocal::test {

// A simulated bench with an IL1700 on COM16, whose box channel the simulated box
// library finds through $LUMOCAL_PORT_DIR.
class IL1700Fixture : public SimPortFixture {
protected:
    void SetUp() override
    {
        SimPortFixture::SetUp();
        ::setenv("LUMOCAL_PORT_DIR", QFile::encodeName(FDir.path()).constData(), 1);
    }

    void TearDown() override
    {
        FMeter.reset();
        SimPortFixture::TearDown();
        ::unsetenv("LUMOCAL_PORT_DIR");
    }

    sim::TSimIL1700& AddIL1700(const QString& port = QStringLiteral("COM16"))
    {
        auto& il1700 = FBench->AddIL1700(port);
        EXPECT_TRUE(il1700.IsPlugged());
        return il1700;
    }

    // The simulated box library built beside the programs.
    static QString SimBoxLibrary()
    {
        return qEnvironmentVariable("LUMOCAL_BIN_DIR") + QStringLiteral("/libNEVAdeviceControl.so");
    }

    // A meter found on its configured port, with the simulated box.
    TIL1700& ConnectedMeter(int interval = 1000)
    {
        FMeter = MakeLightmeter<TIL1700>(interval, SimBoxLibrary());
        FMeter->Init();
        EXPECT_TRUE(FMeter->GetConnected());
        return *FMeter;
    }

    // The next line that arrives after this call, evaluated.
    bool NextLine(TIL1700USBCPort& link, unsigned timeoutMs = 5000)
    {
        return link.WaitForLine(link.LineCount(), timeoutMs);
    }

    std::shared_ptr<TIL1700> FMeter;
};

} // namespace lumocal::test
