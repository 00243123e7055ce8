// The cross-calibration's steps: one background program read by both meters.
#include <cmath>
#include <limits>

#include "K720Colors.h"
#include "K720CommUnit.h"
#include "Log.h"
#include "LumoAbgleich.h"
#include "Tick.h"

namespace lumocal {

namespace {

constexpr int kBackgroundProgram = 1;
constexpr int kRereadWaitMs = 200;
constexpr double kReferenceStable = 0.1;
constexpr double kMeterStable = 0.02;

// X against Y in percent.
double DeviationOf(double x, double y) { return x * 100.0 / y - 100.0; }

bool WithinDeviation(double deviation, double limit) { return !(std::abs(deviation) > limit); }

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
        MeasureDuo(ProgramCommand(color, progN), color, values);
    } else if (comm.VerNum() == 721) {
        const auto word = static_cast<size_t>(ColorList2Byte(color) * TK721EEPROM::kValuesPerColor + progN);
        dR.DAC1 = word < comm.K721EEPROM().LEDB.size() ? comm.K721EEPROM().LEDB[word] : 0;
        MeasureDuo(ProgramCommand(color, progN), color, values);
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
        comm.GetFromEEPROM(pos, true);
        stored = comm.EEPROM().Value.at(static_cast<size_t>(pos));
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
    if (dR.Candela1 > 0)
        dR.Deviation1 = DeviationOf(dR.Candela1, dR.CandelaWant);
    if (dR.Candela2 > 0) {
        dR.Deviation2 = DeviationOf(dR.Candela2, dR.CandelaWant);
        dR.Tolerance3 = dR.Candela1 / dR.Candela2;
    }
    dR.tolerableDev = WithinDeviation(dR.Deviation1, dR.DeviationMax);
    dR.tolerableDev2 = WithinDeviation(dR.Deviation2, dR.DeviationMax);
    dR.time2 = MsSince(started);
    return true;
}

bool TLumoCalibThread::TestLightProgramStepLedBG(TCallbackRec& dR, TColorList color, int32_t step, int32_t progN)
{
    const uint64_t started = GetTickCount();
    const std::optional<DuoDouble> values = ReadProgram(dR, color, step, progN);
    if (!values)
        return false;
    dR.Candela3 = (*values)[2];
    dR.Tolerance1 = std::abs(dR.Candela1 - dR.Candela3);
    if (!std::isnan(dR.Candela3) && dR.Candela3 != 0)
        dR.Deviation1 = DeviationOf(dR.Candela1, dR.Candela3);
    dR.Tolerance2 = 0;
    if (auto meter = GetCalLightmeter())
        dR.Tolerance3 = meter->getColorFactor(color);
    dR.tolerableDev = WithinDeviation(dR.Deviation1, dR.DeviationMax);
    dR.time2 = MsSince(started);
    return true;
}

void TLumoCalibThread::MeasureDuo(const QString& cmd, TColorList color, DuoDouble& values)
{
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    values.assign(3, nan);
    const std::shared_ptr<ILightmeter> reference = GetLightmeter();
    const std::shared_ptr<ILightmeter> meter = GetCalLightmeter();
    GetK720Comm()->SendAndWait(cmd, 6);
    const uint64_t started = GetTickCount();
    WaitWithNotice(kSettleMs);
    if (!reference || !meter) {
        LogError(QStringLiteral("Two-meter reading without both meters"));
        return;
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
        } catch (const std::exception& error) {
            LogDebugFmt("Reading failed: %s", error.what());
        } catch (...) {
            LogDebug(QStringLiteral("Reading failed"));
        }
    } while (GetTickCount() - started < kStableLimitMs && !Terminated());
    // The larger of the last two readings of each meter.
    if (r >= values[0])
        values[0] = r;
    if (c >= values[1]) {
        values[1] = c;
        values[2] = cc;
    }
}

} // namespace lumocal
