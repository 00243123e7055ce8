#pragma once
#include <map>
#include <mutex>

#include "SimInstrument.h"
#include "SimLight.h"
#include "SimLineAssembler.h"
#include "SimStimulatorMemory.h"
#include "SimStimulatorModel.h"

namespace lumocal::sim {

// The K720-family stimulator: command lines "JX" + command + CR, answered by data
// lines and "OK", or by an error line. Its commands live in one table, keyed by the
// command's name (up to and including "=" when it takes arguments).
class TSimStimulator : public TSimInstrument {
    Q_OBJECT
public:
    TSimStimulator(TSimPortFolder& folder, const QString& port, const TStimulatorModel& model,
                   TSimLight& light);

    TStimulatorModel Model() const;
    // Takes effect with the next command; the USB identity stays until replugged.
    void SetModel(const TStimulatorModel& model);
    quint16 MemoryWord(int position) const;
    void SetMemoryWord(int position, quint16 value);

protected:
    void OnReceived(const QByteArray& bytes) override;
    void ResetInput() override { FInput.Clear(); }

private:
    struct TAnswer {
        QList<QByteArray> Lines;
        bool Ok = true;
    };
    using THandler = TAnswer (TSimStimulator::*)(const QByteArray& arguments);

    static const std::map<QByteArray, THandler>& CommandTable();
    static QByteArray Encode(const TAnswer& answer);
    static TAnswer Refused() { return {{}, false}; }

    TAnswer Execute(const TSimLineAssembler::TLine& line);
    TAnswer Dispatch(const QByteArray& command);
    bool HasColour(int colourIndex) const;
    int ProgramCount() const;

    // Identification and set-up.
    TAnswer Firmware(const QByteArray& arguments);
    TAnswer Reset(const QByteArray& arguments);
    TAnswer ResetMode(const QByteArray& arguments);
    TAnswer Capabilities(const QByteArray& arguments);
    TAnswer WriteCapabilities(const QByteArray& arguments);
    TAnswer LastAdjustDate(const QByteArray& arguments);
    // Light.
    TAnswer FullColour(const QByteArray& arguments);
    TAnswer Background(const QByteArray& arguments);
    TAnswer Flash(const QByteArray& arguments);
    // Memory.
    TAnswer MemoryWordCommand(const QByteArray& arguments);
    TAnswer ReadWord(const QByteArray& position);
    TAnswer WriteWord(const QByteArray& positionAndValue);
    TAnswer Groups(const QByteArray& arguments);

    TSimLight& FLight;
    TSimLineAssembler FInput;
    mutable std::mutex FStateMutex; // the model and the memory
    TStimulatorModel FModel;
    TStimulatorMemory FMemory = TStimulatorMemory::Factory();
};

} // namespace lumocal::sim
