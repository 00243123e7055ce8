/*
 * Checks how TSmallCPort opens a COM port and reopens one that is lost. Reconnect reports the
 * tries left: the full count while connected, and zero once it gives up or is closed. IsReopening
 * shows a cycle in progress. A replugged port counts as connected only after the stimulator
 * answers the JXS identification.
 */
#include "PortDiscovery.h"
#include "StimulatorFixture.h"

using namespace lumocal;
using namespace lumocal::test;

namespace {
class SmallCPort : public StimulatorFixture {};
} // namespace

TEST_F(SmallCPort, NamesWithoutComAndMissingPortsStayClosedWithoutReopening)
{
    // Empty, non-COM and absent names all leave the port closed, with no tries and no reopen
    // cycle.
    for (const char* name : {"", "?", "tty0", "COM77"}) {
        FComm->Open(QString::fromLatin1(name));
        EXPECT_FALSE(FComm->Connected()) << name;
        EXPECT_EQ(FComm->Reconnect(), 0) << name;
        EXPECT_FALSE(FComm->IsReopening()) << name;
    }
}

TEST_F(SmallCPort, OpenOfAnOpenPortOnlyRecordsTheName)
{
    AddStimulator();
    OpenPlain();
    // Opening while already open keeps the connection; only the name changes, stored in upper
    // case.
    FComm->Open(QStringLiteral("com13"));
    EXPECT_TRUE(FComm->Connected());
    EXPECT_EQ(FComm->Port(), QStringLiteral("COM13"));
    EXPECT_EQ(FComm->Reconnect(), TSmallCPort::kReconnectTries);
}

TEST_F(SmallCPort, LostPortIsReopenedWhenReplugged)
{
    auto& stim = AddStimulator();
    OpenPlain();
    stim.Unplug();
    ASSERT_TRUE(WaitFor([&] { return !FComm->Connected(); }));
    EXPECT_TRUE(FComm->IsReopening());
    ASSERT_TRUE(stim.Plug());
    // Reopening is given up to four seconds to find the replugged stimulator.
    ASSERT_TRUE(WaitFor([&] { return FComm->Connected(); }, 4000));
    EXPECT_EQ(FComm->Reconnect(), TSmallCPort::kReconnectTries);
    ASSERT_TRUE(FComm->SendAndWait(QStringLiteral("S=A"), 3));
}

// Device numbers come back for other devices after an unplug: the name alone is no proof.
TEST_F(SmallCPort, AnotherDeviceUnderTheNameIsNotOpened)
{
    auto& stim = AddStimulator();
    OpenPlain();
    stim.Unplug();
    ASSERT_TRUE(WaitFor([&] { return !FComm->Connected(); }));
    auto& other = FBench->AddRadiometer(QStringLiteral("COM12"));
    ASSERT_TRUE(other.IsPlugged());
    // Within 2.5 s the port must neither connect nor send anything to the other device.
    EXPECT_FALSE(WaitFor([&] { return FComm->Connected() || !other.Received().isEmpty(); }, 2500));
    EXPECT_TRUE(FComm->IsReopening());
}

TEST_F(SmallCPort, ReopenedPortCountsOnlyOnceIdentified)
{
    auto& stim = AddStimulator();
    OpenPlain();
    stim.Unplug();
    ASSERT_TRUE(WaitFor([&] { return !FComm->Connected(); }));
    stim.SetErrorAnswers(true);
    ASSERT_TRUE(stim.Plug());
    // The identification command reaches the replugged stimulator, but error answers keep the port
    // from counting as connected until the answers are good again.
    ASSERT_TRUE(WaitFor([&] { return stim.Commands().contains(QStringLiteral("JXS")); }, 4000));
    EXPECT_FALSE(WaitFor([&] { return FComm->Connected(); }, 1500));
    stim.SetErrorAnswers(false);
    ASSERT_TRUE(WaitFor([&] { return FComm->Connected(); }, 6000));
    EXPECT_EQ(FComm->Reconnect(), TSmallCPort::kReconnectTries);
}

TEST_F(SmallCPort, ReopeningGivesUpAfterEightTries)
{
    auto& stim = AddStimulator();
    OpenPlain();
    stim.Unplug();
    ASSERT_TRUE(WaitFor([&] { return !FComm->Connected(); }));
    // Up to twelve seconds for the tries to run out; after that a replug is no longer noticed.
    EXPECT_TRUE(WaitFor([&] { return FComm->Reconnect() == 0; }, 12000));
    ASSERT_TRUE(stim.Plug());
    EXPECT_FALSE(WaitFor([&] { return FComm->Connected(); }, 1500));
}

TEST_F(SmallCPort, CloseStopsTheReopenCycle)
{
    auto& stim = AddStimulator();
    OpenPlain();
    stim.Unplug();
    ASSERT_TRUE(WaitFor([&] { return FComm->IsReopening(); }));
    FComm->Close();
    // Close ends the cycle at once and leaves no tries.
    EXPECT_EQ(FComm->Reconnect(), 0);
    EXPECT_FALSE(FComm->IsReopening());
    ASSERT_TRUE(stim.Plug());
    EXPECT_FALSE(WaitFor([&] { return FComm->Connected(); }, 1500));
}
