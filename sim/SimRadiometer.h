#pragma once
#include <map>
#include <mutex>
#include <optional>
#include <random>

#include "SimInstrument.h"
#include "SimLight.h"
#include "SimLineAssembler.h"
#include "SimRadiometerModel.h"
#include "SimRadiometerResponse.h"

namespace lumocal::sim {

// The ILT5000 radiometer: ASCII command lines ended by CR (a space before the arguments),
// each answered by one line ended by CR LF: a status ("0" or an error code), a number, a
// text, or for "getinfo" several lines in one write. Readings follow the bench light.
class TSimILT5000 : public TSimInstrument {
    Q_OBJECT
public:
    TSimILT5000(TSimPortFolder& folder, const QString& port, const TRadiometerModel& model,
                TSimLight& light);

    // The non-volatile state: identity, calibration table and stored settings.
    TRadiometerModel Model() const;
    // The settings in use, temporary ones included.
    TRadiometerSettings Settings() const;

    // From now on `answer` (line ends included) is written instead of the instrument's own
    // answer to exactly `command` (as sent, without the CR), until ClearReplies().
    void SetReply(const QByteArray& command, const QByteArray& answer);
    void ClearReplies();

protected:
    void OnReceived(const QByteArray& bytes) override;
    // An unplugged USB instrument loses power.
    void ResetInput() override;

private:
    using THandler = QByteArray (TSimILT5000::*)(const QByteArray& arguments);
    struct TCommand {
        THandler Handler;
        bool TakesArguments = false;
    };
    // A running integration or peak measurement, brought up to date at every command.
    struct TTracker {
        TSimClock::time_point Since;
        double Value = 0.0;
    };
    // Lost when the power goes.
    struct TVolatile {
        TRadiometerSettings Active;
        bool Echo = false;
        bool AutoAveraging = false;
        double Ambient = 0.0;
        std::optional<double> Reference; // current at "set100perc"
        std::optional<TTracker> Integration;
        std::optional<TTracker> Peak;
    };

    // An answer line and how long the radiometer measured for it.
    struct TAnswer {
        QByteArray Text;
        int TimeMs = 0;
    };

    static const std::map<QByteArray, TCommand>& CommandTable();

    TAnswer Answer(const TSimLineAssembler::TLine& line);
    std::optional<QByteArray> ScriptedReply(const QByteArray& command) const;
    TAnswer Dispatch(const QByteArray& line);
    bool IsEchoOn() const;
    // An error code as the answer, with a log line naming the reason.
    QByteArray Refuse(int code, const char* reason, const QByteArray& arguments = {}) const;

    // Readings, in amperes unless named otherwise (SimRadiometerReadings.cpp).
    double Noisy(double value, double relativeNoise);
    // Sample time x averages, as the settings in use make it.
    int MeasuringMs() const;
    // The mean current over one measuring window from now, with the noise left after it;
    // the window becomes the answer's time.
    double Measure();
    // A measurement less the ambient level.
    double Reading();
    void AdvanceTrackers(const TSimLight::THistory& light, TSimClock::time_point now);
    int ResistorInUse(double current) const;
    QByteArray GetCurrent(const QByteArray& arguments);
    QByteArray GetIrradiance(const QByteArray& arguments);
    QByteArray GetTransmission(const QByteArray& arguments);
    QByteArray SetReference(const QByteArray& arguments);
    QByteArray GetVoltage(const QByteArray& arguments);
    QByteArray GetResistorNumber(const QByteArray& arguments);
    QByteArray SetAmbient(const QByteArray& arguments);
    QByteArray ClearAmbient(const QByteArray& arguments);
    QByteArray GetAmbient(const QByteArray& arguments);
    QByteArray StartIntegrate(const QByteArray& arguments);
    QByteArray StopIntegrate(const QByteArray& arguments);
    QByteArray GetIntegrate(const QByteArray& arguments);
    QByteArray StartPeak(const QByteArray& arguments);
    QByteArray StopPeak(const QByteArray& arguments);
    QByteArray GetPeak(const QByteArray& arguments);

    // Identity, settings and the calibration table (SimRadiometerCommands.cpp).
    QByteArray Probe(const QByteArray& arguments);
    QByteArray Accept(const QByteArray& arguments);
    QByteArray EchoOn(const QByteArray& arguments);
    QByteArray EchoOff(const QByteArray& arguments);
    QByteArray AutoAveraging(const QByteArray& arguments);
    QByteArray GetModelName(const QByteArray& arguments);
    QByteArray GetFirmware(const QByteArray& arguments);
    QByteArray GetSerialNumber(const QByteArray& arguments);
    QByteArray GetFriendlyName(const QByteArray& arguments);
    QByteArray SetFriendlyName(const QByteArray& arguments);
    QByteArray GetApiVersion(const QByteArray& arguments);
    QByteArray GetInfo(const QByteArray& arguments);
    QByteArray GetSampleTime(const QByteArray& arguments);
    QByteArray SetSampleTime(const QByteArray& arguments);
    QByteArray SetSampleTimeTemp(const QByteArray& arguments);
    QByteArray FeedbackResistor(const QByteArray& arguments);
    QByteArray FeedbackResistorTemp(const QByteArray& arguments);
    QByteArray CalibrationFactor(const QByteArray& arguments);
    QByteArray SetCalibrationFactor(const QByteArray& arguments);
    QByteArray UseCalibrationTemp(const QByteArray& arguments);

    TSimLight& FLight;
    TSimLineAssembler FInput;

    mutable std::mutex FRepliesMutex;
    std::map<QByteArray, QByteArray> FReplies;

    mutable std::mutex FStateMutex; // everything below
    TRadiometerModel FModel;
    const TRadiometerResponse FResponse;
    TVolatile FVolatile;
    int FMeasuredMs = 0; // the current command's measuring time
    std::mt19937 FNoise;
    std::normal_distribution<double> FGauss;
};

} // namespace lumocal::sim
