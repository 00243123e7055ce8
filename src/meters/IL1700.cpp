/*
 * Implements the IL1700 meter. Readings come from the listening USB link, while mode, integration,
 * hold and zero are button presses sent through the calibration box binding. The constructor loads
 * the colour factors from the IL1700 settings section. The destructor writes them as a hex block
 * to an ini file beside the settings file, then closes the link. Every reading passes through
 * NoReading, which turns a break or a quiet link into not-a-number before averaging, correction or
 * delivery to the handler.
 */
#include "IL1700.h"

#include <cmath>

#include <QDir>
#include <QFileInfo>
#include <QSettings>

#include "Log.h"

namespace lumocal {

namespace {

// The shortest general form with up to 15 significant digits and an exponent
// without padding: 1.25E-7, 1234.5, 1E20.
QString FormatGeneral15(double value)
{
    // NaN is caught here. Infinity has no 'E' and leaves through the early return below.
    if (std::isnan(value))
        return QStringLiteral("NAN");
    QString text = QString::number(value, 'g', 15).toUpper();
    const qsizetype e = text.indexOf(QLatin1Char('E'));
    if (e < 0)
        return text;
    // Example: "1.25E-07" gives sign '-' and digits "07", stripped to "7", so "1.25E-7". With
    // "1E+20" the plus is dropped, giving "1E20".
    const bool negative = text.at(e + 1) == QLatin1Char('-');
    QString digits = text.mid(e + 2);
    // At least one digit stays, so an exponent of "00" becomes "0".
    while (digits.size() > 1 && digits.startsWith(QLatin1Char('0')))
        digits.remove(0, 1);
    return text.left(e + 1) + (negative ? QStringLiteral("-") : QString()) + digits;
}

QString FactorCopyPath()
{
    QString settingsFile;
    {
        // The settings lock is held only while the path is copied and is released before any file
        // work.
        const auto lock = GlobalSettings().Lock();
        settingsFile = GlobalSettings().xmlFile;
    }
    return QFileInfo(settingsFile).dir().filePath(QLatin1String(TIL1700::kFactorCopyName));
}

} // namespace

double AverageOfReadings(int count, const std::function<double()>& reading,
                         const std::function<void()>& pause)
{
    double sum = 0;
    // A reading that is NaN makes the sum, and so the mean, NaN. Readings 1, 2 and 3 give 2.
    for (int i = 0; i < count; ++i) {
        sum += reading();
        pause();
    }
    // A count of zero or less gives NaN instead of dividing by zero.
    return count > 0 ? sum / count : std::nan("");
}

QString FactorBlockText(const TLumoFactorData& block)
{
    // Each byte becomes two hex digits separated by blanks, then upper-cased, e.g. "0A 1F".
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(block.data()),
                                          static_cast<qsizetype>(block.size()))
                                   .toHex(' ')
                                   .toUpper());
}

TIL1700::TIL1700(int AValue, const QString& boxLibrary)
    : TLightmeter(AValue), FMyIL1700USBConnection(std::make_unique<TIL1700USBCPort>()),
      FMyAbgleichBoxConnection(std::make_unique<TAbgleichBoxDLL>(boxLibrary))
{
    TJXxSection settings = IL1700Settings();
    for (int c = 0; c < kColorCount; ++c) {
        const auto color = static_cast<TColorList>(c);
        // A colour with no stored factor falls back to 1.0.
        setColorFactor(color, settings.RWFloat(ColorLetter(color), 1.0));
    }
}

TIL1700::~TIL1700()
{
    // The copy is written before the link closes.
    WriteFactorCopy();
    FMyIL1700USBConnection->CloseConnection();
}

void TIL1700::WriteFactorCopy()
{
    // The block is zeroed before FactorsToBlock fills it.
    TLumoFactorData block{};
    FactorsToBlock(block);
    const QString path = FactorCopyPath();
    QSettings ini(path, QSettings::IniFormat);
    ini.setValue(QStringLiteral("ColorFactor/S"), FactorBlockText(block));
    ini.sync();
    // A failed write is only logged; destruction goes on.
    if (ini.status() != QSettings::NoError)
        LogError(QStringLiteral("IL1700 colour factors not written to %1").arg(path));
}

ILValue TIL1700::GetOnNewValue()
{
    std::lock_guard lock(FOnNewValueMutex);
    return FOnNewValue;
}

void TIL1700::SetOnNewValue(ILValue value)
{
    std::lock_guard lock(FOnNewValueMutex);
    FOnNewValue = std::move(value);
}

bool TIL1700::GetConnected()
{
    return FMyIL1700USBConnection->Connected();
}

void TIL1700::MeasureDC()
{
    // The box's result is ignored, so the recorded type changes even without a box.
    FMyAbgleichBoxConnection->setDc();
    FMeasureType = ddLightLevel;
}

