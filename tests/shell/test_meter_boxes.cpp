// The console's meter boxes against the simulated meters, through their widgets.
#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>

#include "GanzfeldTestPanel.h"
#include "ILT5000.h"
#include "ILT5000Box.h"
#include "QtPrint.h"
#include "SimPortFixture.h"
#include "SimRadiometer.h"
#include "WaitFor.h"

using namespace lumocal;
using lumocal::test::WaitFor;

namespace {

// Gives each test a test panel and an ILT5000 box that reads the chosen colour from the panel;
// FILT is only created by tests that need the meter.
class MeterBoxes : public test::SimPortFixture {
protected:
    void SetUp() override
    {
        SimPortFixture::SetUp();
        FPanel = std::make_unique<TGanzfeldTestPanel>(nullptr);
        FILTBox = std::make_unique<TILT5000Box>(nullptr);
        FILTBox->SetColorSource([this] { return FPanel->ChosenColor(); });
        FILTBox->show();
    }

    void TearDown() override
    {
        // The box goes before the meter it holds and before the panel its colour-source lambda
        // reads.
        FILTBox.reset();
        FILT.reset();
        FPanel.reset();
        SimPortFixture::TearDown();
    }

    // The radiometer found on the bench and handed to its box as start-up does.
    TILT5000& ConnectILT()
    {
        FBench->AddRadiometer(QStringLiteral("COM8"));
        FILT = MakeLightmeter<TILT5000>(500);
        FILT->Init();
        // EXPECT rather than ASSERT: a failed Init is reported, but the helper still hands the
        // meter to the box.
        EXPECT_TRUE(FILT->GetConnected());
        FILTBox->SetMeter(FILT);
        FILT->SetOnNewValue(FILTBox->NewValueHandler());
        // Called after the meter is connected; the measure-type combo is expected to hold 5
        // entries afterwards.
        FILTBox->FillMeterLists();
        return *FILT;
    }

    // Chooses the full-colour row's position with the keyboard.
    void ChoosePosition(int position)
    {
        auto* colors = FPanel->findChild<QComboBox*>(QStringLiteral("cbbMCol"));
        // Home goes to position 0 and each Down moves one row. The ASSERT inside this void helper
        // only leaves the helper, so the calling test carries on.
        QTest::keyClick(colors, Qt::Key_Home);
        for (int i = 0; i < position; ++i)
            QTest::keyClick(colors, Qt::Key_Down);
        ASSERT_EQ(colors->currentIndex(), position);
    }

    template <class T = QLineEdit> T* Find(QWidget* box, const char* name) const
    {
        T* found = box->findChild<T*>(QString::fromLatin1(name));
        // A missing child is reported by name but still returned as null, so callers that use the
        // result need the name to exist.
        EXPECT_NE(found, nullptr) << name;
        return found;
    }

    QString Text(QWidget* box, const char* name) const { return Find(box, name)->text(); }

    std::unique_ptr<TGanzfeldTestPanel> FPanel;
    std::unique_ptr<TILT5000Box> FILTBox;
    std::shared_ptr<TILT5000> FILT;
};

} // namespace

// The radiometer's box divides by the chosen colour's factor; no colour means 1.
TEST_F(MeterBoxes, RadiometerReadingDividedByTheChosenFactor)
{
    // The meter is not initialised; readings are fed by calling its callback directly.
    FILT = MakeLightmeter<TILT5000>(500);
    FILTBox->SetMeter(FILT);
    FILT->SetOnNewValue(FILTBox->NewValueHandler());
    // Position 1 is G, so each case sets G's factor. Case order matters: the second case relies on
    // the first leaving 0.5. Example: 2 / 4 gives 0.5, and 1e-7 / 3 is shown as 3.333E-8.
    const struct {
        int Position;
        double Factor;
        double Reading;
        QStringList Shown; // live, factor, factor values
    } cases[] = {
        {1, 4, 2, {"2", "4", "0.5"}},
        {1, 0, 3, {"3", "0", "0.5"}}, // the division failed: the old text stays
        {6, 4, 3, {"3", "1", "3"}},   // "N" when every LED colour is there
        {1, 3, 1e-7, {"1E-7", "3", "3.333E-8"}},
    };
    for (const auto& c : cases) {
        ChoosePosition(c.Position);
        FILT->setColorFactor(clG, c.Factor);
        FILT->GetOnNewValue()(c.Reading, ddCurrent);
        EXPECT_EQ((QStringList{Text(FILTBox.get(), "lbledtIval"), Text(FILTBox.get(), "lbledtILFactor"),
                               Text(FILTBox.get(), "lbledtILTfact")}),
                  c.Shown)
            << c.Position << " " << c.Factor;
    }
}

TEST_F(MeterBoxes, RadiometerMeasureTypeDecidesTheRawBox)
{
    TILT5000& meter = ConnectILT();
    auto* raw = Find<QCheckBox>(FILTBox.get(), "chkRaw");
    auto* measure = Find<QComboBox>(FILTBox.get(), "cbbILTmeasure");
    EXPECT_EQ(measure->count(), 5);
    // The raw box becomes enabled only after the connected meter has reported, so the test waits
    // for it.
    ASSERT_TRUE(WaitFor([&] { return raw->isEnabled(); }));
    EXPECT_EQ(raw->text(), QString::fromUtf8("calculatet Lightlevel [cd/m²]"));
    // Clicking switches the meter to raw current, and the label changes to "Raw [A]".
    QTest::mouseClick(raw, Qt::LeftButton);
    EXPECT_TRUE(meter.GetRawCurrent());
    EXPECT_TRUE(WaitFor([&] { return raw->text() == "Raw [A]" && raw->isChecked(); }));

    // Typing "L" selects the LightLevel entry, which turns the raw box off and changes its label.
    QTest::keyClicks(measure, "L"); // "LightLevel"
    EXPECT_EQ(meter.GetDataDisplay(), ddLightLevel);
    EXPECT_TRUE(WaitFor([&] { return !raw->isEnabled(); }));
    EXPECT_EQ(raw->text(), QString::fromUtf8("Lightlevel [cd/m²]"));
    QTest::keyClick(measure, Qt::Key_Down);
    EXPECT_TRUE(WaitFor([&] { return raw->text() == "Transmission"; }));
}

TEST_F(MeterBoxes, RadiometerLoopAndLiveValueClick)
{
    TILT5000& meter = ConnectILT();
    auto* hold = Find<QAbstractButton>(FILTBox.get(), "btnIltHold");
    meter.SetRunning(true);
    // The hold button's label follows the meter's running state, and a reading must reach the live
    // field within 5 s.
    ASSERT_TRUE(WaitFor([&] { return hold->text() == "Running"; }));
    ASSERT_TRUE(WaitFor([&] { return !Text(FILTBox.get(), "lbledtIval").isEmpty(); }, 5000))
        << "a delivered reading is shown";
    QTest::mouseClick(hold, Qt::LeftButton);
    EXPECT_FALSE(meter.GetRunning());
    EXPECT_TRUE(WaitFor([&] { return hold->text() == "Paused"; }));

    // Switching to transmission first shows that clicking the live value both restarts the loop
    // and sets the measure type back to current.
    meter.MeasureTransmission();
    QTest::mouseClick(Find(FILTBox.get(), "lbledtIval"), Qt::LeftButton);
    EXPECT_TRUE(meter.GetRunning());
    EXPECT_EQ(meter.MeasureType(), ddCurrent);
}
