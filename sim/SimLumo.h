#pragma once
#include <mutex>
#include <random>

#include "SimFtdiBus.h"
#include "SimInstrument.h"
#include "SimLight.h"
#include "SimLineAssembler.h"
#include "SimLumoModel.h"
#include "SimRadiometerResponse.h"

namespace lumocal::sim {

// The luminance meter: queries ended by LF at 9600 baud 7E2, each answered by one line
// ended by LF ("RAN:AUTO ON|OFF" by none). Its readings follow the bench light through
// its own sensitivity per colour; its FTDI bridge sits on the simulated bus, whose
// description the bus shows as it was at the last plugging in.
class TSimLumo : public TSimInstrument {
    Q_OBJECT
public:
    TSimLumo(TSimPortFolder& folder, const QString& port, const TLumoModel& model, TSimLight& light);

    TLumoModel Model() const { return FModel; }
    // "*pho?" answered by "OVL" whatever the light.
    void SetOverload(bool on);
    bool AutoRange() const;
    // The bridge as the bus file holds it now.
    TSimFtdiDevice Bridge() const;
    void SetBridgeFaults(bool failRead, bool failProgram);
    // The bridge memory's description, as another tool would have programmed it.
    void SetBridgeDescription(const std::string& description);

protected:
    void OnReceived(const QByteArray& bytes) override;
    void ResetInput() override;
    void OnPlugChange(bool plugged) override;

private:
    QByteArray Answer(const QByteArray& command);
    QByteArray Reading();
    void UpdateBridge(const std::function<void(TSimFtdiDevice&)>& change) const;

    const TLumoModel FModel;
    TSimLight& FLight;
    TSimLineAssembler FInput;
    const TRadiometerResponse FResponse;
    mutable TSimFtdiBusFile FBus;

    mutable std::mutex FStateMutex; // everything below
    bool FOverload = false;
    bool FAutoRange = false;
    std::mt19937 FNoise;
    std::normal_distribution<double> FGauss;
};

} // namespace lumocal::sim
