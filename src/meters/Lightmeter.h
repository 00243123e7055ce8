#pragma once
#include <array>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>
#include <utility>

#include <QString>

#include "Delay.h"
#include "LightmeterTypedefs.h"

namespace lumocal {

class ILightmeter;

// A new reading (value, measurement type as TDataDisplay ordinal).
using ILValue = std::function<void(double AValue, int dtype)>;
// A colour factor of Sender has changed.
using TColorNotifyEvent = std::function<void(ILightmeter* Sender, TColorList color)>;

// What the engine and the main window see of any light meter. Shared through
// std::shared_ptr made by MakeLightmeter.
class ILightmeter {
public:
    virtual ~ILightmeter() = default;

    virtual ILValue GetOnNewValue() = 0;
    virtual void SetOnNewValue(ILValue value) = 0;
    virtual TColorNotifyEvent GetOnFactorChange() = 0;
    virtual void SetOnFactorChange(TColorNotifyEvent event) = 0;
    virtual bool GetConnected() = 0;
    virtual void MeasureLightlevel() = 0;
    virtual void MeasureCurrent() = 0;
    virtual void MeasureIntegrate() = 0;
    virtual void StopMeasureIntegrate() = 0;
    virtual void MeasureTransmission() = 0;
    virtual QString GetAveragedStringValue() = 0;
    virtual double GetAveragedValue() = 0;
    virtual QString GetCorrectedStringValue(TColorList color) = 0;
    virtual double GetCorrectedValue(TColorList color) = 0;
    virtual QString GetMeasuredStringValue() = 0;
    virtual double GetMeasuredValue() = 0;
    virtual double GetTolerance() = 0;
    virtual void SetTolerance(double AValue) = 0;
    virtual QString GetComPort() = 0;
    virtual void SetComPort(const QString& AValue) = 0;
    virtual int GetInterval() = 0;
    virtual void SetInterval(int AValue) = 0;
    virtual bool GetRunning() = 0;
    virtual void SetRunning(bool AValue) = 0;
    virtual double GetZeroOffset() = 0;
    virtual void SetZeroOffset(double AValue) = 0;
    virtual double getColorFactor(TColorList color) = 0;
    virtual void setColorFactor(TColorList color, double AValue) = 0;
    virtual bool GetUseFactor() = 0;
    virtual void SetUseFactor(bool AValue) = 0;
    virtual void Init() = 0;
    virtual void Refresh() = 0;
    virtual void Clear() = 0;
    virtual void SendValue() = 0;
    virtual void SetZero() = 0;
    virtual void SetHold() = 0;
    // While set, the meter's own loops and waits (stable measurement, averaging,
    // zeroing) end at once and their reading fails: the engine sets it when a run is
    // stopped and clears it when one starts.
    virtual void SetBreak(bool on) = 0;
    virtual bool GetBreak() = 0;
};

// The radiometer's own operations on top of the common ones. ILightmeter is a
// virtual base both here and in TLightmeter, so a radiometer class derived from
// both holds one ILightmeter whose operations TLightmeter and the class itself
// implement, and converts to either interface without ambiguity.
class IILT5000 : public virtual ILightmeter {
public:
    virtual bool GetIsIntegrate() = 0;
    virtual void SetIsIntegrate(bool AValue) = 0;
    virtual void ClearAmbientZero() = 0;
    virtual int GetDataDisplay() = 0;
    virtual void SetDataDisplay(int AValue) = 0;
    virtual int GetUseFeedbackRes() = 0;
    virtual void SetUseFeedbackRes(int AValue) = 0;
    virtual void SetUseCalFactor(int AValue) = 0;
};

template <class T, class... A> std::shared_ptr<T> MakeLightmeter(A&&... args);

// Common base of every meter: the colour factors and the delivery thread, which
// hands the instrument's reading to the UI thread (SendValue) every Interval ms
// while Running. Make every meter with MakeLightmeter: it starts the thread once
// the whole object exists and stops it before any part of the object is destroyed.
class TLightmeter : public virtual ILightmeter {
public:
    explicit TLightmeter(int AInterval);
    ~TLightmeter() override;
    TLightmeter(const TLightmeter&) = delete;
    TLightmeter& operator=(const TLightmeter&) = delete;

    TColorNotifyEvent GetOnFactorChange() final;
    void SetOnFactorChange(TColorNotifyEvent event) final;
    int GetInterval() final { return FInterval.load(); }
    void SetInterval(int AValue) final { FInterval.store(AValue); }
    bool GetRunning() final { return FRunning.load(); }
    void SetRunning(bool AValue) final { FRunning.store(AValue); }
    double GetTolerance() override { return FTolerance.load(); }
    void SetTolerance(double AValue) override { FTolerance.store(AValue); }
    double getColorFactor(TColorList color) override;
    void setColorFactor(TColorList color, double AValue) override;
    void SetHold() override { SetRunning(false); }
    void SetBreak(bool on) override;
    bool GetBreak() final { return FBreak.load(std::memory_order_acquire); }

    // The six factors as the 64-byte block: "JXC", each factor x 10000 rounded half
    // to even as its low 16 bits little-endian, zeros.
    void FactorsToBlock(TLumoFactorData& block);
    // Sets the six factors from a block through setColorFactor; a block without the
    // "JXC" signature changes nothing.
    void FactorsFromBlock(const TLumoFactorData& block);

private:
    template <class T, class... A> friend std::shared_ptr<T> MakeLightmeter(A&&... args);

    static void Start(const std::shared_ptr<TLightmeter>& meter);
    static void Destroy(TLightmeter* meter);
    static void StopAll();

    void DeliveryLoop();
    void DeliverOnUiThread();
    void SendValueGuarded();
    bool WaitForNextCycle();
    bool StopRequested();
    void RequestStop();
    void StopDelivery();
    void WaitForThreadEndOnUiThread();

    std::atomic<bool> FRunning{false};
    std::atomic<bool> FBreak{false};
    std::atomic<int> FInterval;
    std::atomic<double> FTolerance{0.0};
    std::array<std::atomic<double>, kColorCount> FFactors;
    std::mutex FEventMutex;
    TColorNotifyEvent FOnFactorChange;

    std::mutex FStopMutex;
    std::condition_variable FStopWake;
    bool FStopRequested = false;
    bool FThreadEnded = false;
    TWakeWait FThreadEnd; // the UI thread's wait for the thread's end
    std::atomic<bool> FInSendValue{false};
    bool FDestroyAfterDelivery = false; // UI thread only
    std::thread FThread;
};

// Creates a meter owned by shared pointers and starts its delivery thread. When
// the last owner lets go, the thread is stopped and joined first, then the meter
// is deleted; at program end (aboutToQuit) every live meter's thread is stopped.
template <class T, class... A> std::shared_ptr<T> MakeLightmeter(A&&... args) {
    static_assert(std::is_base_of_v<TLightmeter, T>, "meters derive from TLightmeter");
    std::shared_ptr<T> meter(new T(std::forward<A>(args)...),
                             [](T* doomed) { TLightmeter::Destroy(doomed); });
    TLightmeter::Start(meter);
    return meter;
}

} // namespace lumocal
