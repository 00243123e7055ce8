// The start-up of the meters and the engine in the main window, and the workbench's
// first fill.
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QTabWidget>
#include <QTimer>
#include <gtest/gtest.h>

#include "ConsoleControls.h"
#include "ILT5000Box.h"
#include "K720CommUnit.h"
#include "LogCapture.h"
#include "LumoMonitorBox.h"
#include "MainWindowFixture.h"
#include "QtPrint.h"
#include "SimRadiometer.h"
#include "fmAbgleich.h"

using namespace lumocal;
using lumocal::test::TLogCapture;
using lumocal::test::WaitFor;

namespace {

const auto* const gLog = ::testing::AddGlobalTestEnvironment(new TLogCapture);

// Counts the paint events a widget gets.
class TPaintCounter : public QObject {
public:
    explicit TPaintCounter(QWidget* widget) { widget->installEventFilter(this); }
    int Count = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        Count += event->type() == QEvent::Paint ? 1 : 0;
        return false;
    }
};

class StationStartup : public test::MainWindowFixture {
protected:
    QStringList Tabs(const TMeterBox* box) const
    {
        return {box->Pages()->tabText(0), box->Pages()->tabText(1)};
    }
};

} // namespace

TEST_F(StationStartup, BothMetersConnectAndReportAndTheWorkbenchFindsTheMetersSerial)
{
    FBench->AddStimulator();
    FBench->AddRadiometer();
    FBench->AddLumo();
    FWindow->show();
    ASSERT_TRUE(Finished(60000));
    EXPECT_TRUE(FFinishedOk);
    EXPECT_EQ(FWindow->ILTConCnt(), 0u);
    EXPECT_EQ(FWindow->LumoConCnt(), 0u);
    EXPECT_FALSE(TLogCapture::NextEndingWith("actILTInit.Enabled True (Try: 0)").isEmpty());

    ASSERT_NE(FEngine, nullptr);
    EXPECT_EQ(FEngine->GetK720Comm(), FWindow->K720Comm());
    EXPECT_EQ(FEngine->GetCalibrate(), cLumo);
    ASSERT_NE(FEngine->GetRefLightmeter(), nullptr);
    EXPECT_TRUE(FEngine->GetRefLightmeter()->GetRunning());
    EXPECT_TRUE(FEngine->GetCalLightmeter()->GetRunning());

    const QStringList ilt = Memo("mmoILT");
    ASSERT_GE(ilt.size(), 12);
    EXPECT_EQ(ilt.mid(0, 11), (QStringList{"Try to connect to ILT ...", "ILT5000 Connected!", "", "Port COM8", "",
                                           "1E00", "1E00", "1E00", "1E00", "1E00", "1E00"}));
    EXPECT_EQ(ilt[11], "Model: ILT5000") << "then the meter's info";
    EXPECT_GT(FWindow->findChild<QComboBox*>(QStringLiteral("cbbILTmeasure"))->count(), 0);

    const QStringList lumo = Memo("mmoLM");
    ASSERT_GE(lumo.size(), 16);
    EXPECT_EQ(lumo.mid(0, 7), (QStringList{"Try to connect to Lightmeter ...", "Port COM6", "",
                                           "Lumo-Monitor Connected!", "", "Connected with JX,LUMO-MONITOR,4711,1.02",
                                           "Serial: 4711"}));
    EXPECT_TRUE(lumo[7].startsWith("FTDI D2xx LU4711 - JXC")) << lumo[7].toStdString();
    EXPECT_EQ(lumo.mid(8), (QStringList{"", "Correction factors:", "   White: 1", "   Blue: 1", "   Red: 1",
                                        "   Royalblue: 1", "   Orange: 1", "   Green: 1"}));
    EXPECT_EQ(Tabs(FWindow->LumoBox()), (QStringList{"Lumo Measure", "Lumo Settings"}));
    EXPECT_EQ(FWindow->LumoBox()->SerialField()->text(), "4711");

    // The workbench's init ran again with the stimulator's colours; the serial came
    // with the meter.
    auto* colours = FWindow->findChild<QListWidget*>(QStringLiteral("chklstColors"));
    ASSERT_EQ(colours->count(), 6);
    for (int i = 0; i < colours->count(); ++i)
        EXPECT_EQ(colours->item(i)->checkState(), Qt::Checked) << i;
    EXPECT_EQ(FWindow->findChild<QComboBox*>(QStringLiteral("cbbSerial"))->currentText(), "JX-LM4711");
    EXPECT_TRUE(FMessages.isEmpty()) << FMessages.join('|').toStdString();

    // The live values come in; a control they do not touch is not painted again and again.
    TPaintCounter raw(FWindow->findChild<QCheckBox*>(QStringLiteral("chkRaw")));
    TPaintCounter live(FWindow->findChild<QLineEdit*>(QStringLiteral("lbledtIval")));
    ASSERT_TRUE(WaitFor([&] { return live.Count >= 3; }, 10000));
    EXPECT_LE(raw.Count, 1);
}

// With the IL1700 under calibration its failures still read "Lumo Not Connected!"; found
// at the second attempt it leaves its counter at 1 and names its pages.
TEST_F(StationStartup, IL1700FoundAtTheSecondAttemptNamesItsPages)
{
    GlobalSettings().WriteBool(QStringLiteral("Calibrate"), QStringLiteral("LUMO"), false);
    FBench->AddStimulator();
    FBench->AddRadiometer();
    FWindow->show();
    ASSERT_TRUE(WaitFor([&] { return FWindow->LumoConCnt() == 1; }, 30000));
    EXPECT_EQ(Memo("mmoLM"),
              (QStringList{"Try to connect to Lightmeter ...", "Lumo Not Connected! Retry in 5s", ""}));
    EXPECT_EQ(FEngine->GetCalibrate(), cIL);
    FBench->AddIL1700();
    ASSERT_TRUE(Finished(30000));
    EXPECT_TRUE(FFinishedOk);
    EXPECT_EQ(FWindow->LumoConCnt(), 1u);
    EXPECT_EQ(FWindow->ILTConCnt(), 0u) << "each meter keeps its own count";
    const QStringList lines = Memo("mmoLM");
    ASSERT_GE(lines.size(), 5);
    EXPECT_EQ(lines.mid(0, 5), (QStringList{"Try to connect to Lightmeter ...", "Port COM16", "",
                                            "IL1700 Connected!", ""}));
    EXPECT_EQ(lines[5], "Correction factors:");
    EXPECT_EQ(Tabs(FWindow->LumoBox()), (QStringList{"IL1700 Measure", "IL1700 Settings"}));
}

// The workbench's init cannot open the database: the first tick ends there, nothing is
// tried, and the operator is told why.
// The database is one entry point among others: its opening error is told once and
// the station connects its instruments all the same.
TEST_F(StationStartup, DatabaseThatCannotBeOpenedIsToldAndTheStartUpGoesOn)
{
    GlobalSettings().WriteString(QStringLiteral("Database"), QStringLiteral("File"), QStringLiteral("missing.sqlite"));
    FBench->AddStimulator();
    FWindow->show();
    ASSERT_TRUE(Finished(90000));
    EXPECT_TRUE(FWindow->Inited());
    ASSERT_FALSE(FMessages.isEmpty());
    EXPECT_TRUE(FMessages[0].contains("missing.sqlite")) << FMessages[0].toStdString();
    EXPECT_EQ(FMessages.filter("missing.sqlite").size(), 1) << FMessages.join('|').toStdString();
    EXPECT_TRUE(FWindow->K720Comm()->Active()) << "the stimulator is connected all the same";
}
