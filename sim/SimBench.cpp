#include "SimBench.h"

namespace lumocal::sim {

TSimBench::TSimBench(const QString& portDir) : FFolder(portDir) {
    FThread.setObjectName(QStringLiteral("lumocal-sim"));
    // Made before the thread starts, so the start orders it for the thread.
    FSimThread = std::make_unique<TThreadDispatcher>();
    FSimThread->moveToThread(&FThread);
    FThread.start();
}

TSimBench::~TSimBench() {
    // Instruments are destroyed on the thread that owns their notifiers and timers.
    FSimThread->Run([this] {
        std::lock_guard lock(FInstrumentsMutex);
        FInstruments.clear();
    });
    FThread.quit();
    FThread.wait();
}

TSimStimulator& TSimBench::AddStimulator(const QString& port, const TStimulatorModel& model) {
    return Add<TSimStimulator>(port, model);
}

TSimILT5000& TSimBench::AddRadiometer(const QString& port, const TRadiometerModel& model) {
    return Add<TSimILT5000>(port, model);
}

TSimIL1700& TSimBench::AddIL1700(const QString& port, const TIL1700Model& model) {
    return Add<TSimIL1700>(port, model);
}

TSimLumo& TSimBench::AddLumo(const QString& port, const TLumoModel& model) {
    return Add<TSimLumo>(port, model);
}

void TSimBench::UnplugAll() {
    for (TSimInstrument* instrument : Instruments())
        instrument->Unplug();
}

std::vector<TSimInstrument*> TSimBench::Instruments() {
    std::lock_guard lock(FInstrumentsMutex);
    std::vector<TSimInstrument*> result;
    for (const auto& instrument : FInstruments)
        result.push_back(instrument.get());
    return result;
}

} // namespace lumocal::sim
