// The meters' port searches leave alone the ports that the settings give the station's
// other instruments: another instrument may be between two of its connection attempts.
#include <functional>

#include "ILT5000USBCPort.h"
#include "PortDiscovery.h"
#include "QtPrint.h"
#include "SimPortFixture.h"
#include "USBLumoCPort.h"

using namespace lumocal;
using namespace lumocal::test;

namespace {

constexpr const char* kFound = "COM20";

// The meter under search sits on COM20, where no setting points, so only a search
// finds it; the luminance meter's bridge has a product id the station does not list,
// so its search runs over every port.
QString SearchILT5000(sim::TSimBench& bench)
{
    bench.AddRadiometer(QLatin1String(kFound));
    return TILT5000USBCPort().GetConnectedComPort();
}

QString SearchLumo(sim::TSimBench& bench)
{
    sim::TLumoModel model;
    model.ProductId = QStringLiteral("1234");
    bench.AddLumo(QLatin1String(kFound), model);
    return TUSBLumoCPort().GetConnectedComPort();
}

enum class TBystander { Stimulator, Radiometer, Lumo, IL1700 };

sim::TSimInstrument& AddBystander(sim::TSimBench& bench, TBystander kind, const QString& port)
{
    switch (kind) {
    case TBystander::Stimulator:
        return bench.AddStimulator(port);
    case TBystander::Radiometer:
        return bench.AddRadiometer(port);
    case TBystander::Lumo:
        return bench.AddLumo(port);
    default:
        return bench.AddIL1700(port);
    }
}

void Configure(const QString& section, const QString& subSection, const QString& port)
{
    if (subSection.isEmpty())
        GlobalSettings().WriteString(section, QStringLiteral("COMPORT"), port);
    else
        GlobalSettings().RWSection(section).RWSubSection(subSection).WriteString(QStringLiteral("COMPORT"), port);
}

class MeterPortScan : public SimPortFixture {};

} // namespace

TEST_F(MeterPortScan, SearchNeverTouchesAnotherInstrumentsConfiguredPort)
{
    const struct {
        const char* Name;
        std::function<QString(sim::TSimBench&)> Search;
        TBystander Bystander;
        const char* Section;
        const char* SubSection;
        const char* Port; // configured there, or the instrument's default when Section is empty
    } cases[] = {
        {"ILT5000 / stimulator by default", SearchILT5000, TBystander::Stimulator, "", "", "COM12"},
        {"ILT5000 / stimulator", SearchILT5000, TBystander::Stimulator, "K720Config", "", "COM4"},
        {"ILT5000 / luminance meter", SearchILT5000, TBystander::Lumo, "LumoConfig", "", "COM5"},
        {"ILT5000 / IL1700", SearchILT5000, TBystander::IL1700, "Lightmeter", "IL1700", "COM5"},
        {"luminance meter / stimulator by default", SearchLumo, TBystander::Stimulator, "", "", "COM12"},
        {"luminance meter / stimulator", SearchLumo, TBystander::Stimulator, "K720Config", "", "COM4"},
        {"luminance meter / ILT5000", SearchLumo, TBystander::Radiometer, "Lightmeter", "ILT5000", "COM5"},
        // An FTDI bridge of the meter's own product id: the bridge list is no exception.
        {"luminance meter / IL1700", SearchLumo, TBystander::IL1700, "Lightmeter", "IL1700", "COM5"},
    };
    for (const auto& c : cases) {
        SimPortFixture::TearDown();
        SimPortFixture::SetUp();
        const QString port = QLatin1String(c.Port);
        if (*c.Section != '\0')
            Configure(QLatin1String(c.Section), QLatin1String(c.SubSection), port);
        sim::TSimInstrument& bystander = AddBystander(*FBench, c.Bystander, port);
        EXPECT_EQ(c.Search(*FBench), QLatin1String(kFound)) << c.Name;
        EXPECT_EQ(bystander.Received(), QByteArray()) << c.Name;
        EXPECT_TRUE(ComPortExists(port)) << c.Name << ": left free";
    }
}
