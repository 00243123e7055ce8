#pragma once
#include <memory>
#include <mutex>
#include <vector>

#include <QObject>
#include <QThread>

#include "ThreadDispatcher.h"
#include "SimIL1700.h"
#include "SimLight.h"
#include "SimLumo.h"
#include "SimPortFolder.h"
#include "SimRadiometer.h"
#include "SimStimulator.h"

namespace lumocal::sim {

// The simulated instruments of one port folder. A worker thread with its own event
// loop runs them all, so they answer while the caller's thread blocks in a wait.
// Instruments live until the bench is destroyed, which unplugs them.
class TSimBench {
public:
    explicit TSimBench(const QString& portDir);
    ~TSimBench();
    TSimBench(const TSimBench&) = delete;
    TSimBench& operator=(const TSimBench&) = delete;

    // Plugged in on return; see IsPlugged() for failure (logged).
    TSimStimulator& AddStimulator(const QString& port = QStringLiteral("COM12"),
                                  const TStimulatorModel& model = TStimulatorModel::K722());
    TSimILT5000& AddRadiometer(const QString& port = QStringLiteral("COM8"),
                               const TRadiometerModel& model = TRadiometerModel::Default());

    TSimIL1700& AddIL1700(const QString& port = QStringLiteral("COM16"),
                          const TIL1700Model& model = TIL1700Model::Default());
    TSimLumo& AddLumo(const QString& port = QStringLiteral("COM6"),
                      const TLumoModel& model = TLumoModel::Default());

    TSimLight& Light() { return FLight; }
    QString PortDir() const { return FFolder.Dir(); }
    QString LinkPath(const QString& port) const { return FFolder.LinkPath(port); }

    void UnplugAll();

private:
    std::vector<TSimInstrument*> Instruments();
    // Made and plugged in on the sim thread, which owns its notifiers.
    template <typename TInstrument, typename... TArgs> TInstrument& Add(const TArgs&... args) {
        TInstrument* instrument = nullptr;
        FSimThread->Run([&] {
            auto made = std::make_unique<TInstrument>(FFolder, args..., FLight);
            made->Plug();
            instrument = made.get();
            std::lock_guard lock(FInstrumentsMutex);
            FInstruments.push_back(std::move(made));
        });
        return *instrument;
    }

    TSimPortFolder FFolder;
    TSimLight FLight;
    QThread FThread;
    std::unique_ptr<TThreadDispatcher> FSimThread; // runs the bench's own work on the sim thread
    std::mutex FInstrumentsMutex;
    std::vector<std::unique_ptr<TSimInstrument>> FInstruments;
};

} // namespace lumocal::sim
