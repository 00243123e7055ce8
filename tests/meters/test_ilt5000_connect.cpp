// Finding and initialising the ILT5000 against the simulated radiometer.
#include "IltFixture.h"
#include "PortDiscovery.h"

using namespace lumocal;
using namespace lumocal::test;

namespace {

// StoredPort and NewLink let each test read the stored port and make a fresh link after it has set
// up the bench and settings.
class IltConnect : public IltFixture {
protected:
    // The "(none)" default tells a missing COMPORT key apart from any stored value.
    QString StoredPort() { return ILT5000Settings().ReadString("COMPORT", "(none)"); }

    TILT5000USBCPort& NewLink()
    {
        // Assigning a new unique_ptr destroys any link the test made before, so at most one link
        // holds a port.
        FLink = std::make_unique<TILT5000USBCPort>();
        return *FLink;
    }
};

} // namespace

TEST_F(IltConnect, ConfiguredPortFirst)
{
    auto& ilt = AddRadiometer("COM8");
    auto& link = NewLink();
    // The configured COM8 is tried first, and one identification probe is enough to accept it.
    EXPECT_EQ(link.GetConnectedComPort(), "COM8");
    EXPECT_TRUE(link.Connected());
    EXPECT_EQ(ilt.Commands(), QStringList{"badcmd"});
    // Asking again while the port is open sends nothing more, so the record still holds the single
    // probe.
    EXPECT_EQ(link.GetConnectedComPort(), "COM8") << "an open port is the answer";
    EXPECT_EQ(ilt.Commands(), QStringList{"badcmd"});
}

TEST_F(IltConnect, StoredNameWithoutComMeansCom2)
{
    AddRadiometer("COM2");
    // "USB1" has no "COM" in it, so the first attempt goes to COM2. The stored value is left as it
    // was, because the search did not run.
    ILT5000Settings().WriteString("COMPORT", "USB1");
    EXPECT_EQ(NewLink().GetConnectedComPort(), "COM2");
    EXPECT_EQ(StoredPort(), "USB1") << "found by the first attempt, not by the search";
}

TEST_F(IltConnect, SearchSkipsOtherInstrumentsAndStoresThePort)
{
    auto& other = AddRadiometer("COM3");
    // The instrument on COM3 answers the probe with 5, which rules it out, and the search moves on
    // to COM5.
    other.SetReply("badcmd", "5\r\n");
    auto& ilt = AddRadiometer("COM5");
    auto& link = NewLink();
    EXPECT_EQ(link.GetConnectedComPort(), "COM5");
    EXPECT_EQ(link.Port(), "COM5");
    EXPECT_EQ(StoredPort(), "COM5");
    EXPECT_EQ(other.Commands(), QStringList{"badcmd"});
    EXPECT_EQ(ilt.Commands(), QStringList{"badcmd"});
    // COM3 still exists after the search, so the rejected instrument's port was only closed, not
    // removed.
    EXPECT_TRUE(ComPortExists("COM3")) << "the other instrument's port was closed again";
}

TEST_F(IltConnect, NoRadiometer)
{
    auto& link = NewLink();
    // "?" is the port name reported when no radiometer is found.
    EXPECT_EQ(link.GetConnectedComPort(), "?");
    EXPECT_FALSE(link.Connected());
}

TEST_F(IltConnect, InitSendsItsCommandsInOrderOnce)
{
    auto& ilt = AddRadiometer();
    // The selected factor and sample time are seeded before Init, which sends them as
    // "usecalfactortemp 2" and "setsampletimetemp 250".
    ILT5000Settings().WriteInteger("SelectedCalFactor", 2);
    ILT5000Settings().WriteInteger("SampleTime", 250);
    ilt.SetReply("getmodelname", "ILT5000 SIM\r\n");
    ilt.SetReply("getcalfactor", "0\r\n");
    ilt.SetReply("getcalfactor 1", "Photopic 2.5E-05 1000\r\n");
    // Entry 2 answers with a failure value, so Init asks for it but stores nothing for it.
    ilt.SetReply("getcalfactor 2", "-501\r\n");
    auto& link = NewLink();
    link.OpenConnection("COM8");
    link.Init();

    QStringList expected{"echooff",        "getmodelname",  "clearambientlevel",
                         "usefactorydark", "stopintegrate", "stoppeak",
                         "getapiversion",  "getcalfactor",  "usecalfactortemp 2"};
    // Init asks for every table entry from 1 up to kMaxCalibrationNumber in order, after selecting
    // the factor.
    for (int n = 1; n <= kMaxCalibrationNumber; ++n)
        expected << QStringLiteral("getcalfactor %1").arg(n);
    expected << "gi"
             << "usefeedbackrestemp 0"
             << "setsampletimetemp 250"
             << "getsampletime";
    EXPECT_EQ(ilt.Commands(), expected);
    EXPECT_TRUE(link.Inited());
    EXPECT_EQ(link.ModelName(), "ILT5000 SIM");
    EXPECT_EQ(link.GetSelectedCalFactor(), 2);
    // Entry 0 is "Off" without being asked for, because the loop starts at 1.
    EXPECT_EQ(link.getCalibrationFactor(0).desc, "Off");
    EXPECT_EQ(link.getCalibrationFactor(1).desc, "Photopic");
    EXPECT_DOUBLE_EQ(link.getCalibrationFactor(1).curtoirrmulti, 2.5E-05);
    EXPECT_EQ(link.getCalibrationFactor(2).desc, "") << "an unset entry is not stored";

    // The record is cleared so that it holds only what a second Init sends, and that must be
    // nothing.
    ilt.ClearReceived();
    link.Init();
    EXPECT_TRUE(ilt.Commands().isEmpty()) << "once per link";
}

TEST_F(IltConnect, SelectingAFactorOutsideTheTableIsRefused)
{
    auto& ilt = AddRadiometer();
    auto& link = NewLink();
    link.OpenConnection("COM8");
    // 20 is accepted: it is sent, answered with 0 and stored in the settings. 21 is refused before
    // any command, and the selection stays at 20.
    ilt.SetReply("usecalfactortemp 20", "0\r\n");
    EXPECT_TRUE(link.SetSelectedCalFactor(20));
    EXPECT_EQ(ILT5000Settings().ReadInteger("SelectedCalFactor", -1), 20);
    EXPECT_FALSE(link.SetSelectedCalFactor(21));
    EXPECT_EQ(link.GetSelectedCalFactor(), 20);
    EXPECT_EQ(ilt.Commands(), QStringList{"usecalfactortemp 20"});
}
