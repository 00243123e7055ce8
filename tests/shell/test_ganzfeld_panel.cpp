/*
 * Drives the stimulator test panel through ConsolePanelFixture: it finds controls by object name,
 * checks their captions, positions and lists, chooses colours by typing, clicks buttons once their
 * actions allow it and compares the commands the simulated stimulator received. Connect clears
 * those commands, so each test sees only what it sends itself.
 */
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>
#include <gtest/gtest.h>

#include "ConsoleMemo.h"
#include "ConsolePanelFixture.h"
#include "DecimalFormat.h"
#include "K722Capabilities.h"
#include "LogCapture.h"

using namespace lumocal;
using lumocal::test::TLogCapture;
using lumocal::test::WaitFor;

namespace {

// Captures log lines for the whole run so tests can look for the error a colour lookup writes.
const auto* const gLog = ::testing::AddGlobalTestEnvironment(new TLogCapture);

class GanzfeldPanel : public test::ConsolePanelFixture {
protected:
    QStringList MemoLines() const { return FPanel->Memo()->Lines(); }

    // The luminances the engine's table lists for a row of one colour.
    QStringList TableIntensities(TFktTestType type, TColorList color) const
    {
        QStringList items;
        // Rows count when they have the type and enable the colour; each luminance is written by
        // FormatGeneral with four digits, matching the combo box text.
        for (const auto& entry : FEngine->FktTestResults())
            if (entry.testtype == type && entry.color[color].isEnabled)
                items << FormatGeneral(entry.luminance, 4);
        return items;
    }
};

} // namespace

TEST_F(GanzfeldPanel, ControlsBeforeTheStimulatorConnects)
{
    const struct {
        const char* Name;
        QPoint At;
        QString Caption;
    } buttons[] = {{"btnJXZ1", {16, 24}, "JXZ (reset)"},
                   {"btnactCnPrefixWizard", {121, 40}, "JXM={C},{Intens}"},
                   {"btnManJXL", {120, 75}, "JXL="},
                   {"btnManJXI", {120, 104}, "JXI="},
                   {"btnFullColorEnable", {}, "actFullColorEnable"},
                   {"btnFullColorDisable", {}, "actFullColorDisable"}};
    for (const auto& b : buttons) {
        const auto* button = Find<QAbstractButton>(b.Name);
        EXPECT_EQ(button->text(), b.Caption) << b.Name;
        // Only captions are checked for the two full-colour buttons, which show their action names
        // before the stimulator connects.
        if (!b.At.isNull()) {
            EXPECT_EQ(button->pos(), b.At) << b.Name;
        }
    }
    EXPECT_EQ(FPanel->title(), "Ganzfeld Functions for Testing");
    EXPECT_EQ(FPanel->width(), 449);
    for (const char* color : {"cbbMCol", "cbbManCol", "cbbManLC"})
        EXPECT_EQ(Items(color), (QStringList{"1", "2", "3", "4", "5", "6", "7", "8", "9", "10"})) << color;
    EXPECT_EQ(Items("cbbMInt"), TGanzfeldTestPanel::FullColorPresetItems());
    EXPECT_EQ(Find<QComboBox>("cbbMInt")->width(), 85);
    EXPECT_EQ(Find<QComboBox>("cbbManInt")->currentText(), "Intensity");
    EXPECT_EQ(Find<QComboBox>("cbbManInt2")->currentText(), "Intensity");
    EXPECT_TRUE(Find<QCheckBox>("chkClearbefore")->isChecked());
    EXPECT_EQ(Find<QCheckBox>("chkClearbefore")->text(), "Send JXZ before");
    EXPECT_FALSE(Find<QLabel>("lblFCwarning")->isVisible());
    // Both full-colour actions allow a click before any connection.
    EXPECT_TRUE(Action("actFullColorEnable")->Update());
    EXPECT_TRUE(Action("actFullColorDisable")->Update());

    // A number instead of a colour: the intensity box reads "0" and stays empty.
    Choose("cbbManCol", "3");
    EXPECT_EQ(Find<QComboBox>("cbbManInt")->currentText(), "0");
    EXPECT_EQ(Find<QComboBox>("cbbManInt")->count(), 0);
    // With no intensity to send, the background command stays disabled.
    EXPECT_FALSE(Action("actJXL")->Update());
}

