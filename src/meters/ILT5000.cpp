/*
 * Implements the ILT5000 meter on top of its USB link, which does the instrument exchanges. The
 * meter keeps the measurement type, the colour factors and a mutex-guarded new-value handler.
 * Readings come from getMeasure with the current type and become NaN under a break. The averaged
 * value switches auto-averaging on once, then tries up to kAveragingAttempts readings with pauses
 * until one is positive. Display type, feedback resistor and sample time are checked here before
 * they go to the link. The zero offset is the instrument's ambient level, and setting it is
 * refused with a warning.
 */
#include "ILT5000.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>

#include "LightValueFormat.h"
#include "Log.h"

namespace lumocal {

namespace {

constexpr int kAveragingAttempts = 3;
constexpr unsigned kAveragingPauseMs = 150;
constexpr int kRefreshIntervalMs = 500;

// A reading as the "%d" of a log line; the clamp keeps the conversion defined.
int AsLoggedInteger(double value)
{
    // Out-of-range values are pinned to INT_MIN or INT_MAX, e.g. -1e12 logs as INT_MIN. Callers
    // pass no NaN.
    return static_cast<int>(std::clamp(value, double(INT_MIN), double(INT_MAX)));
}

bool IsValidReading(double value)
{
    // Zero and negative values, error codes included, count as invalid.
    return !std::isnan(value) && value > 0;
}

} // namespace

TILT5000::TILT5000(int AValue)
    : TLightmeter(AValue), FMyILT5000USBConnection(std::make_unique<TILT5000USBCPort>()),
      FMeasureType(FMyILT5000USBConnection->GetDataDisplay())
{
    TJXxSection settings = ILT5000Settings();
    for (int c = 0; c < kColorCount; ++c) {
        const auto color = static_cast<TColorList>(c);
        setColorFactor(color, settings.RWFloat(ColorLetter(color), 1.0));
    }
}

// The link closes its port as it goes.
TILT5000::~TILT5000() = default;

ILValue TILT5000::GetOnNewValue()
{
    std::lock_guard lock(FOnNewValueMutex);
    return FOnNewValue;
}

void TILT5000::SetOnNewValue(ILValue value)
{
    std::lock_guard lock(FOnNewValueMutex);
    FOnNewValue = std::move(value);
}

bool TILT5000::GetConnected()
{
    return FMyILT5000USBConnection->Connected();
}

void TILT5000::MeasureIntegrate()
{
    FMeasureType = ddIntegrate;
    FMyILT5000USBConnection->setIsIntegrate(true);
}

void TILT5000::StopMeasureIntegrate()
{
    FMyILT5000USBConnection->setIsIntegrate(false);
    // Integration is switched off before hold is set.
    SetHold();
}

QString TILT5000::GetAveragedStringValue()
{
    return FormatLightValue(GetAveragedValue());
}

double TILT5000::GetAveragedValue()
{
    TILT5000USBCPort& link = *FMyILT5000USBConnection;
    // Switched on once; a refusal is tried again at the next call. A gone radiometer
    // spends its one exchange on the reading.
    if (!GetBreak() && !FAutoAveraging && !link.Gone() && link.setautoaveraging())
        FAutoAveraging = true;
    double reading = std::numeric_limits<double>::quiet_NaN();
    // The loop ends on a break, an interrupted pause, a positive reading or a gone link. Readings
    // 0 then 5.2 return 5.2; if all three are invalid, the last one is returned.
    for (int attempt = 0; attempt < kAveragingAttempts && !GetBreak(); ++attempt) {
        reading = link.getMeasure(FMeasureType);
        if (!link.Pause(kAveragingPauseMs) || IsValidReading(reading) || link.Gone())
            break;
    }
    // A break during the loop discards any reading taken.
    return GetBreak() ? std::numeric_limits<double>::quiet_NaN() : reading;
}

QString TILT5000::GetCorrectedStringValue(TColorList color)
{
    return FormatLightValue(GetCorrectedValue(color));
}

double TILT5000::GetCorrectedValue(TColorList color)
{
    // Without factors the raw reading is returned and the measurement type is left as it is.
    if (!GetUseFactor())
        return GetMeasuredValue();
    // Forces current mode, which stays the stored type for later readings.
    FMeasureType = ddCurrent;
    const double reading = GetMeasuredValue();
    if (std::isnan(reading)) {
        LogDebug(QStringLiteral("Error or NaN"));
        return reading;
    }
    // Error codes are checked before the negative test, so they are logged as codes.
    if (reading <= TILT5000USBCPort::kErrorCodeLimit) {
        LogDebugFmt("ErrorCode %d", AsLoggedInteger(reading));
        return std::numeric_limits<double>::quiet_NaN();
    }
    if (reading < 0) {
        LogDebugFmt("negative measure %d", AsLoggedInteger(reading));
        return std::numeric_limits<double>::quiet_NaN();
    }
    const double factor = getColorFactor(color);
    LogDebugFmt("%e / %e = %e", reading, factor, reading / factor);
    // The reading is divided by the factor: 4.0 / 2.0 gives 2.0. A zero factor leaves the reading
    // as it is.
    return factor != 0 ? reading / factor : reading;
}

QString TILT5000::GetMeasuredStringValue()
{
    return FormatLightValue(GetMeasuredValue());
}

double TILT5000::GetMeasuredValue()
{
    if (GetBreak())
        return std::numeric_limits<double>::quiet_NaN();
    return FMyILT5000USBConnection->getMeasure(FMeasureType);
}

QString TILT5000::GetComPort()
{
    return FMyILT5000USBConnection->GetConnectedComPort();
}

void TILT5000::SetComPort(const QString& AValue)
{
    // The same port, compared case-insensitively, is left open; any other port means close, then
    // open.
    if (AValue.compare(FMyILT5000USBConnection->Port(), Qt::CaseInsensitive) == 0)
        return;
    FMyILT5000USBConnection->CloseConnection();
    FMyILT5000USBConnection->OpenConnection(AValue);
}

double TILT5000::GetZeroOffset()
{
    // Read from the instrument each time, not stored.
    return FMyILT5000USBConnection->getambientlevel();
}

void TILT5000::SetBreak(bool on)
{
    TLightmeter::SetBreak(on);
    FMyILT5000USBConnection->SetBreak(on);
}

void TILT5000::SetZeroOffset(double /*AValue*/)
{
    // The value is ignored; SetZero only warns.
    SetZero();
}

void TILT5000::SetZero()
{
    LogWarning(QStringLiteral("NO AmbientLevel allowed!"));
}

void TILT5000::Init()
{
    if (FMyILT5000USBConnection->GetConnectedComPort() != QLatin1String("?"))
        FMyILT5000USBConnection->Init();
}

void TILT5000::Refresh()
{
    // Sets the meter's interval to kRefreshIntervalMs before the link is reopened.
    SetInterval(kRefreshIntervalMs);
    FMyILT5000USBConnection->CloseConnection();
    FMyILT5000USBConnection->OpenConnection(FMyILT5000USBConnection->GetConnectedComPort());
}

void TILT5000::SendValue()
{
    // Copied under the lock and called outside it, as in SetOnNewValue's users.
    const ILValue handler = GetOnNewValue();
    if (!handler)
        return;
    const double value = GetMeasuredValue();
    handler(value, static_cast<int>(FMeasureType.load()));
}

bool TILT5000::GetIsIntegrate()
{
    return FMyILT5000USBConnection->GetIsIntegrate();
}

void TILT5000::SetIsIntegrate(bool AValue)
{
    FMyILT5000USBConnection->setIsIntegrate(AValue);
}

void TILT5000::ClearAmbientZero()
{
    FMyILT5000USBConnection->clearambientlevel();
}

int TILT5000::GetDataDisplay()
{
    return FMyILT5000USBConnection->GetDataDisplay();
}

void TILT5000::SetDataDisplay(int AValue)
{
    // An out-of-range type is rejected with a warning, and neither the meter nor the link changes.
    if (AValue < ddDefault || AValue > ddIntegrate) {
        LogWarningFmt("ILT5000 has no measurement type %d", AValue);
        return;
    }
    const auto type = static_cast<TDataDisplay>(AValue);
    FMeasureType = type;
    FMyILT5000USBConnection->SetDataDisplay(type);
}

int TILT5000::GetUseFeedbackRes()
{
    return FMyILT5000USBConnection->getUsefeedback();
}

void TILT5000::SetUseFeedbackRes(int AValue)
{
    if (AValue < frAuto || AValue > frFour) {
        LogWarningFmt("ILT5000 has no feedback resistor %d", AValue);
        return;
    }
    // The resistor is sent only when it differs from the link's current one.
    if (AValue != GetUseFeedbackRes())
        FMyILT5000USBConnection->setUsefeedback(static_cast<TFeedbackResistor>(AValue), false);
}

void TILT5000::SetUseCalFactor(int AValue)
{
    FMyILT5000USBConnection->SetSelectedCalFactor(AValue);
}

TCalibrationNumber TILT5000::GetCalFactor()
{
    return FMyILT5000USBConnection->GetSelectedCalFactor();
}

void TILT5000::GetCalFactorList(QStringList& list)
{
    list.clear();
    // Entry 0 is "0", so a list index equals the calibration number. Each further entry is the
    // description and its formatted multiplier.
    list.append(QStringLiteral("0"));
    for (int n = 1; n <= kMaxCalibrationNumber; ++n) {
        const TCalFactor entry = FMyILT5000USBConnection->getCalibrationFactor(n);
        list.append(entry.desc + QLatin1Char(' ') + FormatLightValue(entry.curtoirrmulti));
    }
}

void TILT5000::GetDataDisplayList(QStringList& list)
{
    list = DataDisplayNames();
}

void TILT5000::GetUseFeedbackResList(QStringList& list)
{
    list = FeedbackResistorNames();
}

QStringList TILT5000::GetInfo()
{
    QStringList info;
    FMyILT5000USBConnection->getinfo(info);
    return info;
}

int TILT5000::getSampletime()
{
    return FMyILT5000USBConnection->getSampletime();
}

void TILT5000::setSampletime(int AValue)
{
    const int current = FMyILT5000USBConnection->getSampletime();
    // A negative current value never matches, so the value is sent anyway.
    if (current >= 0 && current == AValue)
        return;
    FMyILT5000USBConnection->setSampletime(AValue, false);
}

} // namespace lumocal
