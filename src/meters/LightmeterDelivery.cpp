// The delivery thread of TLightmeter and the meters' lifetime.
#include <algorithm>
#include <chrono>
#include <exception>
#include <vector>

#include <QCoreApplication>

#include "Delay.h"
#include "Lightmeter.h"
#include "Log.h"
#include "SignalStack.h"
#include "UiThread.h"

namespace lumocal {

namespace {

// An Interval below this would turn the wait between cycles into a spin.
constexpr int kMinCycleMs = 1;
// The wait for a stopping thread has no limit; this only bounds each round of it.
constexpr unsigned kThreadEndCheckMs = 60000;

// Every meter made by MakeLightmeter, so that program end can stop their threads.
struct TMeterRegistry {
    std::mutex Mutex;
    std::vector<std::weak_ptr<TLightmeter>> Meters;
    QCoreApplication* ConnectedApp = nullptr;
};

TMeterRegistry& Registry() {
    static TMeterRegistry registry;
    return registry;
}

// Clears the flag however SendValue leaves.
class TSendValueScope {
public:
    explicit TSendValueScope(std::atomic<bool>& flag) : FFlag(flag) { FFlag.store(true); }
    ~TSendValueScope() { FFlag.store(false); }
    TSendValueScope(const TSendValueScope&) = delete;
    TSendValueScope& operator=(const TSendValueScope&) = delete;

private:
    std::atomic<bool>& FFlag;
};

} // namespace

void TLightmeter::Start(const std::shared_ptr<TLightmeter>& meter) {
    TMeterRegistry& registry = Registry();
    {
        std::lock_guard lock(registry.Mutex);
        std::erase_if(registry.Meters, [](const auto& m) { return m.expired(); });
        registry.Meters.push_back(meter);
        auto* app = QCoreApplication::instance();
        if (app != nullptr && registry.ConnectedApp != app) {
            registry.ConnectedApp = app;
            QObject::connect(app, &QCoreApplication::aboutToQuit, app, &TLightmeter::StopAll);
        }
    }
    TLightmeter* raw = meter.get();
    meter->FThread = std::thread([raw] {
        const TSignalStack crashStack; // a stack overflow here still gets its log line
        raw->DeliveryLoop();
    });
}

void TLightmeter::StopAll() {
    std::vector<std::shared_ptr<TLightmeter>> live;
    {
        TMeterRegistry& registry = Registry();
        std::lock_guard lock(registry.Mutex);
        for (const auto& weak : registry.Meters)
            if (auto meter = weak.lock())
                live.push_back(std::move(meter));
    }
    for (const auto& meter : live)
        meter->StopDelivery();
}

void TLightmeter::Destroy(TLightmeter* meter) {
    if (IsUiThread() && meter->FInSendValue.load()) {
        // The last owner let go inside this meter's own delivery, which still runs
        // further up this stack: the delivery hands the meter back once it returns.
        meter->FDestroyAfterDelivery = true;
        meter->RequestStop();
        return;
    }
    meter->StopDelivery();
    delete meter;
}

void TLightmeter::RequestStop() {
    {
        std::lock_guard lock(FStopMutex);
        FStopRequested = true;
    }
    FStopWake.notify_all();
}

bool TLightmeter::StopRequested() {
    std::lock_guard lock(FStopMutex);
    return FStopRequested;
}

void TLightmeter::StopDelivery() {
    RequestStop();
    if (!FThread.joinable())
        return;
    if (IsUiThread()) {
        if (FInSendValue.load())
            return; // joined later, once this delivery has returned
        WaitForThreadEndOnUiThread();
    }
    FThread.join();
}

void TLightmeter::WaitForThreadEndOnUiThread() {
    // The thread may be waiting for the UI thread to run its delivery, so the event
    // loop keeps running until the thread says it has ended.
    const auto ended = [this] {
        std::lock_guard lock(FStopMutex);
        return FThreadEnded;
    };
    while (!FThreadEnd.WaitUntil(ended, kThreadEndCheckMs)) {
    }
}

void TLightmeter::DeliveryLoop() {
    do {
        if (FRunning.load())
            DeliverOnUiThread();
    } while (WaitForNextCycle());
    {
        std::lock_guard lock(FStopMutex);
        FThreadEnded = true;
    }
    FThreadEnd.Notify();
}

bool TLightmeter::WaitForNextCycle() {
    const auto interval = std::chrono::milliseconds(std::max(FInterval.load(), kMinCycleMs));
    std::unique_lock lock(FStopMutex);
    FStopWake.wait_for(lock, interval, [this] { return FStopRequested; });
    return !FStopRequested;
}

void TLightmeter::DeliverOnUiThread() {
    Synchronize([this] {
        if (StopRequested())
            return;
        SendValueGuarded();
        if (FDestroyAfterDelivery) // after this hand-over, once the thread is free to end
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [this] { Destroy(this); }, Qt::QueuedConnection);
    });
}

void TLightmeter::SendValueGuarded() {
    TSendValueScope scope(FInSendValue);
    try {
        SendValue();
    } catch (const std::exception& error) {
        LogErrorFmt("Lightmeter Error: %s", error.what());
    } catch (...) {
        LogErrorFmt("Lightmeter Error: %s", "unknown error");
    }
}

} // namespace lumocal
