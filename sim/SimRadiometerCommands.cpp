// The simulated ILT5000's identity, settings and calibration table. Run under the state lock.
#include <algorithm>
#include <cmath>
#include <optional>

#include <QLocale>

#include "SimRadiometer.h"
#include "SimRadiometerAnswers.h"

namespace lumocal::sim {

using namespace radiometer;

namespace {

// SetFriendlyName refuses names longer than this many bytes.
constexpr qsizetype kMaxFriendlyNameLength = 32;
constexpr int kMaxSampleTimeMs = 15000;
// SampleTime accepts 0 or 10..15000: 5 is refused, while 10 and 15000 pass.
constexpr int kMinSampleTimeMs = 10; // below it only 0 (automatic)

// Decimal only; empty text, non-digits or a value beyond int make toInt fail and give nullopt.
std::optional<int> ParseInt(const QByteArray& text) {
    bool ok = false;
    const int value = text.toInt(&ok, 10);
    return ok ? std::optional<int>(value) : std::nullopt;
}

// Both bounds are inclusive; a parse failure and a value out of range both give nullopt.
std::optional<int> IntegerIn(const QByteArray& text, int low, int high) {
    const std::optional<int> value = ParseInt(text);
    return value && *value >= low && *value <= high ? value : std::nullopt;
}

// Only bytes 0x20..0x7E pass. Empty text also passes, so callers that need a value check emptiness
// themselves.
bool IsPrintable(const QByteArray& text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c < 0x7F; });
}

// Rejects only the gap 1..9 after the 0..15000 check, so 0 survives as automatic.
std::optional<int> SampleTime(const QByteArray& text) {
    const std::optional<int> ms = IntegerIn(text, 0, kMaxSampleTimeMs);
    if (ms && *ms > 0 && *ms < kMinSampleTimeMs)
        return std::nullopt;
    return ms;
}

// 0 is automatic, 1..kResistorCount a fixed resistor.
std::optional<int> Resistor(const QByteArray& text) {
    return IntegerIn(text, 0, TRadiometerModel::kResistorCount);
}

// Same field order as SetCalibrationFactor takes: description, multiplier in the shortest exponent
// form that reads back to the same double, and saturation.
QByteArray Describe(const TCalibrationEntry& entry) {
    return entry.Description + ' ' +
           QByteArray::number(entry.Multiplier, 'E', QLocale::FloatingPointShortest) + ' ' +
           QByteArray::number(entry.Saturation);
}

} // namespace

// The answer is the unknown-command code whatever the argument.
QByteArray TSimILT5000::Probe(const QByteArray&) {
    return Integer(kUnknownCommand);
}

// Answers success and changes no state.
QByteArray TSimILT5000::Accept(const QByteArray&) {
    return kOk;
}

QByteArray TSimILT5000::EchoOn(const QByteArray&) {
    // Only the volatile state changes; FModel.Stored is untouched.
    FVolatile.Echo = true;
    return kOk;
}

QByteArray TSimILT5000::EchoOff(const QByteArray&) {
    FVolatile.Echo = false;
    return kOk;
}

QByteArray TSimILT5000::AutoAveraging(const QByteArray&) {
    // Once set, MeasuringMs averages over kAutoAveragingMs; no command in this file clears it.
    FVolatile.AutoAveraging = true;
    return kOk;
}

QByteArray TSimILT5000::GetModelName(const QByteArray&) {
    return FModel.ModelName;
}

QByteArray TSimILT5000::GetFirmware(const QByteArray&) {
    return FModel.Firmware;
}

QByteArray TSimILT5000::GetSerialNumber(const QByteArray&) {
    return FModel.SerialNumber;
}

QByteArray TSimILT5000::GetFriendlyName(const QByteArray&) {
    return FModel.FriendlyName;
}

QByteArray TSimILT5000::SetFriendlyName(const QByteArray& arguments) {
    if (arguments.isEmpty() || arguments.size() > kMaxFriendlyNameLength || !IsPrintable(arguments))
        return Refuse(kBadArgument, "friendly name empty, too long or not printable", arguments);
    // The whole argument becomes the name, inner spaces included.
    FModel.FriendlyName = arguments;
    return kOk;
}

QByteArray TSimILT5000::GetApiVersion(const QByteArray&) {
    return Integer(FModel.ApiVersion);
}

QByteArray TSimILT5000::GetInfo(const QByteArray&) {
    // Shows the active settings, which "...temp" commands may have made differ from the stored
    // ones.
    const TRadiometerSettings& active = FVolatile.Active;
    return "Model: " + FModel.ModelName + "\r\nFirmware: " + FModel.Firmware +
           "\r\nSerial: " + FModel.SerialNumber + "\r\nName: " + FModel.FriendlyName +
           "\r\nAPI: " + Integer(FModel.ApiVersion) +
           "\r\nCalibration: " + Integer(active.Calibration) +
           "\r\nSample time: " + Integer(active.SampleTimeMs) + " ms";
}

QByteArray TSimILT5000::GetSampleTime(const QByteArray&) {
    return Integer(FVolatile.Active.SampleTimeMs);
}

