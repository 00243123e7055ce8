// The cross-calibration engine: its meters, its table and the two passes.
#include "LumoAbgleich.h"

#include <cmath>

#include "ColorFactor.h"
#include "DecimalFormat.h"
#include "FktTestTables.h"
#include "K720Colors.h"
#include "K720CommUnit.h"
#include "Log.h"
#include "Tick.h"

namespace lumocal {

namespace {

constexpr int kFullColorBit = 512;

// Ready for the next program of a factor calculation: everything but Tolerance3 is
// cleared (the record's defaults), with the pass's colour.
void ResetForAdjust(TCallbackRec& dR, TColorList color)
{
    const double factor = dR.Tolerance3;
    dR = TCallbackRec{};
    dR.processID = -1;
    dR.color = color;
    dR.Tolerance3 = factor;
}

// Ready for the next program of a factor test: the colour, the offset and the
// tolerances stay.
void ResetForTest(TCallbackRec& dR)
{
    dR.DAC1 = 0;
    dR.Offset1 = 0;
    dR.time1 = dR.time2 = 0;
    dR.Candela1 = dR.Candela2 = 0;
    dR.Tolerance1 = dR.Tolerance2 = 0;
    dR.Deviation1 = dR.Deviation2 = 0;
}

} // namespace

void TLumoCalibThread::init()
{
    TK720Thread::init();
    if (!GetCalLightmeter())
        ShowMessage(QStringLiteral("No CalLIghtmeter inited"));
}

std::shared_ptr<ILightmeter> TLumoCalibThread::GetCalLightmeter() const
{
    std::lock_guard lock(FCalLightmeterMutex);
    return FCalLightmeter;
}

void TLumoCalibThread::SetCalLightmeter(std::shared_ptr<ILightmeter> meter)
{
    std::lock_guard lock(FCalLightmeterMutex);
    FCalLightmeter = std::move(meter);
}

std::shared_ptr<IILT5000> TLumoCalibThread::GetRefLightmeter() const
{
    return std::dynamic_pointer_cast<IILT5000>(GetLightmeter());
}

void TLumoCalibThread::SetRefLightmeter(std::shared_ptr<IILT5000> meter) { SetLightmeter(std::move(meter)); }

void TLumoCalibThread::BreakMeters(bool on)
{
    TK720Thread::BreakMeters(on);
    if (const auto meter = GetCalLightmeter())
        meter->SetBreak(on);
}

bool TLumoCalibThread::MakeLumoResults()
{
    const TK722FktTestArray& before = FktTestResults();
    const uint32_t configuration = GetK720Comm()->Configuration();
    TK722FktTestArray results;
    for (const TFktTest& row : LumoFktTestTable()) {
        if (row.name.isEmpty())
            break;
        TK722FktTest entry = FktTestEntry(row, configuration);
        // The short name and group are the workbench's, kept where the entry was.
        const size_t at = results.size();
        entry.short_ = at < before.size() ? before[at].short_ : QString();
        entry.group = at < before.size() ? before[at].group : 0;
        results.push_back(std::move(entry));
    }
    return ReplaceFktTestResults(std::move(results));
}

TProcessCall TLumoCalibThread::AdjustOperation()
{
    return [this](TColorList color, int32_t param2) { return AdjustLightPrograms(color, param2); };
}

TProcessCall TLumoCalibThread::TestOperation()
{
    return [this](TColorList color, int32_t param2) { return TestLightPrograms(color, param2); };
}

bool TLumoCalibThread::AdjustLightPrograms(TColorList color, int32_t /*param2*/)
{
    return RunPass(TPass::Adjust, color);
}

bool TLumoCalibThread::TestLightPrograms(TColorList color, int32_t /*param2*/)
{
    return RunPass(TPass::Test, color);
}

bool TLumoCalibThread::RunPass(TPass pass, TColorList color)
{
    const uint64_t started = GetTickCount();
    TK720Comm& comm = *GetK720Comm();
    const bool fullColorSwitched = comm.VerNum() == 722 && !comm.GetHasFullColor();
    if (fullColorSwitched)
        comm.SetConfiguration(comm.ChangeConfiguration(kFullColorBit));
    comm.reset();
    if (auto reference = GetLightmeter())
        reference->Clear();

    TCallbackRec dR;
    if (pass == TPass::Test) {
        dR.Clear();
        if (auto meter = GetCalLightmeter())
            dR.LightmeterOffset = meter->GetZeroOffset();
    }
    int32_t progN = 0;
    bool allMeasured = true;
    TK722FktTestArray& programs = FktTestResultsOfRun();
    for (size_t i = 0; i < programs.size(); ++i) {
        if (pass == TPass::Adjust)
            ResetForAdjust(dR, color);
        else
            ResetForTest(dR);
        TK722FktTestColor& record = programs[i].color[static_cast<size_t>(color)];
        if (!record.isEnabled || programs[i].testtype != ftTLBG)
            continue;
        if (RunProgram(pass, dR, record, color, static_cast<int32_t>(i), progN)) {
            dR.time1 = MsSince(started);
            dR.msg = QStringLiteral("Tested step# %1 ").arg(i);
            (pass == TPass::Adjust ? record.adj : record.rec) = dR;
            Report(dR);
            allMeasured = allMeasured && ProgramMeasured(record);
        }
        ++progN;
        if (GetbreakFlag()) {
            // Full colour goes off after a stop as after a normal end: the operator's
            // stimulator must not keep a capability it does not have.
            EndPass(fullColorSwitched);
            return false;
        }
    }
    dR.msg = QStringLiteral("... done ...");
    Report(dR);
    EndPass(fullColorSwitched);
    // A program that was not measured fails the pass, so the entry is run again.
    return allMeasured;
}

bool TLumoCalibThread::RunProgram(TPass pass, TCallbackRec& dR, TK722FktTestColor& record, TColorList color,
                                  int32_t i, int32_t progN)
{
    const double luminance = FktTestResultsOfRun()[static_cast<size_t>(i)].luminance;
    if (pass == TPass::Adjust)
        dR.msg = QStringLiteral("Doing step# %1 for %2cd/m²").arg(i).arg(FormatDecimal(luminance, 4));
    dR.step = i;
    if (pass == TPass::Test)
        if (auto meter = GetCalLightmeter())
            dR.Tolerance3 = meter->getColorFactor(color);
    if (record.state <= ssDisabled)
        return false;
    record.state = ssActive;
    Report(dR);
    bool ok = false;
    for (int attempt = 0; attempt < kTries && !ok; ++attempt) {
        LogSource(DEB_VIDEO, QStringLiteral("%1. LBG: %2 %3").arg(attempt).arg(i).arg(progN));
        ok = pass == TPass::Adjust ? AdjustLightProgramStepLedBG(dR, color, i, progN)
                                   : TestLightProgramStepLedBG(dR, color, i, progN);
        // A stop cuts the reading short: whatever it read is no settled value.
        const bool stopped = GetbreakFlag();
        ok = ok && !stopped;
        record.state = ok ? (pass == TPass::Adjust ? ssAdjusted : ssTested) : stopped ? ssInterrupted : ssFailed;
        Report(dR);
        if (stopped)
            break;
    }
    if (!ok)
        LogWarning(QStringLiteral("Program %1 of colour %2 not measured").arg(i).arg(ColorLetter(color)));
    if (pass == TPass::Adjust) {
        record.isFullfilled = ok && dR.tolerableDev;
        record.value = dR.Tolerance3;
        return true;
    }
    record.isFullfilled = ok && IsGoodReading(dR.Candela1);
    record.value = dR.Candela1;
    record.isFullfilled2 = ok && IsGoodReading(dR.Candela2);
    record.value2 = dR.Candela2;
    record.value3 = dR.Candela3;
    return true;
}

void TLumoCalibThread::EndPass(bool fullColorSwitched)
{
    TK720Comm& comm = *GetK720Comm();
    comm.reset();
    // After a stop the reference is left as it is: a silent one would hold the stop
    // for an exchange's time-out, and the next pass clears it before it reads.
    if (auto reference = GetLightmeter(); reference && !GetbreakFlag())
        reference->Clear();
    if (fullColorSwitched)
        comm.SetConfiguration(comm.ChangeConfiguration(-kFullColorBit));
}

} // namespace lumocal
