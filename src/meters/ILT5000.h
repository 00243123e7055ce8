#pragma once
#include <atomic>
#include <memory>
#include <mutex>

#include <QStringList>

#include "ILT5000USBCPort.h"
#include "Lightmeter.h"

namespace lumocal {

// The ILT5000 radiometer as a light meter: the reference of every calibration.
// Readings come from its link in the selected measurement type; the corrected value
// is the current divided by the colour's factor. Make it with MakeLightmeter.
class TILT5000 : public TLightmeter, public IILT5000 {
public:
    // The measuring interval, ms, the station makes the reference with.
    static constexpr int kStationInterval = 500;
    // Reads the colour factors from the settings (Lightmeter/ILT5000, "W".."R").
    explicit TILT5000(int AValue);
    ~TILT5000() override;

    ILValue GetOnNewValue() override;
    // Stores the same callback as the OnNewValue property.
    void SetOnNewValue(ILValue value) override;
    bool GetConnected() override;
    void MeasureLightlevel() override { FMeasureType = ddLightLevel; }
    void MeasureCurrent() override { FMeasureType = ddCurrent; }
    void MeasureIntegrate() override;
    void StopMeasureIntegrate() override;
    void MeasureTransmission() override { FMeasureType = ddTransmission; }
    QString GetAveragedStringValue() override;
    double GetAveragedValue() override;
    QString GetCorrectedStringValue(TColorList color) override;
    double GetCorrectedValue(TColorList color) override;
    QString GetMeasuredStringValue() override;
    double GetMeasuredValue() override;
    QString GetComPort() override;
    void SetComPort(const QString& AValue) override;
    double GetZeroOffset() override;
    void SetZeroOffset(double AValue) override;
    bool GetUseFactor() override { return true; }
    void SetUseFactor(bool) override {}
    void Init() override;
    void Refresh() override;
    void Clear() override { ClearAmbientZero(); }
    void SendValue() override;
    void SetZero() override;
    // Also ends the link's waits.
    void SetBreak(bool on) override;

    bool GetIsIntegrate() override;
    void SetIsIntegrate(bool AValue) override;
    void ClearAmbientZero() override;
    int GetDataDisplay() override;
    void SetDataDisplay(int AValue) override;
    int GetUseFeedbackRes() override;
    void SetUseFeedbackRes(int AValue) override;
    void SetUseCalFactor(int AValue) override;

    TCalibrationNumber GetCalFactor();
    void GetCalFactorList(QStringList& list);
    void GetDataDisplayList(QStringList& list);
    void GetUseFeedbackResList(QStringList& list);
    QStringList GetInfo();
    int getSampletime();
    void setSampletime(int AValue);

    bool GetRawCurrent() const { return FRawCurrent; }
    void SetRawCurrent(bool AValue) { FRawCurrent = AValue; }
    TDataDisplay MeasureType() const { return FMeasureType; }

private:
    std::unique_ptr<TILT5000USBCPort> FMyILT5000USBConnection;
    std::atomic<TDataDisplay> FMeasureType;
    std::mutex FOnNewValueMutex;
    ILValue FOnNewValue;
    std::atomic<bool> FRawCurrent{false};
    std::atomic<bool> FAutoAveraging{false};
};

} // namespace lumocal