QByteArray TSimILT5000::SetSampleTime(const QByteArray& arguments) {
    const std::optional<int> ms = SampleTime(arguments);
    if (!ms)
        return Refuse(kBadArgument, "sample time not 0 or 10..15000", arguments);
    // Sets the stored and the active value at once, so the change takes effect now and is kept.
    FModel.Stored.SampleTimeMs = FVolatile.Active.SampleTimeMs = *ms;
    return kOk;
}

QByteArray TSimILT5000::SetSampleTimeTemp(const QByteArray& arguments) {
    const std::optional<int> ms = SampleTime(arguments);
    if (!ms)
        return Refuse(kBadArgument, "sample time not 0 or 10..15000", arguments);
    // Changes only the active value; the stored one stays as it was.
    FVolatile.Active.SampleTimeMs = *ms;
    return kOk;
}

// Without an argument a query, with one the stored choice.
QByteArray TSimILT5000::FeedbackResistor(const QByteArray& arguments) {
    if (arguments.isEmpty())
        return Integer(FVolatile.Active.FeedbackResistor);
    // Accepts 0 for automatic as well as 1..4.
    const std::optional<int> number = Resistor(arguments);
    if (!number)
        return Refuse(kBadArgument, "feedback resistor not 0..4", arguments);
    FModel.Stored.FeedbackResistor = FVolatile.Active.FeedbackResistor = *number;
    return kOk;
}

QByteArray TSimILT5000::FeedbackResistorTemp(const QByteArray& arguments) {
    const std::optional<int> number = Resistor(arguments);
    if (!number)
        return Refuse(kBadArgument, "feedback resistor not 0..4", arguments);
    FVolatile.Active.FeedbackResistor = *number;
    return kOk;
}

// Without an argument the selected entry's number, with one the entry itself.
QByteArray TSimILT5000::CalibrationFactor(const QByteArray& arguments) {
    if (arguments.isEmpty())
        return Integer(FVolatile.Active.Calibration);
    // A malformed number gets kBadArgument; a well-formed one outside 1..20 gets kEntryOutOfRange.
    const std::optional<int> number = ParseInt(arguments);
    if (!number)
        return Refuse(kBadArgument, "calibration number not a number", arguments);
    if (*number < 1 || *number > TRadiometerModel::kCalibrationCount)
        return Refuse(kEntryOutOfRange, "calibration number outside 1..20", arguments);
    // Entry n sits at index n - 1; the range check above keeps the index within 0..19.
    const std::optional<TCalibrationEntry>& entry = FModel.Calibrations[size_t(*number - 1)];
    return entry ? Describe(*entry) : Refuse(kUnusedEntry, "calibration entry unused", arguments);
}

// "setcalfactor N DESC MULTIPLIER SATURATION"
QByteArray TSimILT5000::SetCalibrationFactor(const QByteArray& arguments) {
    // simplified trims and collapses whitespace runs, so "3  Lum 5E7 1000" gives four fields. A
    // description with a space gives five fields and is refused.
    const QList<QByteArray> fields = arguments.simplified().split(' ');
    if (fields.size() != 4 || !IsPrintable(fields[1]))
        return Refuse(kBadArgument, "not N DESC MULTIPLIER SATURATION", arguments);
    const std::optional<int> number = ParseInt(fields[0]);
    bool multiplierOk = false;
    const double multiplier = fields[2].toDouble(&multiplierOk);
    const std::optional<int> saturation = ParseInt(fields[3]);
    // The multiplier only has to be finite, so zero or negative values are stored; the saturation
    // must be at least 0.
    if (!number || !multiplierOk || !std::isfinite(multiplier) || !saturation || *saturation < 0)
        return Refuse(kBadArgument, "malformed number", arguments);
    // Checked after the format, so "25 Lum x 10" gets kBadArgument rather than kEntryOutOfRange.
    if (*number < 1 || *number > TRadiometerModel::kCalibrationCount)
        return Refuse(kEntryOutOfRange, "calibration number outside 1..20", arguments);
    // Overwrites any entry already there and makes an unused entry used.
    FModel.Calibrations[size_t(*number - 1)] =
        TCalibrationEntry{fields[1], multiplier, *saturation};
    return kOk;
}

QByteArray TSimILT5000::UseCalibrationTemp(const QByteArray& arguments) {
    const std::optional<int> number = ParseInt(arguments);
    if (!number)
        return Refuse(kBadArgument, "calibration number not a number", arguments);
    // Unlike CalibrationFactor, 0 is accepted here and deselects the calibration.
    if (*number < 0 || *number > TRadiometerModel::kCalibrationCount)
        return Refuse(kEntryOutOfRange, "calibration number outside 0..20", arguments);
    // 0 skips the table check; 1..20 need a used entry.
    if (*number > 0 && !FModel.Calibrations[size_t(*number - 1)])
        return Refuse(kUnusedEntry, "calibration entry unused", arguments);
    // Only the active selection changes; the stored one is kept.
    FVolatile.Active.Calibration = *number;
    return kOk;
}

} // namespace lumocal::sim
