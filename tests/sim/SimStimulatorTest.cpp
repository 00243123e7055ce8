// The simulated stimulator driven over its real pseudo-terminal, as the station would.
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "PortRegistry.h"
#include "SimBench.h"
#include "TestTerminal.h"
#include "WaitFor.h"

using namespace lumocal;
using namespace lumocal::sim;
using lumocal::test::TTestTerminal;
using lumocal::test::WaitFor;

namespace {

// Orange/royal blue, red/blue, green, full colour, 30 cd, camera IDS, EOG.
constexpr const char* kK722Caps = "2138694"; // 0x20A246

// Reads until `lines` whole lines (and `last`, if given) have come; returns them trimmed.
QList<QByteArray> ReadLines(TTestTerminal& terminal, qsizetype lines, const QByteArray& last = {}) {
    // ReadBlocks stops once the bytes so far hold at least `lines` newlines, end on a newline and
    // contain `last` when it is given. The blocks are joined because a line may be split across
    // reads. When the deadline passes first, whatever arrived is returned.
    const QByteArray all = terminal
                               .ReadBlocks([&](const QByteArray& read) {
                                   return read.count('\n') >= lines && read.endsWith('\n') &&
                                          (last.isEmpty() || read.contains(last));
                               })
                               .join();
    // Trimming the whole buffer first drops the final newline, so split yields no empty last
    // element. Each line is then trimmed of its "\r", so "FLOOD\r\nOK\r\n" becomes {"FLOOD",
    // "OK"}.
    QList<QByteArray> trimmed;
    for (const QByteArray& line : all.trimmed().split('\n'))
        trimmed.append(line.trimmed());
    return trimmed;
}

// Keeps every line that is not exactly "FLOOD", in arrival order. It relies on ReadLines having
// already stripped "\r".
QList<QByteArray> WithoutFlood(const QList<QByteArray>& lines) {
    QList<QByteArray> rest;
    for (const QByteArray& line : lines) {
        if (line != "FLOOD")
            rest.append(line);
    }
    return rest;
}

class SimStimulatorTest : public ::testing::Test {
protected:
    // Each test gets a fresh temporary folder, a bench rooted there, one plugged stimulator and
    // the terminal opened on its link. A failed ASSERT here stops the test before its body runs.
    void SetUp() override {
        ASSERT_TRUE(FDir.isValid());
        FBench = std::make_unique<TSimBench>(FDir.path());
        FStimulator = &FBench->AddStimulator();
        ASSERT_TRUE(FStimulator->IsPlugged());
        ASSERT_TRUE(FTerminal.Open(LinkPath()));
    }