void TIL1700::MeasureIntegrate()
{
    FMyAbgleichBoxConnection->setInt();
    FMeasureType = ddIntegrate;
}

QString TIL1700::GetAveragedStringValue()
{
    // Four significant digits: 1234.56 gives "1235".
    return QString::asprintf("%.4g", GetAveragedValue());
}

// A break ends the pauses at once and makes the readings, and so the mean, not a number.
double TIL1700::GetAveragedValue()
{
    // A negative interval is clamped to 0, so the cast to unsigned cannot wrap into a huge pause.
    const unsigned interval = static_cast<unsigned>(std::max(GetInterval(), 0));
    return AverageOfReadings(
        kAveragedReadings, [this] { return GetMeasuredValue(); },
        [this, interval] { FMyIL1700USBConnection->Pause(interval); });
}

// Multiplied: the engine's factor is reference / raw reading, so this is the
// reading the reference would give.
double TIL1700::Corrected(TColorList color)
{
    const double reading = GetMeasuredValue();
    // NaN passes through unchanged. Reading 2.0 with factor 1.5 gives 3.0.
    return std::isnan(reading) ? reading : reading * getColorFactor(color);
}

QString TIL1700::GetCorrectedStringValue(TColorList color)
{
    return FormatGeneral15(Corrected(color));
}

double TIL1700::GetCorrectedValue(TColorList color)
{
    return Corrected(color);
}

// Under a break, and while the instrument has stopped streaming, the latest line is
// no reading.
bool TIL1700::NoReading()
{
    return GetBreak() || FMyIL1700USBConnection->Quiet();
}

QString TIL1700::GetMeasuredStringValue()
{
    return NoReading() ? QStringLiteral("NaN") : FMyIL1700USBConnection->ResultData();
}

double TIL1700::GetMeasuredValue()
{
    return NoReading() ? std::nan("") : FMyIL1700USBConnection->MeasureValue();
}

QString TIL1700::GetComPort()
{
    return FMyIL1700USBConnection->Port();
}

void TIL1700::Init()
{
    // "?" means no port could be opened, so the link is not initialised.
    if (FMyIL1700USBConnection->GetConnectedComPort() != QLatin1String("?"))
        FMyIL1700USBConnection->Init();
}

void TIL1700::Refresh()
{
    FMyIL1700USBConnection->CloseConnection();
    // Reopens the configured port; the returned name is not used.
    FMyIL1700USBConnection->GetConnectedComPort();
}

void TIL1700::SendValue()
{
    // The handler is copied under the lock and called outside it, so the handler may itself call
    // SetOnNewValue.
    const ILValue handler = GetOnNewValue();
    if (handler)
        handler(GetMeasuredValue(), static_cast<int>(FMeasureType.load()));
}

// The pause keeps receiving on the UI thread (a plain sleep would leave the offset at
// the reading before). Under a break it ends at once and the reading is no number, so
// no offset is taken.
void TIL1700::SetZero()
{
    // The offset is reset first, so a zero that gives no usable reading leaves it at 0.
    FOffset = 0;
    FMyAbgleichBoxConnection->setZero();
    FMyIL1700USBConnection->Pause(kZeroSettleMs);
    const double reading = GetMeasuredValue();
    // A NaN reading fails this test. For example, 0.05 keeps the offset at 0, while 0.3 becomes
    // the offset.
    if (reading > kOffsetThreshold)
        FOffset = reading;
}

void TIL1700::SetBreak(bool on)
{
    TLightmeter::SetBreak(on);
    // The base class is told first, then the link, so pending link waits end.
    FMyIL1700USBConnection->SetBreak(on);
}

void TIL1700::SetHold()
{
    TLightmeter::SetHold();
    FMyAbgleichBoxConnection->setHold();
}

void TIL1700::SetDataDisplay(int AValue)
{
    // An out-of-range type is rejected with a warning and the recorded type is kept.
    if (AValue < ddDefault || AValue > ddIntegrate) {
        LogWarningFmt("IL1700 has no measurement type %d", AValue);
        return;
    }
    FMeasureType = static_cast<TDataDisplay>(AValue);
    // Every type below ddIntegrate presses DC; ddIntegrate presses integrate.
    if (AValue < ddIntegrate)
        SetDC();
    else
        SetIntegrate();
}

void TIL1700::GetDataDisplayList(QStringList& list)
{
    list = DataDisplayNames();
}

bool TIL1700::GetIsIntegrate()
{
    // Both the recorded type and the box's reported state must say integrate.
    return FMeasureType == ddIntegrate && FMyAbgleichBoxConnection->getIntState();
}

void TIL1700::SetIsIntegrate(bool AValue)
{
    if (AValue)
        SetIntegrate();
    else
        SetDC();
}

} // namespace lumocal
