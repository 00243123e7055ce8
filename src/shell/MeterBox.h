#pragma once
#include <functional>
#include <optional>

#include <QGroupBox>

#include "LightmeterTypedefs.h"

class QLineEdit;
class QTabWidget;

namespace lumocal {

class ILightmeter;
class TAction;
class TActionList;
class TConsoleMemo;

// What a meter box shows of one reading.
struct TReadingFields {
    QLineEdit* Live = nullptr;
    QLineEdit* Factor = nullptr;
    QLineEdit* Corrected = nullptr;
};

// A light meter's console box: a measure and a settings page above the device memo,
// a live reading with the factor of the chosen colour, and the meter's measuring
// loop on or off. The chosen colour comes from the stimulator panel.
class TMeterBox : public QGroupBox {
    Q_OBJECT
public:
    static constexpr int kWidth = 333;

    struct TNames {
        QString Title, Pages, MeasurePage, SettingsPage, Memo;
    };
    TMeterBox(const TNames& names, QWidget* parent);

    TConsoleMemo* Memo() const { return FMemo; }
    QTabWidget* Pages() const { return FPages; }
    void SetColorSource(std::function<std::optional<TColorList>()> source) { FColorSource = std::move(source); }
    // Whether the box may reach its meter now (not during a calibration run).
    void SetRunGate(std::function<bool()> mayAct) { FRunGate = std::move(mayAct); }

protected:
    virtual ILightmeter* Meter() const = 0;
    bool MayAct() const { return !FRunGate || FRunGate(); }

    QWidget* MeasurePage() const { return FMeasurePage; }
    QWidget* SettingsPage() const { return FSettingsPage; }
    TAction* NewAction(const QString& name, const QString& caption);
    // The auto-check "Running"/"Paused" action over the meter's measuring loop.
    TAction* AddRunningAction(const QString& name, const QString& buttonName, QRect at);
    // The meter's factor for the chosen colour; 1 when no colour is chosen.
    double ChosenFactor(ILightmeter& meter) const;
    // Shows value, factor and corrected ("%.4g"). A corrected value that the
    // arithmetic could not give (division by 0, overflow) leaves its field as it was.
    static void ShowReading(const TReadingFields& fields, double value, double factor, double corrected);

private:
    TConsoleMemo* FMemo;
    QTabWidget* FPages;
    QWidget* FMeasurePage;
    QWidget* FSettingsPage;
    TActionList* FActions;
    std::function<std::optional<TColorList>()> FColorSource;
    std::function<bool()> FRunGate;
};

} // namespace lumocal
