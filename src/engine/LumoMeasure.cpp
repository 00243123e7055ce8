// The cross-calibration's steps: one background program read by both meters.
#include <cmath>
#include <limits>

#include "ColorFactor.h"
#include "K720Colors.h"
#include "K720CommUnit.h"
#include "Log.h"
#include "LumoAbgleich.h"
#include "Tick.h"

namespace lumocal {

namespace {

constexpr int kBackgroundProgram = 1;
constexpr unsigned kOkAnswer = 1;
constexpr int kRereadWaitMs = 200;
constexpr double kReferenceStable = 0.1;
constexpr double kMeterStable = 0.02;

// X against Y in percent.
double DeviationOf(double x, double y) { return x * 100.0 / y - 100.0; }

// A deviation that was never computed (not a number) is not within any limit.
bool WithinDeviation(double deviation, double limit) { return std::abs(deviation) <= limit; }

bool BothFailed(double first, double second) { return !IsGoodReading(first) && !IsGoodReading(second); }

QString ProgramCommand(TColorList color, int32_t progN)
{
    // The stimulator numbers its programs from 1.
    return TK720Comm::BuildCmd(QStringLiteral("L={color},{step}"), QStringLiteral("{color}"), ColorLetter(color),
                               QStringLiteral("{step}"), QString::number(progN + 1));
}

// Steps 1 and 2 of both kinds of step: the program and its tolerances.
void PrepareStep(TCallbackRec& dR, int32_t step, int32_t progN, double luminance)
{
    dR.step = step;
    dR.Offset1 = progN;
    dR.time2 = 0;
    dR.CandelaWant = luminance;
    dR.ToleranceMax = 0.1 * dR.CandelaWant;
    dR.DeviationMax = 10.0;
    dR.Candela1 = dR.Candela2 = dR.Candela3 = 0;
    dR.Tolerance1 = dR.Tolerance2 = dR.Tolerance3 = 0;
    dR.Deviation1 = dR.Deviation2 = 0;
}

} // namespace

std::optional<DuoDouble> TLumoCalibThread::ReadProgram(TCallbackRec& dR, TColorList color, int32_t step,
                                                        int32_t progN)
{
    PrepareStep(dR, step, progN, FktTestResultsOfRun().at(static_cast<size_t>(step)).luminance);
    TK720Comm& comm = *GetK720Comm();
    DuoDouble values;
    if (comm.VerNum() == 722) {
        dR.DAC1 = CheckStoredLuminance(comm, color, progN, dR.CandelaWant);
        if (dR.DAC1 == 0)
            return std::nullopt;
        if (!MeasureDuo(ProgramCommand(color, progN), color, values))
            return std::nullopt;
    } else if (comm.VerNum() == 721) {
        const auto word = static_cast<size_t>(ColorList2Byte(color) * TK721EEPROM::kValuesPerColor + progN);
        dR.DAC1 = word < comm.K721EEPROM().LEDB.size() ? comm.K721EEPROM().LEDB[word] : 0;
        if (!MeasureDuo(ProgramCommand(color, progN), color, values))
            return std::nullopt;
    }
    if (values.empty()) {
        LogDebugFmt("No readings for step %d, program %d", step, progN);
        return std::nullopt;
    }
    dR.Candela1 = values[0];
    dR.Candela2 = values[1];
    return values;
}

// The nominal luminance the K722 stores for the program, read up to twice; a stored
// value that differs from the program's is corrected in the stimulator. 0 when none
// could be read.
int32_t TLumoCalibThread::CheckStoredLuminance(TK720Comm& comm, TColorList color, int32_t progN, double wanted)
{
    const int pos = TK720Comm::GetAddrEEPROM(kBackgroundProgram, ColorList2Byte(color), static_cast<uint8_t>(progN));
    comm.GetFromEEPROM(pos + 1, true);
    int32_t stored = 0;
    for (int read = 0; read < 2; ++read) {
        if (read > 0) {
            comm.reset();
            WaitWithNotice(kRereadWaitMs);
        }
        // A failed read leaves the image's old word, which is no answer of this stimulator.
        stored = comm.GetFromEEPROM(pos, true) ? comm.EEPROM().Value.at(static_cast<size_t>(pos)) : 0;
        if (stored != 0 && stored <= GetMaxCandela(3, color))
            break;
    }
    if (stored == 0) {
        LogSource(DEB_VIDEO, QStringLiteral("Cannot read correct CD-Value for Programm BG %1").arg(progN));
        return 0;
    }
    const auto rounded = static_cast<int32_t>(std::lround(wanted));
    if (stored != rounded) {
        LogSource(DEB_VIDEO,
                  QStringLiteral("Wrong Value in EEPROM %1 - %2 <> %3. Reset Value.").arg(pos).arg(stored).arg(rounded));
        comm.SetAtEEPROM(rounded, pos);
    }
    return stored;
}

bool TLumoCalibThread::AdjustLightProgramStepLedBG(TCallbackRec& dR, TColorList color, int32_t step,
                                                   int32_t progN)
{
    const uint64_t started = GetTickCount();
    const std::optional<DuoDouble> values = ReadProgram(dR, color, step, progN);
    if (!values)
        return false;
    dR.Tolerance1 = std::abs(dR.CandelaWant - dR.Candela1);
    dR.Tolerance2 = std::abs(dR.CandelaWant - dR.Candela2);
    const bool measured = IsGoodReading(dR.Candela1) && IsGoodReading(dR.Candela2);
    if (IsGoodReading(dR.Candela1))
        dR.Deviation1 = DeviationOf(dR.Candela1, dR.CandelaWant);
    if (IsGoodReading(dR.Candela2)) {
        dR.Deviation2 = DeviationOf(dR.Candela2, dR.CandelaWant);
        dR.Tolerance3 = dR.Candela1 / dR.Candela2;
    }
    dR.tolerableDev = measured && WithinDeviation(dR.Deviation1, dR.DeviationMax);
    dR.tolerableDev2 = measured && WithinDeviation(dR.Deviation2, dR.DeviationMax);
    dR.time2 = MsSince(started);
    return measured;
}

bool TLumoCalibThread::TestLightProgramStepLedBG(TCallbackRec& dR, TColorList color, int32_t step, int32_t progN)
{
    const uint64_t started = GetTickCount();
    const std::optional<DuoDouble> values = ReadProgram(dR, color, step, progN);
    if (!values)
        return false;
    dR.Candela3 = (*values)[2];
    const bool measured = IsGoodReading(dR.Candela1) && IsGoodReading(dR.Candela2) && IsGoodReading(dR.Candela3);
    dR.Tolerance1 = std::abs(dR.Candela1 - dR.Candela3);
    if (IsGoodReading(dR.Candela3))
        dR.Deviation1 = DeviationOf(dR.Candela1, dR.Candela3);
    dR.Tolerance2 = 0;
    if (auto meter = GetCalLightmeter())
        dR.Tolerance3 = meter->getColorFactor(color);
    dR.tolerableDev = measured && WithinDeviation(dR.Deviation1, dR.DeviationMax);
    dR.time2 = MsSince(started);
    return measured;
}

bool TLumoCalibThread::MeasureDuo(const QString& cmd, TColorList color, DuoDouble& values)
{
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    values.assign(3, nan);
    const std::shared_ptr<ILightmeter> reference = GetLightmeter();
    const std::shared_ptr<ILightmeter> meter = GetCalLightmeter();
    // The program's "OK" is awaited: without it the light is not the program's, and
    // the readings would be taken as its luminance.
    if (!GetK720Comm()->SendAndWait(cmd, kOkAnswer)) {
        LogError(QStringLiteral("The stimulator did not switch on %1").arg(cmd));
        return false;
    }
    const uint64_t started = GetTickCount();
    WaitWithNotice(kSettleMs);
    if (!reference || !meter) {
        LogError(QStringLiteral("Two-meter reading without both meters"));
        return true;
    }
    double r = nan, c = nan, cc = nan;
    do {
        try {
            r = reference->GetCorrectedValue(color);
            c = meter->GetAveragedValue();
            cc = meter->GetCorrectedValue(color);
            if (!Delay(static_cast<unsigned>(std::max(reference->GetInterval(), 0))))
                break; // the engine is ending
            values[0] = reference->GetCorrectedValue(color);
            values[1] = meter->GetAveragedValue();
            values[2] = meter->GetCorrectedValue(color);
            if (std::abs(r - values[0]) < kReferenceStable * r && std::abs(c - values[1]) < kMeterStable * c)
                break;
            if (!reference->GetConnected() || !meter->GetConnected())
                break; // a meter that has gone gives no reading worth waiting for
            if (BothFailed(r, values[0]) || BothFailed(c, values[1]))
                break; // nothing to settle on: the pass's next try reads again
        } catch (const std::exception& error) {
            LogDebugFmt("Reading failed: %s", error.what());
        } catch (...) {
            LogDebug(QStringLiteral("Reading failed"));
        }
    } while (GetTickCount() - started < kStableLimitMs && !Terminated() && !GetbreakFlag());
    // The larger of the last two readings of each meter; a failed one is no reading.
    if (r >= values[0] || !IsGoodReading(values[0]))
        values[0] = r;
    if (c >= values[1] || !IsGoodReading(values[1])) {
        values[1] = c;
        values[2] = cc;
    }
    return true;
}

} // namespace lumocal
