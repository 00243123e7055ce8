/*
 * Drives the main window through MainWindowFixture against the simulated bench: its layout and
 * menus, offscreen drawing, the console toggle, and the connect timer's attempts to find the
 * stimulator, radiometer and luminance meter. Tests add simulated devices to FBench before or
 * after showing the window. They then wait with WaitFor on the window's attempt counters or on the
 * stimulator unit becoming active, and compare the console memos line by line. Before show, the
 * connect timer is expected to be idle.
 */
#include <QAction>
#include <QComboBox>
#include <QGroupBox>
#include <QMenuBar>
#include <QTimer>
#include <gtest/gtest.h>

#include "Action.h"
#include "ConsoleMemo.h"
#include "GanzfeldTestPanel.h"
#include "K720CommUnit.h"
#include "MainWindowFixture.h"
#include "SimStimulator.h"
#include "QtPrint.h"
#include "WaitFor.h"
#include "fmMain.h"

using namespace lumocal;
using lumocal::test::kAllAttemptsMs;
using lumocal::test::WaitFor;

namespace {

class MainWindow : public test::MainWindowFixture {
protected:
    QStringList MemoLines() const { return Memo("mmoGF"); }
    bool StimulatorConnected()
    {
        // Waits up to 20 s for the comm unit to exist and be active; the null check comes first
        // because K720Comm can return null.
        return WaitFor([&] { return FWindow->K720Comm() != nullptr && FWindow->K720Comm()->Active(); }, 20000);
    }
};

} // namespace

TEST_F(MainWindow, LayoutAndMenus)
{
    const auto* pnl4 = FWindow->findChild<QWidget*>(QStringLiteral("pnl4"));
    ASSERT_NE(pnl4, nullptr);
    EXPECT_EQ(pnl4->height(), 350);
    QStringList boxes;
    for (const auto* box : pnl4->findChildren<QGroupBox*>())
        boxes << QStringLiteral("%1:%2").arg(box->title()).arg(box->width());
    EXPECT_EQ(boxes, (QStringList{"Ganzfeld Functions for Testing:449", "Lumo Monitor:333", "ILT5000:333"}));
    for (const char* name : {"mmoGF", "mmoLM", "mmoILT", "pgcILT", "tsILTMeasure", "tsILTSettings", "pgcLM",
                             "tsLumoMeasure", "tsLumoSettings", "pnl1"})
        EXPECT_NE(FWindow->findChild<QWidget*>(QString::fromLatin1(name)), nullptr) << name;
    QStringList menus;
    for (const QAction* menu : FWindow->menuBar()->actions())
        menus << menu->text();
    EXPECT_EQ(menus, (QStringList{"&Datei", QString::fromUtf8("&Geräte")}));
    // The window has not been shown here, and the connect timer is expected to be idle until it
    // is.
    EXPECT_FALSE(FWindow->ConnectTimer()->isActive());
}

// The console is drawn where it sits: each memo's pixels carry its tooltip-coloured base.
TEST_F(MainWindow, RendersOffscreen)
{
    FWindow->resize(1280, 820);
    FWindow->show();
    const QImage picture = FWindow->grab().toImage();
    ASSERT_EQ(picture.size(), QSize(1280, 820));
    for (const char* name : {"mmoGF", "mmoLM", "mmoILT"}) {
        const auto* memo = FWindow->findChild<TConsoleMemo*>(QString::fromLatin1(name));
        // A point 4 px in from the viewport's top-right corner is mapped into window coordinates
        // so it can index the grabbed image.
        const QPoint inside = memo->viewport()->mapTo(FWindow.get(), QPoint(memo->viewport()->width() - 4, 4));
        EXPECT_EQ(picture.pixelColor(inside), memo->palette().color(QPalette::Base)) << name;
    }
}

TEST_F(MainWindow, ShowHideTogglesTheConsole)
{
    auto* toggle = FWindow->findChild<TAction*>(QStringLiteral("actDevHideShow"));
    auto* pnl4 = FWindow->findChild<QWidget*>(QStringLiteral("pnl4"));
    FWindow->show();
    EXPECT_TRUE(toggle->isChecked());
    // Triggering flips the checked state and hides pnl4; triggering again shows it.
    toggle->trigger();
    EXPECT_FALSE(toggle->isChecked());
    EXPECT_FALSE(pnl4->isVisible());
    toggle->trigger();
    EXPECT_TRUE(pnl4->isVisible());
}

TEST_F(MainWindow, StimulatorFoundAtTheFirstAttemptIsReported)
{
    FBench->AddStimulator();
    FWindow->show();
    ASSERT_TRUE(StimulatorConnected());
    // A stimulator found at the first attempt leaves the failed-attempt counter at 0.
    EXPECT_EQ(FWindow->GFConCnt(), 0u);
    EXPECT_TRUE(FWindow->K720Comm()->Active());
    EXPECT_TRUE(FWindow->K720Comm()->AutoSendValue());
    const auto model = sim::TStimulatorModel::K722();
    const QStringList lines = MemoLines();
    ASSERT_GE(lines.size(), 8);
    // The calibration date is expected in the system locale's short date format, so the expected
    // text is built the same way.
    EXPECT_EQ(lines.mid(0, 6), (QStringList{"Try to connect to Ganzfeld ...", "Ganzfeld connected!", "", "Port COM12",
                                            "Firmware Version: " + model.Firmware,
                                            "Last Calibration Date: " +
                                                QLocale::system().toString(QDate(2024, 3, 5), QLocale::ShortFormat)}));
    // The reported configuration is the model's capability mask with bit 0x8 also set.
    EXPECT_EQ(lines[6], QStringLiteral("Configuration: %1").arg(model.Capabilities | 0x8u));
    EXPECT_TRUE(lines.contains(QStringLiteral("\tFull Color functions")));
    EXPECT_TRUE(lines.contains(QStringLiteral("Programtype Vardel (JX)")));
    EXPECT_EQ(lines.last(), QStringLiteral("Camera: IDS UEye"));
    const auto* backgrounds = FWindow->GanzfeldPanel()->findChild<QComboBox*>(QStringLiteral("cbbManCol"));
    QStringList lights;
    for (int i = 0; i < backgrounds->count(); ++i)
        lights << backgrounds->itemText(i);
    EXPECT_EQ(lights, (QStringList{"W", "G", "O", "K", "B", "R", "N"})) << "the connection fills the light list";
    // After the report is written, the memo's cursor is expected back at the start.
    EXPECT_EQ(FWindow->findChild<TConsoleMemo*>(QStringLiteral("mmoGF"))->textCursor().position(), 0);
}

