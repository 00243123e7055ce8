#pragma once
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

#include <QStringList>

#include "Lightmeter.h"
#include "USBLumoCPort.h"

namespace lumocal {

class TFTDIWrapper;

// The luminance meter's own operations on top of the common ones.
class ILumoLightmeter : public virtual ILightmeter {
public:
    virtual QString GetIDN() = 0;
    virtual QString GetSerial() = 0;
};

// The luminance meter (the meter under calibration): readings are stable triples of its
// value queries; its six colour factors live in its USB bridge. Make it with MakeLightmeter.
class TLumoLightmeter : public TLightmeter, public ILumoLightmeter {
public:
    using TOperatorMessage = std::function<void(const QString&)>;
    // The measuring interval, ms, the station makes the meter with.
    static constexpr int kStationInterval = 500;
    static constexpr unsigned kZeroPauseMs = 500;
    static constexpr double kZeroThreshold = 0.1;

    explicit TLumoLightmeter(int AValue);
    ~TLumoLightmeter() override;

    ILValue GetOnNewValue() override;
    void SetOnNewValue(ILValue value) override;
    bool GetConnected() override;
    void MeasureLightlevel() override {}
    void MeasureCurrent() override {}
    void MeasureIntegrate() override {}
    void StopMeasureIntegrate() override {}
    void MeasureTransmission() override {}
    QString GetAveragedStringValue() override;
    double GetAveragedValue() override;
    QString GetCorrectedStringValue(TColorList color) override;
    double GetCorrectedValue(TColorList color) override;
    QString GetMeasuredStringValue() override;
    double GetMeasuredValue() override;
    double GetTolerance() override { return FlumoTolerance.load(); }
    void SetTolerance(double AValue) override { FlumoTolerance.store(AValue); }
    QString GetComPort() override;
    void SetComPort(const QString& AValue) override;
    double GetZeroOffset() override { return FlumoOffset.load(); }
    void SetZeroOffset(double AValue) override { FlumoOffset.store(AValue); }
    bool GetUseFactor() override { return FUseOffset.load(); }
    void SetUseFactor(bool AValue) override { FUseOffset.store(AValue); }
    void Init() override;
    void Refresh() override;
    void Clear() override {}
    void SendValue() override;
    void SetZero() override;
    // Also ends the link's measurement and waits.
    void SetBreak(bool on) override;

    QString GetIDN() override;
    QString GetSerial() override;
    void SetSerial(const QString& serial);
    TMeasureArray Val() const;
    bool ValueHasError() const { return FhasError.load(); }
    bool hasFTDIData() const { return FFTDIData.load(); }
    QString MeasureEntity() const { return FMyLumoUSBConnection->MeasureEntity(); }

    // Reads the factors from the USB bridge: the description as hex, or the "D2xx" line;
    // "Nix gefunden" when the bridge is not listed.
    QString getFTDI(bool hex = false);
    // Writes the factors into the USB bridge; true when the bridge holds them. A factor
    // the block cannot hold, or a missing bridge, is reported to the operator instead.
    bool setFTDI();
    // The D2XX library the bridge operations use (the process-wide one by default).
    void SetFTDILibrary(TFTDIWrapper* wrapper) { FWrapper = wrapper; }
    // Where the meter shows the operator a message; without one it goes to the log.
    void SetOnMessage(TOperatorMessage show);

private:
    void ShowOperator(const QString& text);
    TFTDIWrapper& Wrapper();
    // Closes the port for a bridge operation and finds it again afterwards.
    template <typename TOp> auto WithPortClosed(TOp op);
    bool WriteFactorsTo(struct TFTDIDevice& device);

    std::unique_ptr<TUSBLumoCPort> FMyLumoUSBConnection;
    mutable std::mutex FMutex; // the identity items, the samples and the callbacks
    QStringList FLumoIDN;
    TMeasureArray FlumoVal;
    ILValue FOnNewValue;
    TOperatorMessage FOnMessage;
    std::atomic<double> FlumoOffset{0};
    std::atomic<double> FlumoTolerance{0.02};
    std::atomic<bool> FUseOffset{false};
    std::atomic<bool> FFTDIData{false};
    std::atomic<bool> FhasError{false};
    TFTDIWrapper* FWrapper = nullptr;
};

} // namespace lumocal
