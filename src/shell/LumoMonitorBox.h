#pragma once
#include <array>
#include <functional>
#include <memory>

#include "Lightmeter.h"
#include "LumoAbgleich.h"
#include "MeterBox.h"

class QLabel;

namespace lumocal {

class TLabeledEdit;
class TLumoLightmeter;

// The console box "Lumo Monitor": the meter under calibration's live value multiplied
// by the chosen colour's factor, its measuring loop, its serial and six factors, and
// for the luminance meter loading and saving the factors in its USB chip. The IL1700
// has no such chip: there both factor buttons are disabled, with a hint.
//
// Start-up hands it the meter with SetMeter; once the meter is connected it installs
// NewValueHandler() and FactorChangeHandler() as the meter's events, fills the serial
// field, reports the factors with ReportFactors() and sets the reload with SetOnReload.
class TLumoMonitorBox : public TMeterBox {
    Q_OBJECT
public:
    explicit TLumoMonitorBox(QWidget* parent);

    // Also routes the luminance meter's messages for the operator into this box's memo
    // and operatorMessage.
    void SetMeter(std::shared_ptr<ILightmeter> meter, CalibrateType calibrate);
    ILValue NewValueHandler();
    TColorNotifyEvent FactorChangeHandler();
    void LumoNewValue(double AValue);
    void LumoFactorChange(TColorList color);
    // "Correction factors:" and the six factors into the memo, and into the factor fields.
    void ReportFactors();
    // The connect routine that "Lumo Reload" runs after the meter's Refresh.
    void SetOnReload(std::function<void()> connect) { FOnReload = std::move(connect); }
    TLabeledEdit* SerialField() const { return lbledtLMSerial; }

signals:
    // A click on "LiveValues": the radiometer makes one current measurement.
    void liveValueClicked();
    // The luminance meter told the operator something (also in the memo).
    void operatorMessage(const QString& text);

protected:
    ILightmeter* Meter() const override { return FMeter.get(); }

private:
    void BuildMeasurePage();
    void BuildSettingsPage();
    void BuildFactorActions();
    TLabeledEdit*& FactorField(TColorList color) { return FFactorFields[color]; }
    void actLumoLoadFactorExecute();
    void actLumoSaveFactorExecute();
    bool SetFactorFromField(TColorList color);
    void btnLumoReloadClick();

    std::shared_ptr<ILightmeter> FMeter;
    std::shared_ptr<TLumoLightmeter> FLumo; // set while the luminance meter is under calibration
    CalibrateType FCalibrate = cLumo;
    std::function<void()> FOnReload;
    TAction* actLumoRunning = nullptr;
    TAction* actLumoLoadFactor = nullptr;
    TAction* actLumoSaveFactor = nullptr;
    TAction* actLumoReload = nullptr;
    TLabeledEdit* lbledtLMval = nullptr;
    TLabeledEdit* lbledtLMFactor = nullptr;
    TLabeledEdit* lbledtLMfact = nullptr;
    TLabeledEdit* lbledtLMSerial = nullptr;
    std::array<TLabeledEdit*, kColorCount> FFactorFields{};
    QLabel* lblREMOVEUSB = nullptr;
};

} // namespace lumocal
