/*
 * Implements the luminance meter on top of its serial link. Readings come from the link's
 * Startmeasure. Averaging retries a failed reading up to three times and subtracts the zero
 * offset, and a corrected value scales that by a colour factor. The meter's identity line is split
 * at commas and kept under FMutex, with the serial as its third item. Init opens the port the link
 * finds and turns auto-ranging on unless the meter reports it on; Refresh closes the port and runs
 * Init again.
 */
#include "LumoLightmeter.h"

#include <cmath>

#include "LightValueFormat.h"
#include "Log.h"

namespace lumocal {

namespace {

// The most readings GetAveragedValue takes before it keeps the last one.
constexpr int kAveragingAttempts = 3;
// Index of the serial in FLumoIDN, the third comma-separated item of the identity.
constexpr int kSerialItem = 2;

} // namespace

TLumoLightmeter::TLumoLightmeter(int AValue)
    : TLightmeter(AValue), FMyLumoUSBConnection(std::make_unique<TUSBLumoCPort>())
{
}

// The link closes its port as it goes.
TLumoLightmeter::~TLumoLightmeter() = default;

ILValue TLumoLightmeter::GetOnNewValue()
{
    std::lock_guard lock(FMutex);
    return FOnNewValue;
}

void TLumoLightmeter::SetOnNewValue(ILValue value)
{
    std::lock_guard lock(FMutex);
    FOnNewValue = std::move(value);
}

bool TLumoLightmeter::GetConnected()
{
    return FMyLumoUSBConnection->Connected();
}

QString TLumoLightmeter::GetMeasuredStringValue()
{
    return FormatLumoValue(GetMeasuredValue());
}

double TLumoLightmeter::GetMeasuredValue()
{
    TMeasureArray samples;
    const double value = FMyLumoUSBConnection->Startmeasure(FlumoTolerance.load(), samples);
    // A negative result is one of the link's failure codes (-1 or -2), and it sets the error flag;
    // the samples are stored under the lock so Val() returns a whole set.
    FhasError = value < 0;
    std::lock_guard lock(FMutex);
    FlumoVal = samples;
    return value;
}

QString TLumoLightmeter::GetAveragedStringValue()
{
    return FormatLumoValue(GetAveragedValue());
}

double TLumoLightmeter::GetAveragedValue()
{
    double value = std::nan("");
    for (int attempt = 0; attempt < kAveragingAttempts; ++attempt) {
        value = GetMeasuredValue();
        // Stops at the first positive reading, or when a break is set or the meter has gone
        // silent; e.g. readings -2 then 5.3 return 5.3 minus the offset.
        if ((!std::isnan(value) && value > 0) || GetBreak() || FMyLumoUSBConnection->Gone())
            break;
    }
    return value - FlumoOffset.load();
}

QString TLumoLightmeter::GetCorrectedStringValue(TColorList color)
{
    return FormatLumoValue(GetCorrectedValue(color));
}

double TLumoLightmeter::GetCorrectedValue(TColorList color)
{
    const double value = GetAveragedValue();
    // NaN passes through unscaled; any other value, a negative failure code included, is
    // multiplied by the colour factor.
    return std::isnan(value) ? value : value * getColorFactor(color);
}

QString TLumoLightmeter::GetComPort()
{
    return FMyLumoUSBConnection->GetConnectedComPort();
}

void TLumoLightmeter::SetComPort(const QString& AValue)
{
    // Only the argument is upper-cased before comparing; an equal name leaves the open connection
    // as it is.
    if (AValue.toUpper() == FMyLumoUSBConnection->Port())
        return;
    FMyLumoUSBConnection->CloseUSBCPort();
    FMyLumoUSBConnection->OpenLumoCPort(AValue);
}

void TLumoLightmeter::Init()
{
    const QString port = FMyLumoUSBConnection->GetConnectedComPort();
    // The search leaves the meter's port open; "?" and "" name no port.
    if (!FMyLumoUSBConnection->Connected() && port.startsWith(QLatin1String("COM")))
        FMyLumoUSBConnection->OpenLumoCPort(port);
    if (!FMyLumoUSBConnection->Connected())
        return;
    {
        std::lock_guard lock(FMutex);
        FLumoIDN = FMyLumoUSBConnection->LumoID().split(QLatin1Char(','));
    }
    // A failed query also leads to the set command, as does any answer without ON.
    if (!FMyLumoUSBConnection->RequestAutoRange())
        FMyLumoUSBConnection->SetAutoRange(true);
}

void TLumoLightmeter::Refresh()
{
    // Closing first makes Init search for the port instead of returning the one already open.
    FMyLumoUSBConnection->CloseUSBCPort();
    Init();
}

void TLumoLightmeter::SendValue()
{
    // The callback is copied under the lock and called outside it; GetMeasuredValue takes FMutex
    // itself, so calling it while holding the lock would deadlock.
    if (const ILValue notify = GetOnNewValue())
        notify(GetMeasuredValue(), 0);
}

void TLumoLightmeter::SetBreak(bool on)
{
    TLightmeter::SetBreak(on);
    FMyLumoUSBConnection->SetBreak(on);
}

// Under a break the pause ends at once and the dark reading fails, so no offset is taken.
void TLumoLightmeter::SetZero()
{
    // The offset is cleared first so the dark reading is raw; it is kept only above kZeroThreshold
    // (0.1), so e.g. a dark reading of 0.05 leaves the offset at 0.
    FlumoOffset = 0;
    FMyLumoUSBConnection->SmallPause(kZeroPauseMs);
    const double dark = GetMeasuredValue();
    if (dark > kZeroThreshold)
        FlumoOffset = dark;
}

QString TLumoLightmeter::GetIDN()
{
    return FMyLumoUSBConnection->LumoID();
}

QString TLumoLightmeter::GetSerial()
{
    std::lock_guard lock(FMutex);
    // Fewer than three items, as when no identity has been read, gives "NO SN".
    return FLumoIDN.size() > kSerialItem ? FLumoIDN[kSerialItem] : QStringLiteral("NO SN");
}

void TLumoLightmeter::SetSerial(const QString& serial)
{
    std::lock_guard lock(FMutex);
    // Without a serial item the call changes nothing.
    if (FLumoIDN.size() > kSerialItem)
        FLumoIDN[kSerialItem] = serial;
}

TMeasureArray TLumoLightmeter::Val() const
{
    std::lock_guard lock(FMutex);
    return FlumoVal;
}

void TLumoLightmeter::SetOnMessage(TOperatorMessage show)
{
    std::lock_guard lock(FMutex);
    FOnMessage = std::move(show);
}

void TLumoLightmeter::ShowOperator(const QString& text)
{
    std::unique_lock lock(FMutex);
    // The callback is copied and the lock dropped before calling it, so the callback may call back
    // into the meter.
    const TOperatorMessage show = FOnMessage;
    lock.unlock();
    if (show)
        show(text);
    else
        LogError(text);
}

} // namespace lumocal
