/*
 * Builds a fixed-width group box with a tab widget (a measure page, then a settings page) above a
 * device memo, and gives derived boxes helpers for actions, the running toggle, the colour factor
 * and the reading fields. Derived classes supply Meter(), which the running action asks for on
 * every update and execute, so the action works with a missing meter. The colour source and the
 * run gate are optional callables set by the owner: with no colour source the factor is 1, and
 * with no gate the box may always act.
 */
#include "MeterBox.h"

#include <cmath>

#include <QLineEdit>
#include <QTabWidget>
#include <QVBoxLayout>

#include "Action.h"
#include "ConsoleControls.h"
#include "ConsoleMemo.h"
#include "DecimalFormat.h"
#include "Lightmeter.h"

namespace lumocal {

TMeterBox::TMeterBox(const TNames& names, QWidget* parent) : QGroupBox(names.Title, parent)
{
    setFixedWidth(kWidth);
    FActions = new TActionList(this);
    FPages = new QTabWidget(this);
    FPages->setObjectName(names.Pages);
    FMeasurePage = new QWidget(FPages);
    FMeasurePage->setObjectName(names.MeasurePage);
    FPages->addTab(FMeasurePage, QStringLiteral("Measure"));
    FSettingsPage = new QWidget(FPages);
    FSettingsPage->setObjectName(names.SettingsPage);
    FPages->addTab(FSettingsPage, QStringLiteral("Settings"));
    FMemo = new TConsoleMemo(names.Memo, this);
    auto* column = new QVBoxLayout(this);
    // Stretch 1 gives the tab pages all spare height; the memo keeps its own size.
    column->addWidget(FPages, 1);
    column->addWidget(FMemo);
}

TAction* TMeterBox::NewAction(const QString& name, const QString& caption)
{
    auto* action = new TAction(name, caption, this);
    FActions->Add(action);
    return action;
}

TAction* TMeterBox::AddRunningAction(const QString& name, const QString& buttonName, QRect at)
{
    // The first caption matches the unchecked state until the first update sets it from the meter.
    TAction* running = NewAction(name, QStringLiteral("Paused"));
    running->SetAutoCheck(true);
    running->SetOnUpdate([this](TAction& a) {
        ILightmeter* meter = Meter();
        // Without a meter the checked state stays as it was; the caption still follows it below.
        if (meter)
            a.setChecked(meter->GetRunning());
        a.setText(a.isChecked() ? QStringLiteral("Running") : QStringLiteral("Paused"));
        a.setEnabled(meter && MayAct());
    });
    running->SetOnExecute([this](TAction& a) {
        if (ILightmeter* meter = Meter())
            meter->SetRunning(a.isChecked());
    });
    AddActionButton(buttonName, running, FMeasurePage, at);
    return running;
}

double TMeterBox::ChosenFactor(ILightmeter& meter) const
{
    // An unset source and a source returning no colour both give nullopt, so both give a factor of
    // 1.0.
    const std::optional<TColorList> color = FColorSource ? FColorSource() : std::nullopt;
    return color ? meter.getColorFactor(*color) : 1.0;
}

void TMeterBox::ShowReading(const TReadingFields& fields, double value, double factor, double corrected)
{
    // Value and factor are always overwritten. For example, value 12 with corrected inf keeps the
    // old corrected text, while value NaN with corrected NaN shows NaN.
    fields.Live->setText(FormatGeneral(value, 4));
    fields.Factor->setText(FormatGeneral(factor, 4));
    // A reading that is not a number shows as such; finite numbers that give none failed.
    if (std::isfinite(corrected) || !std::isfinite(value))
        fields.Corrected->setText(FormatGeneral(corrected, 4));
}

} // namespace lumocal
