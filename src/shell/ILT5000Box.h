#pragma once
#include <memory>

#include "Lightmeter.h"
#include "MeterBox.h"

class QCheckBox;
class QComboBox;

namespace lumocal {

class TILT5000;
class TLabeledEdit;

// The console box "ILT5000": the reference radiometer's live value divided by the
// chosen colour's factor, its measuring loop, measure type, range, calibration
// factor and raw current.
//
// Start-up hands it the meter with SetMeter; once the meter is connected it installs
// NewValueHandler() as the meter's new-value event and calls FillMeterLists().
class TILT5000Box : public TMeterBox {
    Q_OBJECT
public:
    explicit TILT5000Box(QWidget* parent);

    void SetMeter(std::shared_ptr<TILT5000> meter) { FMeter = std::move(meter); }
    // The meter's new-value event: shows each reading in this box.
    ILValue NewValueHandler();
    void ILTNewValue(double AValue);
    // Fills the factor, measure type and range boxes from the meter, selects the
    // meter's entries and passes them on.
    void FillMeterLists();
    // The raw-current box and the meter's RawCurrent together.
    void SetRawCurrent(bool on);
    // A click on a live value: the meter runs and makes one current measurement.
    void lbledtIvalClick();

protected:
    ILightmeter* Meter() const override;

private:
    void BuildMeasurePage();
    void BuildActions();
    void actIltRawUpdate(TAction& a);
    QComboBox* AddPassOnBox(const QString& name, const QString& caption, QRect at, void (TILT5000::*pass)(int));

    std::shared_ptr<TILT5000> FMeter;
    TAction* actIltRunning = nullptr;
    TAction* actIltRaw = nullptr;
    TLabeledEdit* lbledtIval = nullptr;
    TLabeledEdit* lbledtILFactor = nullptr;
    TLabeledEdit* lbledtILTfact = nullptr;
    QComboBox* cbbILTmeasure = nullptr;
    QComboBox* cbbIltFbRes = nullptr;
    QComboBox* cbbILTcalfac = nullptr;
};

} // namespace lumocal