TEST_F(GanzfeldPanel, LightListFollowsTheStimulatorsLeds)
{
    const struct {
        sim::TStimulatorModel Model;
        QStringList Lights;
    } cases[] = {{sim::TStimulatorModel::K722(), {"W", "G", "O", "K", "B", "R", "N"}},
                 {sim::TStimulatorModel::K720(), {"W", "B", "R", "N"}}};
    for (const auto& c : cases) {
        FBench.reset();
        // The old comm is closed so that Connect opens it again on the new bench with the next
        // model.
        FComm->CloseK720();
        FBench = std::make_unique<sim::TSimBench>(FDir.path());
        Connect(c.Model);
        for (const char* color : {"cbbMCol", "cbbManCol", "cbbManLC"})
            EXPECT_EQ(Items(color), c.Lights) << color << " " << c.Model.Firmware.toStdString();
        // Refilling the lights leaves the intensity box empty until a colour is chosen.
        EXPECT_EQ(Find<QComboBox>("cbbManInt")->count(), 0);
    }
}

TEST_F(GanzfeldPanel, NoneSwitchesTheBackgroundOff)
{
    auto& stim = Connect();
    Choose("cbbManCol", "N");
    // N is not a colour letter: the lookup logs its error and falls back to white, so the box
    // lists white's background luminances.
    EXPECT_NE(TLogCapture::NextEndingWith("No Color \"N\""), "");
    EXPECT_EQ(Items("cbbManInt"), TableIntensities(ftTLBG, clW));
    EXPECT_FALSE(Items("cbbManInt").isEmpty());
    FPanel->Memo()->Add(QStringLiteral("before"));
    ASSERT_TRUE(Click("btnManJXL"));
    // N goes out alone, without an intensity.
    EXPECT_EQ(stim.Commands(), QStringList{"JXL=N"});
    EXPECT_EQ(MemoLines(), (QStringList{"before", ""})) << "an answer without text leaves an empty line";
}

TEST_F(GanzfeldPanel, BackgroundAndFlashCommands)
{
    auto& stim = Connect();
    Choose("cbbManCol", "W");
    QTest::keyClick(Find<QComboBox>("cbbManInt"), Qt::Key_Down);
    EXPECT_EQ(Find<QComboBox>("cbbManInt")->currentIndex(), 1);
    ASSERT_TRUE(Click("btnManJXL"));

    Choose("cbbManLC", "W");
    EXPECT_EQ(Items("cbbManInt2"), TableIntensities(ftTLF, clW));
    ASSERT_TRUE(Click("btnManJXI"));
    // edt1 takes digits only, so the typed letter is dropped.
    QTest::keyClicks(Find<QLineEdit>("edt1"), "2a50");
    EXPECT_EQ(Find<QLineEdit>("edt1")->text(), "250") << "a letter is dropped";
    ASSERT_TRUE(Click("btnManJXI"));
    // The chosen entry goes out by position from 1, not as its luminance: the background's second
    // entry is sent as 2, the flash's first as 1, and edt1's value follows as a third field.
    EXPECT_EQ(stim.Commands(), (QStringList{"JXL=W,2", "JXI=W,1", "JXI=W,1,250"}));
}

TEST_F(GanzfeldPanel, FullColorLightTexts)
{
    const struct {
        QString Typed;
        bool ResetBefore;
        QStringList Sent;
    } cases[] = {{"", true, {"JXZ", "JXZ", "JXM=G,1400"}},
                 {"40", true, {"JXZ", "JXZ", "JXM=G,40"}},
                 {"4.5", true, {"JXZ", "JXZ", "JXM=G,1400"}},
                 {"", false, {"JXZ", "JXM=G,1400"}}};
    auto& stim = Connect();
    Choose("cbbMCol", "G");
    Choose("cbbMInt", "W"); // position 3, "W: 1400": the preset follows the position
    ASSERT_EQ(Find<QComboBox>("cbbMInt")->currentIndex(), 3);
    // A whole number typed in edt3 replaces the preset's 1400, while empty text or a decimal keeps
    // the preset. One JXZ is sent in every case, and a second only with chkClearbefore.
    for (const auto& c : cases) {
        Find<QLineEdit>("edt3")->clear();
        QTest::keyClicks(Find<QLineEdit>("edt3"), c.Typed);
        Find<QCheckBox>("chkClearbefore")->setChecked(c.ResetBefore);
        // Clears the received commands so each case is compared on its own.
        stim.ClearReceived();
        ASSERT_TRUE(Click("btnactCnPrefixWizard"));
        EXPECT_EQ(stim.Commands(), c.Sent) << c.Typed.toStdString();
    }
    EXPECT_EQ(FPanel->ChosenColor(), clG) << "the meter boxes' colour";
}

