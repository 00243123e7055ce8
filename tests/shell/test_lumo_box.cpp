// The "Lumo Monitor" box against the simulated luminance meter and its USB bridge.
#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>
#include <QTest>
#include <gtest/gtest.h>

#include "Action.h"
#include "ConsoleMemo.h"
#include "GanzfeldTestPanel.h"
#include "LumoFixture.h"
#include "LumoMonitorBox.h"

using namespace lumocal;
using lumocal::test::WaitFor;

namespace {

// Object names of the six factor fields, indexed by a TColorList value, so FactorField(color)
// relies on the enum's order matching this array; TypeFactors reads kColorCount entries, which
// must not exceed six.
const char* const kFieldNames[] = {"lbledtLMFacW", "lbledtLMFacG", "lbledtLMFacO",
                                   "lbledtLMFacK", "lbledtLMFacB", "lbledtLMFacR"}; // TColorList order

// Gives each test a fresh test panel and Lumo Monitor box. The box asks the panel for the chosen
// colour through the source set in SetUp, so tests change the colour only through the panel's
// combo box.
class LumoBox : public test::LumoFixture {
protected:
    void SetUp() override
    {
        LumoFixture::SetUp();
        FPanel = std::make_unique<TGanzfeldTestPanel>(nullptr);
        FBox = std::make_unique<TLumoMonitorBox>(nullptr);
        FBox->SetColorSource([this] { return FPanel->ChosenColor(); });
        FBox->show();
    }

    void TearDown() override
    {
        // The box goes first because its colour-source lambda reads FPanel; both are gone before
        // the base fixture tears down.
        FBox.reset();
        FPanel.reset();
        LumoFixture::TearDown();
    }

    // The meter connected and handed to the box as start-up does.
    TLumoLightmeter& Connect()
    {
        // FSimLumo keeps the simulated device so tests can unplug and replug it and compare its
        // bridge's stored data.
        FSimLumo = &AddLumo();
        TLumoLightmeter& meter = ConnectedMeter();
        FBox->SetMeter(FMeter, cLumo);
        // The meter's value and factor callbacks are routed to the box's handlers, so readings and
        // factor changes reach the box's fields.
        meter.SetOnNewValue(FBox->NewValueHandler());
        meter.SetOnFactorChange(FBox->FactorChangeHandler());
        FBox->ReportFactors();
        FBox->Pages()->setCurrentIndex(1); // the settings page, where the factors are
        return meter;
    }

    QLineEdit* Field(const char* name) const { return FBox->findChild<QLineEdit*>(QString::fromLatin1(name)); }
    QLineEdit* FactorField(TColorList color) const { return Field(kFieldNames[color]); }
    QLabel* RemoveUsb() const { return FBox->findChild<QLabel*>(QStringLiteral("lblREMOVEUSB")); }

    // Each field is cleared before typing so the text replaces the old value rather than being
    // appended; texts needs at least kColorCount entries.
    void TypeFactors(const QStringList& texts) // in TColorList order
    {
        for (int c = 0; c < kColorCount; ++c) {
            FactorField(TColorList(c))->clear();
            QTest::keyClicks(FactorField(TColorList(c)), texts[c]);
        }
    }

    // Waits up to 2 s for the button to become enabled and returns false without clicking if it
    // stays disabled, so callers ASSERT on the result; the name must match a button.
    bool Click(const char* name)
    {
        auto* button = FBox->findChild<QAbstractButton*>(QString::fromLatin1(name));
        if (!WaitFor([button] { return button->isEnabled(); }, 2000))
            return false;
        QTest::mouseClick(button, Qt::LeftButton);
        return true;
    }

    std::unique_ptr<TGanzfeldTestPanel> FPanel;
    std::unique_ptr<TLumoMonitorBox> FBox;
    sim::TSimLumo* FSimLumo = nullptr;
};

} // namespace

// The luminance meter's box multiplies by the chosen colour's factor.
TEST_F(LumoBox, ReadingMultipliedByTheChosenFactor)
{
    auto meter = MakeLightmeter<TLumoLightmeter>(500);
    FBox->SetMeter(meter, cLumo);
    meter->setColorFactor(clW, 4);
    QTest::keyClick(FPanel->findChild<QComboBox*>(QStringLiteral("cbbMCol")), Qt::Key_Home); // position 0: W
    // Calling the handler directly stands in for a reading: 2 times W's factor 4 gives 8 in the
    // factor-value field.
    FBox->NewValueHandler()(2, ddLightLevel);
    EXPECT_EQ((QStringList{Field("lbledtLMval")->text(), Field("lbledtLMFactor")->text(), Field("lbledtLMfact")->text()}),
              (QStringList{"2", "4", "8"}));
    // 1e308 times 4 is beyond the double range, so no product is shown and the field keeps 8,
    // while the live field still shows the raw reading in exponent form.
    FBox->NewValueHandler()(1e308, ddLightLevel);
    EXPECT_EQ(Field("lbledtLMfact")->text(), "8") << "an overflow leaves the old text";
    EXPECT_EQ(Field("lbledtLMval")->text(), "1E308");
}