    // "COM12" is the link the first stimulator gets, as the manifest line checked in the unplug
    // test shows.
    QString LinkPath() const { return FDir.path() + "/COM12"; }
    QByteArray Manifest() const {
        // A missing file and an empty file both read as an empty array, so after an unplug either
        // state compares equal to "".
        QFile file(FDir.path() + "/" + kUsbManifestName);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // Waits until the stimulator has taken (and answered or not) `count` command lines.
    bool WaitForCommands(qsizetype count) {
        // Commands counts lines the stimulator has taken even when it answers nothing. That makes
        // it the only thing the silence test can wait on.
        return WaitFor([&] { return FStimulator->Commands().size() >= count; });
    }

    QTemporaryDir FDir;
    std::unique_ptr<TSimBench> FBench;
    TSimStimulator* FStimulator = nullptr;
    TTestTerminal FTerminal;
};

// Each row is checked against the exact bytes of the answer. The raw sent bytes are also
// concatenated so the stimulator's byte log can be compared afterwards.
TEST_F(SimStimulatorTest, AnswersEachCommandByteForByte) {
    const struct {
        QByteArray Sent;
        QByteArray Answer;
    } cases[] = {
        {"JXS\r", "GFK722 V3.14\r\nOK\r\n"},
        {"JXZ\r", "OK\r\n"},
        {"JXR=N\r", "OK\r\n"},
        {"JXK\r", QByteArray(kK722Caps) + "\r\nOK\r\n"},
        {"JXS=A\r", "05.03.2024\r\nOK\r\n"},
        {"JXQ\r", "ERROR\r\n"},                    // unknown command
        {"S\r", "ERROR\r\n"},                      // no prefix
        {"\nJX\nS\n\r", "GFK722 V3.14\r\nOK\r\n"}, // line feeds are ignored
    };
    QByteArray sent;
    for (const auto& c : cases) {
        EXPECT_EQ(FTerminal.Ask(c.Sent), c.Answer) << c.Sent.toStdString();
        sent += c.Sent;
    }
    // Received keeps the bytes exactly as written, line feeds included. Commands holds one entry
    // per "\r"-ended line with line feeds dropped, so "\nJX\nS\n\r" is logged as "JXS".
    EXPECT_EQ(FStimulator->Received(), sent);
    EXPECT_EQ(FStimulator->Commands(),
              QStringList({"JXS", "JXZ", "JXR=N", "JXK", "JXS=A", "JXQ", "S", "JXS"}));

    // A single ClearReceived empties both the byte log and the command list.
    FStimulator->ClearReceived();
    EXPECT_TRUE(FStimulator->Received().isEmpty());
    EXPECT_TRUE(FStimulator->Commands().isEmpty());
}

TEST_F(SimStimulatorTest, ResetSwitchesTheLightOff) {
    FBench->Light().Set({.On = true});
    EXPECT_EQ(FTerminal.Ask("JXZ\r"), "OK\r\n");
    EXPECT_FALSE(FBench->Light().State().On);
}

// Each row gives the bench light after its command. Rows after an ERROR repeat the previous state,
// which shows a rejected command leaves the light unchanged. Switching off with JXL=N is expected
// to report colour 'W' and luminance 0.
TEST_F(SimStimulatorTest, LightCommandsSetTheBenchLight) {
    const struct {
        QByteArray Sent;
        QByteArray Answer;
        bool On;
        char Colour;
        double Luminance;
    } cases[] = {
        {"JXL=W,2\r", "OK\r\n", true, 'W', 100},  // white's second program
        {"JXL=G,2\r", "OK\r\n", true, 'G', 15},   // its light, not its stored (wrong) value
        {"JXL=X,1\r", "ERROR\r\n", true, 'G', 15}, // unknown colour: light unchanged
        {"JXL=W,11\r", "ERROR\r\n", true, 'G', 15},
        {"JXI=B,2,100\r", "OK\r\n", true, 'G', 15}, // a flash leaves the background
        {"JXM=R,40\r", "OK\r\n", true, 'R', 40},
        {"JXL=N\r", "OK\r\n", false, 'W', 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FTerminal.Ask(c.Sent), c.Answer) << c.Sent.toStdString();
        const TLightState light = FBench->Light().State();
        EXPECT_EQ(light.On, c.On) << c.Sent.toStdString();
        EXPECT_EQ(light.Colour, c.Colour) << c.Sent.toStdString();
        EXPECT_EQ(light.Luminance, c.Luminance) << c.Sent.toStdString();
    }
}

// Addresses are compared by number, not by text: after 15 is written to "0011", reading "11"
// without zero padding returns 15. The JXK=4 write changes what later commands accept, so JXL=G,1
// then fails.
TEST_F(SimStimulatorTest, K722MemoryWordsAndCapabilityWrite) {
    const struct {
        QByteArray Sent;
        QByteArray Answer;
    } cases[] = {
        {"JXN=V,O,0000\r", "25\r\nOK\r\n"},
        {"JXN=V,O,0052\r", "20\r\nOK\r\n"},
        {"JXN=V,O,0011\r", "16\r\nOK\r\n"}, // the wrong nominal value
        {"JXN=V,I,0011,15\r", "OK\r\n"},
        {"JXN=V,O,11\r", "15\r\nOK\r\n"},
        {"JXN=V,O,1024\r", "ERROR\r\n"},
        {"JXN=V,I,0003,70000\r", "ERROR\r\n"},
        {"JXN?\r", "ERROR\r\n"}, // groups are the K721's
        {"JXK=4\r", "OK\r\n"},
        {"JXK\r", "4\r\nOK\r\n"},
        {"JXL=G,1\r", "ERROR\r\n"}, // no green LEDs any more
    };
    for (const auto& c : cases)
        EXPECT_EQ(FTerminal.Ask(c.Sent), c.Answer) << c.Sent.toStdString();
}

// The model is changed on the already open port, with no replug.
TEST_F(SimStimulatorTest, K721ReportsGroupsAndHasNoFullColour) {
    FStimulator->SetModel(TStimulatorModel::K721());
    const QByteArray groups = FTerminal.Ask("JXN?\r");
    // Only the start, one known group line and the end are checked, so the middle lines of the
    // group list may change without breaking the test.
    EXPECT_TRUE(groups.startsWith("B,W,25,100,450,0,0,0,0,0\r\nF,W,")) << groups.toStdString();
    EXPECT_TRUE(groups.contains("\r\nB,G,10,16,20,25,50,0,0,0\r\n")) << groups.toStdString();
    EXPECT_TRUE(groups.endsWith("\r\nOK\r\n"));
    EXPECT_EQ(FTerminal.Ask("JXN=V,O,0000\r"), "ERROR\r\n");
    EXPECT_EQ(FTerminal.Ask("JXM=W,10\r"), "ERROR\r\n");
    EXPECT_EQ(FTerminal.Ask("JXL=W,9\r"), "ERROR\r\n"); // eight programs per colour
}

// Judging by the expected strings, a variant appends "," plus its letter and a six-digit
// zero-padded number to the firmware line: ('C', 7) gives "C000007" and ('D', 50525) gives
// "D050525". Capabilities and date stay the model's own.
TEST_F(SimStimulatorTest, ModelsAndFirmwareVariants) {
    const struct {
        TStimulatorModel Model;
        QByteArray Firmware;
        QByteArray Caps;
        QByteArray Date;
    } cases[] = {
        {TStimulatorModel::K721(), "GFK721 V2.31", "2138182", "17.11.2023"},
        {TStimulatorModel::K720(), "GFK720 V1.08", "6299652", "22.06.2021"},
        {TStimulatorModel::K722().WithVariant('D', 50525), "GFK722 V3.14,D050525", kK722Caps,
         "05.03.2024"},
        {TStimulatorModel::K722().WithVariant('C', 7), "GFK722 V3.14,C000007", kK722Caps,
         "05.03.2024"},
    };
    for (const auto& c : cases) {
        FStimulator->SetModel(c.Model);
        EXPECT_EQ(FTerminal.Ask("JXS\r"), c.Firmware + "\r\nOK\r\n");
        EXPECT_EQ(FTerminal.Ask("JXK\r"), c.Caps + "\r\nOK\r\n");
        EXPECT_EQ(FTerminal.Ask("JXS=A\r"), c.Date + "\r\nOK\r\n");
    }
}

// The flag changes only what is answered: switching it back off shows the next answer is normal
// again.
TEST_F(SimStimulatorTest, ErrorAnswersReplaceEveryAnswer) {
    FStimulator->SetErrorAnswers(true);
    EXPECT_EQ(FTerminal.Ask("JXS\r"), "ERROR\r\n");
    EXPECT_EQ(FTerminal.Ask("JXZ\r"), "ERROR\r\n");
    FStimulator->SetErrorAnswers(false);
    EXPECT_EQ(FTerminal.Ask("JXZ\r"), "OK\r\n");
}

// At least two blocks proves the answer really was split. The joined blocks must still equal the
// unsplit answer byte for byte.
TEST_F(SimStimulatorTest, SplitAnswerArrivesInPiecesAndAssemblesToTheSameBytes) {
    FStimulator->SetSplitAnswers(4, 20);
    ASSERT_TRUE(FTerminal.Write("JXS\r"));
    const QList<QByteArray> blocks =
        FTerminal.ReadBlocks([](const QByteArray& all) { return all.endsWith("OK\r\n"); });
    EXPECT_GE(blocks.size(), 2);
    EXPECT_EQ(blocks.join(), "GFK722 V3.14\r\nOK\r\n");
}

// The instant answer is taken first as the reference bytes. The same command is then sent paced,
// and its pieces are compared with that reference.
TEST_F(SimStimulatorTest, PacedAnswerArrivesInPiecesNoFasterThanTheLine) {
    FStimulator->SetModel(TStimulatorModel::K721()); // "N?" answers 13 lines
    FStimulator->SetInstantAnswers(true);
    const QByteArray whole = FTerminal.Ask("JXN?\r");
    ASSERT_GT(whole.size(), 250);
    FStimulator->SetInstantAnswers(false);

    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(FTerminal.Write("JXN?\r"));
    const QList<QByteArray> blocks =
        FTerminal.ReadBlocks([](const QByteArray& all) { return all.endsWith("OK\r\n"); });
    // Worked example: a 300-byte answer needs at least 300 × 10 × 1e9 / 115200 ≈ 26.0 ms.
    const qint64 elapsedNs = clock.nsecsElapsed();
    EXPECT_EQ(blocks.join(), whole);
    EXPECT_GE(blocks.size(), 2);
    // 10 bits a byte at 115200 baud
    EXPECT_GE(elapsedNs, whole.size() * 10 * 1'000'000'000LL / 115200);
}

// Before any command is sent, at least 200 lines arrive and every one is a flood line.
TEST_F(SimStimulatorTest, FloodFillsTheLineAndAnswersStayWhole) {
    FStimulator->SetFlood(true);
    const QList<QByteArray> unasked = ReadLines(FTerminal, 200);
    EXPECT_GE(unasked.size(), 200);
    EXPECT_TRUE(WithoutFlood(unasked).isEmpty());

    // The answer's lines must arrive whole, and in order, among the flood lines.
    ASSERT_TRUE(FTerminal.Write("JXS\r"));
    EXPECT_EQ(WithoutFlood(ReadLines(FTerminal, 2, "OK\r\n")),
              (QList<QByteArray>{"GFK722 V3.14", "OK"}));

    // Flood lines already in flight may still come after SetFlood(false), so the first answer is
    // still read through ReadLines and filtered. The Ask that follows must then see exactly
    // "OK\r\n", with no flood line in front of it.
    FStimulator->SetFlood(false);
    ASSERT_TRUE(FTerminal.Write("JXZ\r"));
    EXPECT_EQ(WithoutFlood(ReadLines(FTerminal, 1, "OK\r\n")), QList<QByteArray>{"OK"});
    EXPECT_EQ(FTerminal.Ask("JXZ\r"), "OK\r\n") << "nothing after the flood stopped";
}

// Waiting until the JXS line has been taken matters: without it, the line could reach the
// stimulator only after silence is lifted and be answered.
TEST_F(SimStimulatorTest, SilenceAnswersNothing) {
    FStimulator->SetSilent(true);
    ASSERT_TRUE(FTerminal.Write("JXS\r"));
    ASSERT_TRUE(WaitForCommands(1));
    FStimulator->SetSilent(false);
    // Had S been answered, its answer would come first.
    EXPECT_EQ(FTerminal.Ask("JXZ\r"), "OK\r\n");
}

TEST_F(SimStimulatorTest, DelayedAnswerComesNoEarlierThanTheDelay) {
    FStimulator->SetAnswerDelay(150);
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(FTerminal.Ask("JXZ\r"), "OK\r\n");
    EXPECT_GE(clock.elapsed(), 150);
}

TEST_F(SimStimulatorTest, UnterminatedAnswerAndInjectedBytes) {
    // Unpaced, so the answer overruns the pty's buffer at once (paced it would take 8.7 s).
    FStimulator->SetInstantAnswers(true);
    FStimulator->SetUnterminatedAnswers(100000);
    ASSERT_TRUE(FTerminal.Write("JXS\r"));
    // The whole unterminated answer is expected to be 100000 'A' bytes.
    EXPECT_EQ(FTerminal.ReadBytes(100000), QByteArray(100000, 'A'));
    FStimulator->SetUnterminatedAnswers(0);

    // The length is given explicitly because the literal starts with a NUL byte; the const char*
    // constructor would stop there and give an empty array.
    const QByteArray garbage("\x00\xff\x13junk\r", 8);
    FStimulator->Inject(garbage);
    EXPECT_EQ(FTerminal.ReadBytes(garbage.size()), garbage);
}

// The sent line is 20002 characters plus "\r". Only the first 4096 characters are logged as a
// command, and the next command still gets its normal answer, so the cut leaves later parsing
// intact.
TEST_F(SimStimulatorTest, OverlongCommandLineIsCutAndAnsweredWithAnError) {
    EXPECT_EQ(FTerminal.Ask("JX" + QByteArray(20000, 'B') + "\r"), "ERROR\r\n");
    EXPECT_EQ(FTerminal.Ask("JXS\r"), "GFK722 V3.14\r\nOK\r\n");
    ASSERT_EQ(FStimulator->Commands().size(), 2);
    EXPECT_EQ(FStimulator->Commands().first().size(), 4096);
}

TEST_F(SimStimulatorTest, StationMayCloseAndReopenThePort) {
    FTerminal.Close();
    ASSERT_TRUE(FTerminal.Open(LinkPath()));
    EXPECT_EQ(FTerminal.Ask("JXZ\r"), "OK\r\n");
}

// An unplug removes the link and empties the manifest, and the open terminal sees a hang-up.
TEST_F(SimStimulatorTest, UnplugHangsUpAndReplugGivesAWorkingPort) {
    EXPECT_EQ(Manifest(), "COM12 0403 6015 GFK722SIM1\n");
    FStimulator->Unplug();
    EXPECT_FALSE(FStimulator->IsPlugged());
    EXPECT_FALSE(QFileInfo(LinkPath()).isSymLink());
    EXPECT_EQ(Manifest(), "");
    EXPECT_TRUE(FTerminal.WaitForHangUp());

    // A fresh terminal is used after the replug because the old descriptor has already hung up.
    ASSERT_TRUE(FStimulator->Plug());
    EXPECT_TRUE(QFileInfo(LinkPath()).isSymLink());
    EXPECT_EQ(Manifest(), "COM12 0403 6015 GFK722SIM1\n");
    TTestTerminal replugged;
    ASSERT_TRUE(replugged.Open(LinkPath()));
    EXPECT_EQ(replugged.Ask("JXS\r"), "GFK722 V3.14\r\nOK\r\n");
}

// A second stimulator named "COM3" is added beside the default "COM12". The entries are sorted
// because the test does not rely on the order ComEntries returns.
TEST_F(SimStimulatorTest, PortFolderReadsAsAnFtdiBridgeOnTheStationSide) {
    FBench->AddStimulator("COM3", TStimulatorModel::K721());
    TPortRegistry::SetPortDir(FDir.path().toStdString());
    auto entries = TPortRegistry::ComEntries();
    std::sort(entries.begin(), entries.end());
    EXPECT_EQ(entries, (std::vector<std::string>{"COM12", "COM3"}));
    const auto usb = TPortRegistry::UsbIdentity("COM3");
    // The port folder is reset before the ASSERT below. A failing ASSERT would otherwise leave the
    // registry pointing at the temporary folder, which is deleted after the test.
    TPortRegistry::SetPortDir("");
    ASSERT_TRUE(usb.has_value());
    EXPECT_EQ(usb->VendorId, "0403");
    EXPECT_EQ(usb->ProductId, "6015");
    EXPECT_EQ(usb->Serial, "GFK721SIM1");
}

} // namespace