TEST_F(GanzfeldPanel, FullColorCapabilityOnAndOff)
{
    auto model = sim::TStimulatorModel::K722();
    // The model starts without the full-colour capability.
    model.Capabilities &= ~capFullColor;
    auto& stim = Connect(model);
    ASSERT_FALSE(FComm->GetHasFullColor());
    ASSERT_TRUE(Click("btnFullColorEnable"));
    // Enabling sets the flag in the comm and on the simulated stimulator, shows the warning and
    // ends with a JXZ.
    EXPECT_TRUE(FComm->GetHasFullColor());
    EXPECT_TRUE(stim.Model().Capabilities & capFullColor);
    EXPECT_TRUE(Find<QLabel>("lblFCwarning")->isVisible());
    EXPECT_EQ(stim.Commands().last(), "JXZ");

    ASSERT_TRUE(Click("btnFullColorDisable"));
    EXPECT_FALSE(stim.Model().Capabilities & capFullColor);
    EXPECT_FALSE(Find<QLabel>("lblFCwarning")->isVisible());
    // Once disabled, the disable action refuses until full colour is enabled again.
    EXPECT_FALSE(Action("actFullColorDisable")->Update());
    EXPECT_EQ(stim.Commands().last(), "JXZ");
    ASSERT_TRUE(Click("btnFullColorEnable"));
    EXPECT_TRUE(Action("actFullColorDisable")->Update()) << "enabling again offers the way back";
}

// A click while the stimulator waits for an answer, or during a run, starts nothing.
TEST_F(GanzfeldPanel, NoCommandStartsWhileTheLinkIsBusy)
{
    auto& stim = Connect();
    Choose("cbbManCol", "N");
    // A 600 ms answer delay keeps the JXZ click waiting, so the 200 ms timer runs inside that
    // wait.
    stim.SetAnswerDelay(600);
    QStringList enabledDuringWait;
    bool secondRan = true;
    QTimer::singleShot(200, [&] {
        for (const char* name : {"actJXZ", "actJXL", "actJXM", "actFullColorEnable", "actFullColorDisable"})
            if (Action(name)->Update())
                enabledDuringWait << name;
        secondRan = Action("actJXL")->Execute();
    });
    ASSERT_TRUE(Click("btnJXZ1"));
    // During the wait every checked action was disabled and executing JXL did nothing.
    EXPECT_TRUE(enabledDuringWait.isEmpty()) << enabledDuringWait.join(' ').toStdString();
    EXPECT_FALSE(secondRan);
    EXPECT_EQ(stim.Commands(), QStringList{"JXZ"});

    stim.SetAnswerDelay(0);
    // Each other hold is then tried alone: an engine run, and a busy predicate the panel consults.
    FEngine->SetProcessing(true);
    EXPECT_FALSE(Action("actJXL")->Execute()) << "a calibration run holds the stimulator";
    FEngine->SetProcessing(false);
    bool connecting = true;
    FPanel->SetBusyWhile([&] { return connecting; });
    EXPECT_FALSE(Action("actJXZ")->Execute()) << "the start-up's identification holds it";
    connecting = false;
    // With every hold gone, JXL runs and sends N, the colour chosen at the start.
    EXPECT_TRUE(Action("actJXL")->Execute());
    EXPECT_EQ(stim.Commands(), (QStringList{"JXZ", "JXL=N"}));
}
