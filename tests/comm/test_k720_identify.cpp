/*
 * Checks that TK720Comm opens a simulated stimulator, reads its firmware, model number, capability
 * word, variant and adjust date, and stores the port and identity in the global settings. Each
 * test adds stimulators to the simulated bench through StimulatorFixture, then drives FComm or a
 * TK720Comm of its own. The commands each simulator recorded show what open, search and close
 * sent. Port search, GetComPort's empty and "?" results and the FTDI port listing are checked
 * against stimulators with foreign firmware and against a port already held open.
 */
#include "PortDiscovery.h"
#include "StimulatorFixture.h"

using namespace lumocal;
using namespace lumocal::test;

namespace {

class K720Identify : public StimulatorFixture {};

QString Setting(const char* section, const char* key)
{
    return GlobalSettings().ReadString(QString::fromLatin1(section), QString::fromLatin1(key), QStringLiteral("<none>"));
}

} // namespace

TEST_F(K720Identify, OpensAK722AndReadsItsIdentity)
{
    auto& stim = AddStimulator();
    FComm->OpenK720();
    ASSERT_TRUE(FComm->Active());
    const auto model = sim::TStimulatorModel::K722();
    EXPECT_EQ(FComm->Port(), QStringLiteral("COM12"));
    EXPECT_EQ(FComm->Firmware(), model.Firmware);
    EXPECT_EQ(FComm->VerNum(), 722);
    // The open adds bit 0x8 to the word the model reports.
    EXPECT_EQ(FComm->Configuration(), model.Capabilities | 0x8u);
    EXPECT_EQ(FComm->Special(), 0u);
    EXPECT_EQ(stim.Commands(), (QStringList{"JXS", "JXZ", "JXR=N", "JXS", "JXK", "JXK"}));
    EXPECT_EQ(Setting("K720Config", "COMPORT"), QStringLiteral("COM12"));
    // The word is stored as "$" and four upper-case hex digits; a word of 0x204 would read
    // "$0204".
    EXPECT_EQ(Setting("K720", "JXK"), QStringLiteral("$%1").arg(model.Capabilities, 4, 16, QLatin1Char('0')).toUpper());
    EXPECT_EQ(Setting("K720", "Ver"), model.Firmware);
    EXPECT_EQ(GlobalSettings().ReadInteger(QStringLiteral("USB_VCP1"), QStringLiteral("Baud"), 0), 115200);

    EXPECT_EQ(FComm->GetLastAdjustDate().date(), QDate(2024, 3, 5));
    FComm->CloseK720();
    EXPECT_FALSE(FComm->Active());
    // Closing sends JXZ and JXR=N as its last two commands.
    EXPECT_EQ(stim.Commands().mid(stim.Commands().size() - 2), (QStringList{"JXZ", "JXR=N"}));
}

TEST_F(K720Identify, ModelsAndFirmwareVariants)
{
    struct Case {
        const char* Name;
        sim::TStimulatorModel Model;
        int VerNum;
        uint32_t Configuration;
        uint32_t Special;
    };
    const auto k722 = sim::TStimulatorModel::K722();
    // The K720 gets the fixed word 0x602004 plus 0x8; the C and D variants add 0x2000000 instead,
    // and Special is 1 only for D with 50525, 2 for any other D number.
    const Case cases[] = {
        {"K720 has the fixed word", sim::TStimulatorModel::K720(), 720, 0x602004u | 0x8u, 0},
        {"K721", sim::TStimulatorModel::K721(), 721, sim::TStimulatorModel::K721().Capabilities | 0x8u, 0},
        {",C", k722.WithVariant('C', 1), 722, k722.Capabilities | 0x2000000u, 0},
        {",D 50525", k722.WithVariant('D', 50525), 722, k722.Capabilities | 0x2000000u, 1},
        {",D other", k722.WithVariant('D', 12), 722, k722.Capabilities | 0x2000000u, 2},
    };
    for (const auto& c : cases) {
        auto& stim = AddStimulator(QStringLiteral("COM12"), c.Model);
        TK720Comm comm;
        comm.OpenK720();
        EXPECT_TRUE(comm.Active()) << c.Name;
        EXPECT_EQ(comm.VerNum(), c.VerNum) << c.Name;
        EXPECT_EQ(comm.Configuration(), c.Configuration) << c.Name;
        EXPECT_EQ(comm.Special(), c.Special) << c.Name;
        comm.CloseK720();
        // Unplugging leaves COM12 free for the next case's stimulator.
        stim.Unplug();
    }
}

TEST_F(K720Identify, SearchTriesCandidatesInTextOrderAndSkipsOtherDevices)
{
    GlobalSettings().WriteString(QStringLiteral("K720Config"), QStringLiteral("COMPORT"), QStringLiteral("COM30"));
    auto other = sim::TStimulatorModel::K722();
    other.Firmware = QStringLiteral("ILT5000 V1");
    auto& stranger = AddStimulator(QStringLiteral("COM10"), other);
    auto& stim = AddStimulator(QStringLiteral("COM2"));
    // The stored COM30 has no stimulator; COM10 sorts before COM2 as text, so its foreign firmware
    // is tried and passed over before COM2 is taken.
    EXPECT_EQ(FComm->GetComPort(), QStringLiteral("COM2"));
    EXPECT_TRUE(FComm->Active());
    // The search sends each candidate only JXS.
    EXPECT_EQ(stranger.Commands(), QStringList{"JXS"});
    EXPECT_EQ(stim.Commands(), QStringList{"JXS"});
    EXPECT_EQ(Setting("K720Config", "COMPORT"), QStringLiteral("COM2"));
}

TEST_F(K720Identify, NoStimulatorGivesQuestionMarkOrEmpty)
{
    EXPECT_EQ(FComm->GetComPort(), QString());
    auto other = sim::TStimulatorModel::K722();
    other.Firmware = QStringLiteral("something else");
    AddStimulator(QStringLiteral("COM12"), other);
    // An empty result means no port answered; "?" means a device answered with firmware that is
    // not a stimulator's.
    EXPECT_EQ(FComm->GetComPort(), QStringLiteral("?"));
    FComm->OpenK720();
    EXPECT_FALSE(FComm->Active());
}

TEST_F(K720Identify, DateThatIsNotADateGivesNow)
{
    auto model = sim::TStimulatorModel::K722();
    model.LastAdjustDate = QStringLiteral("2024-03-05");
    AddStimulator(QStringLiteral("COM12"), model);
    OpenPlain();
    // One second of slack keeps the check true even if the clock steps while the date is read.
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    EXPECT_GE(FComm->GetLastAdjustDate(), before);
}

TEST_F(K720Identify, FtdiPortsFoundByProductId)
{
    AddStimulator();
    QStringList ports;
    EXPECT_TRUE(FindFTDIComPorts(QStringLiteral("6015"), ports));
    EXPECT_EQ(ports, QStringList{"COM12"});
    // A product id that matches nothing also empties the list passed in.
    EXPECT_FALSE(FindFTDIComPorts(QStringLiteral("USB_VCP1"), ports));
    EXPECT_TRUE(ports.isEmpty());
    OpenPlain();
    // Once COM12 is held open by OpenPlain, the port is neither reported as existing nor listed.
    EXPECT_FALSE(ComPortExists(QStringLiteral("COM12")));
    EXPECT_FALSE(FindFTDIComPorts(QStringLiteral("6015"), ports));
}
