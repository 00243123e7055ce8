/*
 * Shows the meter under calibration in a two-page box built by TMeterBox. Live values are
 * multiplied by the chosen colour's factor, and six factor fields mirror the meter's colour
 * factors. For the luminance meter, factors are loaded from and saved to its USB chip. SetMeter
 * decides which meter this is; the factor actions are enabled only when that cast yields a
 * luminance meter. Meter callbacks are marshalled back to the box's thread through
 * QPointer-guarded invokeMethod calls, so a destroyed box ignores them.
 */
#include "LumoMonitorBox.h"

#include <cmath>

#include <QLabel>
#include <QPointer>

#include "Action.h"
#include "ConsoleControls.h"
#include "ConsoleMemo.h"
#include "DecimalFormat.h"
#include "Log.h"
#include "LumoLightmeter.h"

namespace lumocal {

namespace {

// Tooltip of both factor buttons when the IL1700 is calibrated.
const QString kNoFactorChipHint = QStringLiteral("The IL1700 keeps no factors in a USB chip");

// Memo labels of the factor report, in its order.
constexpr std::pair<TColorList, const char*> kReportOrder[] = {
    {clW, "   White: "}, {clB, "   Blue: "}, {clR, "   Red: "}, {clK, "   Royalblue: "}, {clO, "   Orange: "},
    {clG, "   Green: "}};

// The factor fields top to bottom, with their captions.
constexpr std::pair<TColorList, const char*> kFieldOrder[] = {
    {clW, "W"}, {clR, "R"}, {clB, "B"}, {clO, "O"}, {clK, "K"}, {clG, "G"}};

// The order in which "Save Factor" sets the factors on the meter.
constexpr TColorList kSaveOrder[] = {clW, clG, clO, clK, clB, clR};

// Fifteen significant digits so a saved factor reads back without visible rounding.
QString FactorText(double factor) { return FormatGeneral(factor, 15); }

} // namespace

TLumoMonitorBox::TLumoMonitorBox(QWidget* parent)
    : TMeterBox({QStringLiteral("Lumo Monitor"), QStringLiteral("pgcLM"), QStringLiteral("tsLumoMeasure"),
                 QStringLiteral("tsLumoSettings"), QStringLiteral("mmoLM")},
                parent)
{
    setObjectName(QStringLiteral("gbLumo"));
    BuildFactorActions();
    BuildMeasurePage();
    BuildSettingsPage();
}

void TLumoMonitorBox::BuildMeasurePage()
{
    QWidget* page = MeasurePage();
    actLumoRunning = AddRunningAction(QStringLiteral("actLumoRunning"), QStringLiteral("btnLumoHold"), {6, 18, 75, 22});
    lbledtLMval = new TLabeledEdit(QStringLiteral("lbledtLMval"), QStringLiteral("LiveValues"), page, {88, 18, 90, 21});
    connect(lbledtLMval, &TLabeledEdit::clicked, this, &TLumoMonitorBox::liveValueClicked);
    lbledtLMFactor = new TLabeledEdit(QStringLiteral("lbledtLMFactor"), QStringLiteral("Factor"), page, {6, 64, 100, 21});
    lbledtLMfact =
        new TLabeledEdit(QStringLiteral("lbledtLMfact"), QStringLiteral("Factor Values"), page, {112, 64, 100, 21});
}

void TLumoMonitorBox::BuildSettingsPage()
{
    QWidget* page = SettingsPage();
    lbledtLMSerial = new TLabeledEdit(QStringLiteral("lbledtLMSerial"), QStringLiteral("Serial"), page, {6, 20, 100, 21});
    AddActionButton(QStringLiteral("btnLoadFactor"), actLumoLoadFactor, page, {6, 48, 90, 23});
    AddActionButton(QStringLiteral("btnLMSaveFactor"), actLumoSaveFactor, page, {6, 74, 90, 23});
    AddActionButton(QStringLiteral("btnLumoReload"), actLumoReload, page, {6, 100, 90, 23});
    lblREMOVEUSB = new QLabel(QStringLiteral("REMOVE USB!"), page);
    lblREMOVEUSB->setObjectName(QStringLiteral("lblREMOVEUSB"));
    lblREMOVEUSB->setStyleSheet(QStringLiteral("color: #FF0000"));
    lblREMOVEUSB->setGeometry(104, 100, 90, 23);
    lblREMOVEUSB->hide();
    int y = 2;
    // Six fields stacked 21 pixels apart from y = 2. FactorField stores each under its colour, not
    // its row.
    for (const auto& [color, letter] : kFieldOrder) {
        FactorField(color) = new TLabeledEdit(QStringLiteral("lbledtLMFac") + QLatin1String(letter),
                                              QStringLiteral("Factor ") + QLatin1String(letter), page,
                                              {236, y, 70, 19}, TCaptionSide::Left);
        y += 21;
    }
}

void TLumoMonitorBox::BuildFactorActions()
{
    const auto factorChip = [this](TAction& a) {
        // Factor buttons need the luminance meter, which FLumo is only for cLumo. For cIL they
        // stay disabled and show the hint.
        a.setEnabled(FLumo != nullptr && MayAct());
        a.setToolTip(FCalibrate == cIL ? kNoFactorChipHint : QString());
    };
    actLumoReload = NewAction(QStringLiteral("actLumoReload"), QStringLiteral("Lumo Reload"));
    actLumoReload->SetOnUpdate([this](TAction& a) { a.setEnabled(FMeter != nullptr && MayAct()); });
    actLumoReload->SetOnExecute([this](TAction&) { btnLumoReloadClick(); });
    actLumoLoadFactor = NewAction(QStringLiteral("actLumoLoadFactor"), QStringLiteral("Load Factor"));
    actLumoLoadFactor->SetOnUpdate(factorChip);
    actLumoLoadFactor->SetOnExecute([this](TAction&) { actLumoLoadFactorExecute(); });
    actLumoSaveFactor = NewAction(QStringLiteral("actLumoSaveFactor"), QStringLiteral("Save Factor"));
    actLumoSaveFactor->SetOnUpdate(factorChip);
    actLumoSaveFactor->SetOnExecute([this](TAction&) { actLumoSaveFactorExecute(); });
}

void TLumoMonitorBox::SetMeter(std::shared_ptr<ILightmeter> meter, CalibrateType calibrate)
{
    FMeter = std::move(meter);
    FCalibrate = calibrate;
    // The cast yields null when the meter is not a TLumoLightmeter, which also leaves the factor
    // buttons disabled.
    FLumo = calibrate == cLumo ? std::dynamic_pointer_cast<TLumoLightmeter>(FMeter) : nullptr;
    if (!FLumo)
        return;
    FLumo->SetOnMessage([box = QPointer<TLumoMonitorBox>(this)](const QString& text) {
        // The message may come from another thread. The box is the context object, so the lambda
        // runs on the box's thread and is skipped if the box is gone.
        QMetaObject::invokeMethod(box, [box, text] {
            if (!box)
                return;
            box->Memo()->Add(text);
            // Each message goes both to the memo and to operatorMessage.
            emit box->operatorMessage(text);
        });
    });
}

ILValue TLumoMonitorBox::NewValueHandler()
{
    return [box = QPointer<TLumoMonitorBox>(this)](double AValue, int) {
        if (box)
            box->LumoNewValue(AValue);
    };
}

// A factor may change on the engine's thread; the field is written on the UI thread.
TColorNotifyEvent TLumoMonitorBox::FactorChangeHandler()
{
    return [box = QPointer<TLumoMonitorBox>(this)](ILightmeter*, TColorList color) {
        QMetaObject::invokeMethod(box, [box, color] {
            if (box)
                box->LumoFactorChange(color);
        });
    };
}

void TLumoMonitorBox::LumoNewValue(double AValue)
{
    const double f = FMeter ? ChosenFactor(*FMeter) : 1.0;
    // The reading, the factor and the product: 50 with factor 1.2 shows 60. The radiometer box
    // divides instead.
    ShowReading({lbledtLMval, lbledtLMFactor, lbledtLMfact}, AValue, f, AValue * f);
}

void TLumoMonitorBox::LumoFactorChange(TColorList color)
{
    // The new value is read back from the meter, since the event carries only the colour.
    if (FMeter)
        FactorField(color)->setText(FactorText(FMeter->getColorFactor(color)));
}

void TLumoMonitorBox::ReportFactors()
{
    if (!FMeter)
        return;
    Memo()->Add(QStringLiteral("Correction factors:"));
    for (const auto& [color, label] : kReportOrder) {
        // Each factor is written both to the memo line and to its field, so the fields match what
        // was reported.
        const QString text = FactorText(FMeter->getColorFactor(color));
        Memo()->Add(QLatin1String(label) + text);
        FactorField(color)->setText(text);
    }
}

void TLumoMonitorBox::actLumoLoadFactorExecute()
{
    // getFTDI's returned text goes to the memo before the factors are reported.
    Memo()->Add(FLumo->getFTDI());
    // A fresh load hides the prompt left by a previous save.
    lblREMOVEUSB->hide();
    ReportFactors();
}

// Each field is set on the meter in turn; a field that holds no number stops the save
// there, before anything is written into the chip.
void TLumoMonitorBox::actLumoSaveFactorExecute()
{
    // Factors are set in kSaveOrder, so an invalid B field leaves W, G, O and K already set on the
    // meter.
    for (TColorList color : kSaveOrder)
        if (!SetFactorFromField(color))
            return;
    if (FLumo->setFTDI())
        lblREMOVEUSB->show(); // a refusal has reached the memo through the meter's messages
}

bool TLumoMonitorBox::SetFactorFromField(TColorList color)
{
    const QString text = FactorField(color)->text();
    bool isNumber = false;
    // "1.5" is accepted. "1,5" and an empty field fail.
    const double factor = text.toDouble(&isNumber); // a point, never a comma
    // Infinity and NaN are also refused, so only finite numbers reach the meter.
    if (!isNumber || !std::isfinite(factor)) {
        const QString error = QStringLiteral("'%1' is not a valid floating point value").arg(text);
        LogWarning(QStringLiteral("Save Factor: ") + error);
        Memo()->Add(error);
        return false;
    }
    // Sets the factor on the meter; setFTDI is what writes to the chip.
    FMeter->setColorFactor(color, factor);
    return true;
}

void TLumoMonitorBox::btnLumoReloadClick()
{
    if (!FMeter)
        return;
    // Refresh runs before the connect routine, which is called only if one was set.
    FMeter->Refresh();
    if (FOnReload)
        FOnReload();
}

} // namespace lumocal
