#pragma once
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

#include <QStringList>

#include "AbgleichboxDll.h"
#include "IL1700USBCPort.h"
#include "Lightmeter.h"

namespace lumocal {

// The IL1700's own operations on top of the common ones (Init, SetHold and SetZero
// are ILightmeter's).
class IIL1700 : public virtual ILightmeter {
public:
    virtual void SetDC() = 0;
    virtual void SetIntegrate() = 0;
};

// `count` times: the latest reading, then a pause; the mean. One reading that is not a
// number makes the mean not a number.
double AverageOfReadings(int count, const std::function<double()>& reading,
                         const std::function<void()>& pause);

// The IL1700 radiometer as a meter under calibration. It listens to the readings the
// instrument streams; its measurement mode, integration, hold and zero are front-panel
// buttons that the calibration box presses. The box binding is made with the meter.
// Make it with MakeLightmeter.
class TIL1700 : public TLightmeter, public IIL1700 {
public:
    // The measuring interval, ms, the station makes the meter with.
    static constexpr int kStationInterval = 1000;
    static constexpr int kAveragedReadings = 3;
    static constexpr unsigned kZeroSettleMs = 1500;
    // A reading after zeroing above this becomes the zero offset.
    static constexpr double kOffsetThreshold = 0.1;
    static constexpr const char* kFactorCopyName = "IL1700ColorFactor.ini";

    // Reads the colour factors from the settings (Lightmeter/IL1700, "W".."R") and
    // binds the calibration box library.
    explicit TIL1700(int AValue, const QString& boxLibrary = TAbgleichBoxDLL::DefaultLibraryPath());
    // Writes the colour factor copy beside the settings file.
    ~TIL1700() override;

    ILValue GetOnNewValue() override;
    void SetOnNewValue(ILValue value) override;
    bool GetConnected() override;
    void MeasureLightlevel() override { MeasureDC(); }
    void MeasureCurrent() override { MeasureDC(); }
    void MeasureIntegrate() override;
    void StopMeasureIntegrate() override { FMyAbgleichBoxConnection->setZero(); }
    void MeasureTransmission() override { MeasureDC(); }
    QString GetAveragedStringValue() override;
    double GetAveragedValue() override;
    QString GetCorrectedStringValue(TColorList color) override;
    double GetCorrectedValue(TColorList color) override;
    QString GetMeasuredStringValue() override;
    double GetMeasuredValue() override;
    QString GetComPort() override;
    void SetComPort(const QString&) override {}
    double GetZeroOffset() override { return FOffset.load(); }
    void SetZeroOffset(double AValue) override { FOffset = AValue; }
    bool GetUseFactor() override { return true; }
    void SetUseFactor(bool) override {}
    void Init() override;
    void Refresh() override;
    void Clear() override {}
    void SendValue() override;
    void SetZero() override;
    void SetHold() override;
    // Also ends the link's waits.
    void SetBreak(bool on) override;

    void SetDC() override { FMyAbgleichBoxConnection->setDc(); }
    void SetIntegrate() override { FMyAbgleichBoxConnection->setInt(); }

    int GetDataDisplay() const { return FMeasureType.load(); }
    void SetDataDisplay(int AValue);
    void GetDataDisplayList(QStringList& list);
    bool GetIsIntegrate();
    void SetIsIntegrate(bool AValue);
    QString BoxComPort() { return FMyAbgleichBoxConnection->GetComPort(); }

    TIL1700USBCPort& Link() { return *FMyIL1700USBConnection; }

private:
    bool NoReading();
    void MeasureDC();
    double Corrected(TColorList color);
    void WriteFactorCopy();

    std::unique_ptr<TIL1700USBCPort> FMyIL1700USBConnection;
    std::unique_ptr<TAbgleichBoxDLL> FMyAbgleichBoxConnection;
    std::atomic<TDataDisplay> FMeasureType{ddCurrent};
    std::mutex FOnNewValueMutex;
    ILValue FOnNewValue;
    std::atomic<double> FOffset{0};
};

// The 64 bytes as two upper-case hexadecimal digits each, separated by single blanks.
QString FactorBlockText(const TLumoFactorData& block);

} // namespace lumocal