TEST_F(LumoBox, SaveWritesTheFieldsIntoTheChip)
{
    TLumoLightmeter& meter = Connect();
    TypeFactors({"1.25", "0.5", "2", "1.5", "0.75", "3"});
    ASSERT_TRUE(Click("btnLMSaveFactor"));
    EXPECT_TRUE(RemoveUsb()->isVisible()) << FBox->Memo()->Lines().join('|').toStdString();
    // The operator replugs the meter; its bridge then lists the new factors.
    FSimLumo->Unplug();
    FSimLumo->Plug();
    ASSERT_TRUE(WaitFor([&] { return meter.GetConnected(); }, 5000));
    // Setting every factor to 1 first makes the checks below prove that Load read the values back
    // from the chip rather than keeping the saved ones.
    for (TColorList color : {clW, clG, clO, clK, clB, clR})
        meter.setColorFactor(color, 1);
    ASSERT_TRUE(Click("btnLoadFactor"));
    EXPECT_FALSE(RemoveUsb()->isVisible());
    EXPECT_EQ(meter.getColorFactor(clW), 1.25) << "read back from the chip";
    EXPECT_EQ(meter.getColorFactor(clR), 3);
    const QStringList lines = FBox->Memo()->Lines();
    ASSERT_GE(lines.size(), 8);
    // The last eight memo lines are expected to be the bridge line starting "D2xx " and then the
    // factor report, listed as White, Blue, Red, Royalblue, Orange, Green rather than in
    // TColorList order.
    EXPECT_TRUE(lines[lines.size() - 8].startsWith("D2xx ")) << lines[lines.size() - 8].toStdString();
    EXPECT_EQ(lines.mid(lines.size() - 7), (QStringList{"Correction factors:", "   White: 1.25", "   Blue: 0.75",
                                                         "   Red: 3", "   Royalblue: 1.5", "   Orange: 2",
                                                         "   Green: 0.5"}));
    // "2" was the third text typed, and the third TColorList entry is O.
    EXPECT_EQ(FactorField(clO)->text(), "2");
}

TEST_F(LumoBox, SaveStopsAtAFieldWithoutANumber)
{
    TLumoLightmeter& meter = Connect();
    // The bridge's stored data is copied before the save so it can be compared afterwards.
    const auto stored = FSimLumo->Bridge().Stored;
    // The comma in W's "1,5" is not accepted as a number. G's factor is checked afterwards,
    // showing that the later fields are not applied either.
    TypeFactors({"1,5", "0.5", "2", "1.5", "0.75", "3"});
    const double before = meter.getColorFactor(clG);
    ASSERT_TRUE(Click("btnLMSaveFactor"));
    EXPECT_EQ(FSimLumo->Bridge().Stored, stored) << "nothing written into the chip";
    EXPECT_EQ(meter.getColorFactor(clG), before);
    EXPECT_FALSE(RemoveUsb()->isVisible());
    EXPECT_EQ(FBox->Memo()->Lines().last(), "'1,5' is not a valid floating point value");
}

TEST_F(LumoBox, SaveShowsTheChipsRefusalInsteadOfRemoveUsb)
{
    Connect();
    const auto stored = FSimLumo->Bridge().Stored;
    // A factor of 7 in the O field is expected to be refused, leaving the bridge unchanged and the
    // remove-USB label hidden.
    TypeFactors({"1", "1", "7", "1", "1", "1"});
    ASSERT_TRUE(Click("btnLMSaveFactor"));
    EXPECT_EQ(FSimLumo->Bridge().Stored, stored);
    EXPECT_FALSE(RemoveUsb()->isVisible());
    EXPECT_TRUE(FBox->Memo()->Lines().last().contains("cannot be stored in the meter"))
        << FBox->Memo()->Lines().last().toStdString();
}

// With the IL1700 (cIL), Update reports both factor actions disabled and the save action carries
// an explaining tooltip. Switching the same meter to cLumo enables save again.
TEST_F(LumoBox, IL1700HasNoFactorChip)
{
    auto meter = MakeLightmeter<TLumoLightmeter>(500);
    FBox->SetMeter(meter, cIL);
    auto* load = FBox->findChild<TAction*>(QStringLiteral("actLumoLoadFactor"));
    auto* save = FBox->findChild<TAction*>(QStringLiteral("actLumoSaveFactor"));
    EXPECT_FALSE(load->Update());
    EXPECT_FALSE(save->Update());
    EXPECT_FALSE(save->toolTip().isEmpty());
    FBox->SetMeter(meter, cLumo);
    EXPECT_TRUE(save->Update());
}
