/*
 * Simulates the IL1700 radiometer, which streams readings and takes no commands. A precise timer
 * calls SendReading once per PeriodMs. SendReading works out a value from the shared bench light
 * according to the front-panel mode and hands it, formatted as a line, to the base class's
 * fault-shaping Stream. PressButton changes the mode and, for integrate, restarts the sum. Mode,
 * streaming flag, last value, integral and noise generator all sit behind FStateMutex, so the
 * timer and callers on other threads always see them together.
 */
#include "SimIL1700.h"

#include <cstdio>

#include "SimBoxChannel.h"
#include "SimLog.h"

namespace lumocal::sim {

namespace {

// 8N1 at 1200 baud: 8.3 ms a character.
const TSimLineRate kLine{TSimIL1700::kBaud, 10};
const TSimUsbIdentity kUsb{QStringLiteral("0403"), QStringLiteral("6001"),
                           QStringLiteral("IL1700SIM1")};

// Gives fractional seconds, e.g. 250 ms becomes 0.25.
double Seconds(TSimClock::duration d) {
    return std::chrono::duration<double>(d).count();
}

QByteArray ReadingLine(double value) {
    char text[32];
    // Four decimals in scientific notation, e.g. 1.6e-7 gives "1.6000E-07" followed by CR LF; 32
    // bytes leave ample room.
    std::snprintf(text, sizeof text, "%.4E\r\n", value);
    return text;
}

} // namespace

TIL1700Model TIL1700Model::Default() {
    TIL1700Model model;
    model.Sensitivity = {2.0e-8 * 0.8,  2.4e-8 * 1.1,  1.8e-8 * 0.9,
                         1.2e-8 * 1.25, 1.5e-8 * 0.95, 2.8e-8 * 1.05};
    return model;
}

TSimIL1700::TSimIL1700(TSimPortFolder& folder, const QString& port, const TIL1700Model& model,
                       TSimLight& light)
    : TSimInstrument(folder, port, kUsb, kLine), FModel(model), FLight(light),
      FResponse(model.Sensitivity, model.DarkCurrent, model.SettlingMs) {
    FPeriod.setTimerType(Qt::PreciseTimer);
    // Clamped to at least 1 ms, so a PeriodMs of zero or below never sets an interval of 0.
    FPeriod.setInterval(std::max(model.PeriodMs, 1));
    connect(&FPeriod, &QTimer::timeout, this, &TSimIL1700::SendReading);
    FPeriod.start();
    // The socket path is the port folder's directory joined with kBoxSocketName, and the channel
    // is given this instrument.
    FBox = std::make_unique<TSimBoxChannel>(folder.Dir() + QLatin1Char('/') + kBoxSocketName, *this);
}

TSimIL1700::~TSimIL1700() = default;

bool TSimIL1700::PressButton(int button) {
    if (button < 1 || button > 4)
        return false;
    // Buttons 1 to 4 map in enum order to Zero, DC, Integrate, Hold; e.g. button 3 gives
    // Integrate.
    const auto mode = static_cast<TIL1700Mode>(button - 1);
    std::lock_guard lock(FStateMutex);
    // Each press of integrate, including a repeat, zeroes the sum and restarts it from now.
    if (mode == TIL1700Mode::Integrate) {
        FIntegral = 0.0;
        FIntegratedTo = TSimClock::now();
    }
    FMode = mode;
    qCInfo(lcSim).noquote() << Port() << "button" << button;
    return true;
}

TIL1700Mode TSimIL1700::Mode() const {
    std::lock_guard lock(FStateMutex);
    return FMode;
}

void TSimIL1700::SetStreaming(bool on) {
    std::lock_guard lock(FStateMutex);
    FStreaming = on;
}

void TSimIL1700::SendReading() {
    QByteArray line;
    {
        std::lock_guard lock(FStateMutex);
        // With streaming off or unplugged nothing is computed: FIntegratedTo stays put, so the
        // next reading integrates over the whole gap.
        if (!FStreaming || !IsPlugged())
            return;
        FLastValue = Reading(TSimClock::now());
        line = ReadingLine(FLastValue);
    }
    // Written outside the state lock, so the writer never runs while the lock is held.
    Stream(line);
}

// Under the state lock.
double TSimIL1700::Reading(TSimClock::time_point now) {
    // Light history is taken once, so every mode reads one consistent pair of states.
    const TSimLight::THistory light = FLight.History();
    switch (FMode) {
    case TIL1700Mode::Zero:
        return Noisy(FModel.DarkCurrent);
    case TIL1700Mode::Hold:
        // SendReading stores each result in FLastValue, so hold repeats the value sent just before
        // the button.
        return FLastValue;
    case TIL1700Mode::Integrate:
        // Adds the noise-free response from the last reading up to now and moves the start
        // forward, so no interval is counted twice.
        FIntegral += FResponse.Integral(light, FIntegratedTo, now);
        FIntegratedTo = now;
        return FIntegral;
    case TIL1700Mode::DC:
        break;
    }
    const TSimClock::duration period = std::chrono::milliseconds(FModel.PeriodMs);
    // DC is the mean over the last period: its integral divided by its length, e.g. over 250 ms
    // the integral is divided by 0.25.
    return Noisy(FResponse.Integral(light, now - period, now) / Seconds(period));
}

double TSimIL1700::Noisy(double value) {
    // Multiplicative Gaussian noise: with NoiseRelative 0.001 the spread is 0.1 % of the value.
    // The generator has a fixed seed, so runs repeat.
    return value * (1.0 + FModel.NoiseRelative * FGauss(FNoise));
}

} // namespace lumocal::sim
