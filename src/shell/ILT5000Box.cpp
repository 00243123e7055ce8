/*
 * Shows the reference radiometer in a two-page box built by TMeterBox. The measure page holds the
 * live value, the running toggle, the raw-current check and three boxes that pass the operator's
 * choice straight to the meter. The settings page holds a reload button. Readings arrive through
 * NewValueHandler and are shown divided by the chosen colour's factor.
 */
#include "ILT5000Box.h"

#include <QComboBox>
#include <QPointer>

#include "Action.h"
#include "ConsoleControls.h"
#include "ILT5000.h"

namespace lumocal {

TILT5000Box::TILT5000Box(QWidget* parent)
    : TMeterBox({QStringLiteral("ILT5000"), QStringLiteral("pgcILT"), QStringLiteral("tsILTMeasure"),
                 QStringLiteral("tsILTSettings"), QStringLiteral("mmoILT")},
                parent)
{
    setObjectName(QStringLiteral("gbILT5000"));
    BuildActions();
    BuildMeasurePage();
    // Reload does nothing until SetMeter has supplied a meter.
    AddClickButton(QStringLiteral("btnILTReload"), QStringLiteral("ILT Reload"), SettingsPage(), {8, 8, 90, 25},
                   [this] {
                       if (FMeter)
                           FMeter->Refresh();
                   });
}

ILightmeter* TILT5000Box::Meter() const { return FMeter.get(); }

void TILT5000Box::BuildActions()
{
    actIltRaw = NewAction(QStringLiteral("actIltRaw"), QStringLiteral("-"));
    // Auto-check toggles the action on each click, so the execute handler reads the new state.
    actIltRaw->SetAutoCheck(true);
    actIltRaw->SetOnUpdate([this](TAction& a) { actIltRawUpdate(a); });
    actIltRaw->SetOnExecute([this](TAction& a) {
        if (FMeter)
            FMeter->SetRawCurrent(a.isChecked());
    });
}

void TILT5000Box::BuildMeasurePage()
{
    QWidget* page = MeasurePage();
    actIltRunning = AddRunningAction(QStringLiteral("actIltRunning"), QStringLiteral("btnIltHold"), {6, 18, 75, 22});
    lbledtIval = new TLabeledEdit(QStringLiteral("lbledtIval"), QStringLiteral("LiveValues"), page, {88, 18, 90, 21});
    connect(lbledtIval, &TLabeledEdit::clicked, this, &TILT5000Box::lbledtIvalClick);
    AddActionCheckBox(QStringLiteral("chkRaw"), actIltRaw, page, {184, 20, 140, 17});
    cbbILTmeasure = AddPassOnBox(QStringLiteral("cbbILTmeasure"), QStringLiteral("MeasureType"), {6, 64, 96, 21},
                                 &TILT5000::SetDataDisplay);
    cbbIltFbRes = AddPassOnBox(QStringLiteral("cbbIltFbRes"), QStringLiteral("Range"), {108, 64, 84, 21},
                               &TILT5000::SetUseFeedbackRes);
    cbbILTcalfac = AddPassOnBox(QStringLiteral("cbbILTcalfac"), QStringLiteral("Factor"), {198, 64, 100, 21},
                                &TILT5000::SetUseCalFactor);
    lbledtILFactor =
        new TLabeledEdit(QStringLiteral("lbledtILFactor"), QStringLiteral("Factor"), page, {6, 110, 100, 21});
    lbledtILTfact =
        new TLabeledEdit(QStringLiteral("lbledtILTfact"), QStringLiteral("Factor Values"), page, {112, 110, 100, 21});
}

// A combo box that passes the index the operator selects on to the meter.
QComboBox* TILT5000Box::AddPassOnBox(const QString& name, const QString& caption, QRect at,
                                     void (TILT5000::*pass)(int))
{
    QComboBox* box = AddComboBox(name, MeasurePage(), at, caption);
    // The member pointer is bound now and called on whatever meter is current when the operator
    // selects.
    connect(box, &QComboBox::activated, this, [this, pass](int index) {
        if (FMeter)
            ((*FMeter).*pass)(index);
    });
    return box;
}

// Text and state are set once each: an action that changes emits, its check box
// repaints, and the repaint's idle runs this again.
void TILT5000Box::actIltRawUpdate(TAction& a)
{
    QString text = QStringLiteral("-");
    bool enabled = false;
    // Without a meter the switch takes -1, which no case matches: the check shows "-" and stays
    // disabled.
    switch (FMeter ? FMeter->GetDataDisplay() : -1) {
    case ddDefault:
    case ddCurrent:
        text = a.isChecked() ? QStringLiteral("Raw [A]") : QStringLiteral("calculatet Lightlevel [cd/m²]");
        // Raw current can only be switched in the default and current displays. Every other
        // display shows its name, disabled.
        enabled = true;
        break;
    case ddLightLevel:
        text = QStringLiteral("Lightlevel [cd/m²]");
        break;
    case ddTransmission:
        text = QStringLiteral("Transmission");
        break;
    case ddIntegrate:
        text = QStringLiteral("Integrate");
        break;
    default:
        break;
    }
    a.setText(text);
    a.setEnabled(enabled);
}

ILValue TILT5000Box::NewValueHandler()
{
    // QPointer lets a late reading after the box is gone be ignored. The handler ignores the int
    // argument.
    return [box = QPointer<TILT5000Box>(this)](double AValue, int) {
        if (box)
            box->ILTNewValue(AValue);
    };
}

void TILT5000Box::ILTNewValue(double AValue)
{
    const double f = FMeter ? ChosenFactor(*FMeter) : 1.0;
    // The reading, the factor and the quotient: 200 with factor 2.5 shows 80. Without a meter the
    // factor is 1.
    ShowReading({lbledtIval, lbledtILFactor, lbledtILTfact}, AValue, f, AValue / f);
}

void TILT5000Box::FillMeterLists()
{
    if (!FMeter)
        return;
    const auto fill = [](QComboBox* box, const QStringList& items, int selected) {
        box->clear();
        box->addItems(items);
        box->setCurrentIndex(selected);
        // Returns the index the box actually settled on, so the meter is told what the box shows.
        return box->currentIndex();
    };
    QStringList items;
    FMeter->GetCalFactorList(items);
    // Each list is filled, the meter's current entry selected, and that selection passed back to
    // the meter.
    FMeter->SetUseCalFactor(fill(cbbILTcalfac, items, FMeter->GetCalFactor()));
    FMeter->GetDataDisplayList(items);
    FMeter->SetDataDisplay(fill(cbbILTmeasure, items, FMeter->GetDataDisplay()));
    FMeter->GetUseFeedbackResList(items);
    FMeter->SetUseFeedbackRes(fill(cbbIltFbRes, items, FMeter->GetUseFeedbackRes()));
}

void TILT5000Box::SetRawCurrent(bool on)
{
    // The check box is updated before the meter so both agree.
    actIltRaw->setChecked(on);
    if (FMeter)
        FMeter->SetRawCurrent(on);
}

void TILT5000Box::lbledtIvalClick()
{
    if (!FMeter)
        return;
    // The meter is set running before the single current measurement is started.
    FMeter->SetRunning(true);
    FMeter->MeasureCurrent();
}

} // namespace lumocal