TEST_F(MainWindow, StimulatorPluggedInLateIsFoundAtTheThirdAttempt)
{
    FWindow->show();
    // GFConCnt reaching 2 means two attempts have failed. The memo is expected to hold only the
    // latest attempt's text, so each attempt replaces the previous one rather than appending to
    // it.
    ASSERT_TRUE(WaitFor([&] { return FWindow->GFConCnt() == 2; }, 15000));
    EXPECT_EQ(MemoLines(), (QStringList{"Try to connect to Ganzfeld ...", "GF Not Connected! Retry in 5s", ""}));
    FBench->AddStimulator();
    ASSERT_TRUE(StimulatorConnected());
    // The counter stays at 2 once the third attempt succeeds, so it counts failures only.
    EXPECT_EQ(FWindow->GFConCnt(), 2u);
    EXPECT_TRUE(FWindow->K720Comm()->Active());
    EXPECT_EQ(MemoLines().mid(0, 2), (QStringList{"Try to connect to Ganzfeld ...", "Ganzfeld connected!"}));
}

TEST_F(MainWindow, SilentStimulatorIsRetriedUntilItAnswers)
{
    auto& stim = FBench->AddStimulator();
    stim.SetSilent(true);
    auto* ganzfeld = FWindow->findChild<TAction*>(QStringLiteral("actGanzfeld"));
    auto* reset = FWindow->GanzfeldPanel()->findChild<TAction*>(QStringLiteral("actJXZ"));
    bool ganzfeldRan = true;
    bool resetRan = true;
    // Mid-identification neither the menu's open/close toggle may pull the port away
    // nor the test panel start a command.
    QTimer::singleShot(TfrmMain::kFirstTickMs + 1500, [&] {
        ganzfeldRan = ganzfeld->Execute();
        resetRan = reset->Execute();
    });
    FWindow->show();
    // A stimulator that does not answer counts as a failed attempt, so the counter reaching 1
    // means a second attempt is under way.
    ASSERT_TRUE(WaitFor([&] { return FWindow->GFConCnt() == 1; }, 20000)) << "a silent stimulator gets a second attempt";
    EXPECT_FALSE(ganzfeldRan);
    EXPECT_FALSE(resetRan);
    stim.SetSilent(false);
    ASSERT_TRUE(StimulatorConnected());
    EXPECT_EQ(FWindow->GFConCnt(), 1u);
    // Once the stimulator answers, the Ganzfeld toggle's Update must turn true again within 10 s.
    EXPECT_TRUE(WaitFor([&] { return ganzfeld->Update(); }, 10000)) << "the toggle is free again between ticks";
}

// Nothing attached: each device uses up its five attempts, then the timer stops.
TEST_F(MainWindow, NothingAttachedUsesUpFiveAttemptsEach)
{
    FWindow->show();
    // FFinished and FFinishedOk are set by the fixture; kAllAttemptsMs bounds five failing
    // attempts for every device.
    ASSERT_TRUE(WaitFor([&] { return FFinished; }, kAllAttemptsMs));
    EXPECT_TRUE(FFinishedOk);
    EXPECT_EQ(FWindow->GFConCnt(), 5u);
    EXPECT_EQ(FWindow->ILTConCnt(), 5u);
    EXPECT_EQ(FWindow->LumoConCnt(), 5u);
    EXPECT_EQ(MemoLines(), (QStringList{"Try to connect to Ganzfeld ...",
                                        "GF Not Connected! Connection attempts used up", ""}));
    EXPECT_EQ(Memo("mmoILT"), (QStringList{"Try to connect to ILT ...",
                                           "ILT5000 Not Connected! Connection attempts used up", ""}));
    EXPECT_EQ(Memo("mmoLM"), (QStringList{"Try to connect to Lightmeter ...",
                                          "Lumo Not Connected! Connection attempts used up", ""}));
    EXPECT_FALSE(FWindow->ConnectTimer()->isActive());
}

TEST_F(MainWindow, WindowsEndResetsAndClosesTheStimulator)
{
    auto& stim = FBench->AddStimulator();
    FWindow->show();
    ASSERT_TRUE(StimulatorConnected());
    // Earlier traffic is cleared so that only the commands sent while the window is destroyed are
    // compared.
    stim.ClearReceived();
    FWindow.reset();
    // Destroying the window is expected to send JXZ and then JXR=N.
    EXPECT_EQ(stim.Commands(), (QStringList{"JXZ", "JXR=N"}));
}
