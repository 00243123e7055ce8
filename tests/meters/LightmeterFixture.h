/*
 * A TLightmeter whose only behaviour is in SendValue, so that tests exercise the base class's own
 * delivery logic. SendValue counts calls, notes any call made off the UI thread, throws a chosen
 * number of times and can run a hook. Every other override returns an empty string, zero or true,
 * or does nothing.
 */
#pragma once
#include <atomic>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include "Delay.h"
#include "Lightmeter.h"

namespace lumocal::test {

// The base under test with an instrument that only counts its deliveries.
class TTestMeter : public TLightmeter {
public:
    // When destroyed is not null the destructor increments it once, so a test can tell the meter
    // was released; the counter must outlive the meter.
    explicit TTestMeter(int interval, std::atomic<int>* destroyed = nullptr)
        : TLightmeter(interval), FDestroyed(destroyed) {}
    ~TTestMeter() override {
        if (FDestroyed != nullptr)
            ++*FDestroyed;
    }

    std::atomic<int> Deliveries{0};
    // Starts true and only ever turns false, so a single delivery off the UI thread still shows at
    // the end.
    std::atomic<bool> AllOnUiThread{true};
    std::atomic<int> FailuresLeft{0};
    // Runs inside SendValue, on the UI thread; set before Running.
    std::function<void()> DuringDelivery;

    void SendValue() override {
        if (!IsUiThread())
            AllOnUiThread = false;
        ++Deliveries;
        // Failing calls still count as deliveries: with FailuresLeft at 2, the first two calls
        // throw, the third runs DuringDelivery, and Deliveries ends at 3.
        if (FailuresLeft.load() > 0) {
            --FailuresLeft;
            throw std::runtime_error("sensor gone");
        }
        if (DuringDelivery)
            DuringDelivery();
    }

    ILValue GetOnNewValue() override { return {}; }
    void SetOnNewValue(ILValue) override {}
    bool GetConnected() override { return true; }
    void MeasureLightlevel() override {}
    void MeasureCurrent() override {}
    void MeasureIntegrate() override {}
    void StopMeasureIntegrate() override {}
    void MeasureTransmission() override {}
    QString GetAveragedStringValue() override { return {}; }
    double GetAveragedValue() override { return 0; }
    QString GetCorrectedStringValue(TColorList) override { return {}; }
    double GetCorrectedValue(TColorList) override { return 0; }
    QString GetMeasuredStringValue() override { return {}; }
    double GetMeasuredValue() override { return 0; }
    QString GetComPort() override { return {}; }
    void SetComPort(const QString&) override {}
    double GetZeroOffset() override { return 0; }
    void SetZeroOffset(double) override {}
    bool GetUseFactor() override { return true; }
    void SetUseFactor(bool) override {}
    void Init() override {}
    void Refresh() override {}
    void Clear() override {}
    void SetZero() override {}

private:
    std::atomic<int>* FDestroyed;
};

} // namespace lumocal::test
