#pragma once
#include <array>
#include <memory>
#include <mutex>
#include <random>

#include <QTimer>

#include "SimInstrument.h"
#include "SimLight.h"
#include "SimRadiometerResponse.h"

namespace lumocal::sim {

class TSimBoxChannel;

// What the front panel shows and so what the IL1700 streams.
enum class TIL1700Mode { Zero, DC, Integrate, Hold };

// The simulated IL1700's make-up.
struct TIL1700Model {
    // Reading (A) per cd/m² of each colour, W G O K B R.
    std::array<double, 6> Sensitivity{};
    double DarkCurrent = 1e-11;
    int SettlingMs = 500;
    // One reading line every PeriodMs; each is the mean over the period before it.
    int PeriodMs = 250;
    double NoiseRelative = 0.001;
    // The box's own port, as its library reports it.
    QByteArray BoxPort = "COM17";

    // Sensitivities off the simulated ILT5000's by known ratios (W reads 20 % low), so
    // the factors a calibration finds are known: 1.25, 0.9091, 1.1111, 0.8, 1.0526, 0.9524.
    static TIL1700Model Default();
};

// The IL1700 radiometer: it takes no commands and streams one reading line after another
// ("1.6000E-07" CR LF) at 1200 baud. Its front-panel buttons (1 zero, 2 DC, 3 integrate,
// 4 hold) come from the calibration box, whose library reaches it through the control
// channel in the port folder. Zero streams the dark reading, DC the light, integrate the
// reading accumulated since the button (A·s), hold the last value again.
class TSimIL1700 : public TSimInstrument {
    Q_OBJECT
public:
    static constexpr int kBaud = 1200;
    // The control channel's socket, in the port folder.
    static constexpr const char* kBoxSocketName = "nevabox.sock";

    TSimIL1700(TSimPortFolder& folder, const QString& port, const TIL1700Model& model,
               TSimLight& light);
    ~TSimIL1700() override;

    // False for a number other than 1 to 4.
    bool PressButton(int button);
    TIL1700Mode Mode() const;
    bool Integrating() const { return Mode() == TIL1700Mode::Integrate; }
    QByteArray BoxPort() const { return FModel.BoxPort; }
    // Off: no readings, so a test can send lines of its own with Inject.
    void SetStreaming(bool on);

protected:
    void OnReceived(const QByteArray&) override {}

private:
    void SendReading();
    double Reading(TSimClock::time_point now);
    double Noisy(double value);

    const TIL1700Model FModel;
    TSimLight& FLight;
    const TRadiometerResponse FResponse;
    QTimer FPeriod;
    std::unique_ptr<TSimBoxChannel> FBox;

    mutable std::mutex FStateMutex; // everything below
    TIL1700Mode FMode = TIL1700Mode::DC;
    bool FStreaming = true;
    double FLastValue = 0.0;
    double FIntegral = 0.0;
    TSimClock::time_point FIntegratedTo{};
    std::mt19937 FNoise{1700};
    std::normal_distribution<double> FGauss;
};

} // namespace lumocal::sim
