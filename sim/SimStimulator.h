#pragma once
#include <map>
#include <mutex>

#include "SimInstrument.h"
#include "SimLight.h"
#include "SimLineAssembler.h"
#include "SimStimulatorModel.h"

namespace lumocal::sim {

// The K720-family stimulator: command lines "JX" + command + CR, answered by data
// lines and "OK", or by an error line. Its commands live in one table.
class TSimStimulator : public TSimInstrument {
    Q_OBJECT
public:
    TSimStimulator(TSimPortFolder& folder, const QString& port, const TStimulatorModel& model,
                   TSimLight& light);

    TStimulatorModel Model() const;
    // Takes effect with the next command; the USB identity stays until replugged.
    void SetModel(const TStimulatorModel& model);

protected:
    void OnReceived(const QByteArray& bytes) override;
    void ResetInput() override { FInput.Clear(); }

private:
    struct TAnswer {
        QList<QByteArray> Lines;
        bool Ok = true;
    };
    using THandler = TAnswer (TSimStimulator::*)();

    static const std::map<QByteArray, THandler>& CommandTable();
    static QByteArray Encode(const TAnswer& answer);

    TAnswer Execute(const TSimLineAssembler::TLine& line);
    TAnswer Firmware();
    TAnswer Reset();
    TAnswer Acknowledge();
    TAnswer Capabilities();
    TAnswer LastAdjustDate();

    TSimLight& FLight;
    TSimLineAssembler FInput;
    mutable std::mutex FModelMutex;
    TStimulatorModel FModel;
};

} // namespace lumocal::sim
