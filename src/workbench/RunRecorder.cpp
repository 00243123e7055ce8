/*
 * Records a run into the journal. Begin adds the meters and opens a run whose ID every later write
 * needs. ProgramEnded filters repeated program reports through FEnded. ProcessResult and End write
 * only while an ID exists, so a run that could not be opened leaves its later writes out.
 */
#include "RunRecorder.h"

#include "IL1700.h"
#include "LumoLightmeter.h"
#include "WorkbenchSave.h"

namespace lumocal {

void DescribeMeters(const TLumoCalibThread& engine, TRunStart& start)
{
    if (const auto cal = engine.GetCalLightmeter()) {
        start.MeterFactors = FactorsOf(*cal);
        if (const auto lumo = std::dynamic_pointer_cast<TLumoLightmeter>(cal)) {
            start.Meter = lumo->GetIDN();
            start.MeterSerial = lumo->GetSerial();
        } else {
            // A calibration meter that is not a TLumoLightmeter is recorded only by the name
            // IL1700.
            start.Meter = QStringLiteral("IL1700");
        }
    }
    if (const auto reference = engine.GetRefLightmeter()) {
        start.ReferenceFactors = FactorsOf(*reference);
        start.Reference = QStringLiteral("ILT5000 on ") + reference->GetComPort();
    }
}

QString TRunRecorder::Begin(const TLumoCalibThread& engine, TRunStart base)
{
    DescribeMeters(engine, base);
    FEnded.clear();
    FId = FJournal.BeginRun(base);
    return FId;
}

std::optional<TProgramReport> TRunRecorder::ProgramEnded(const TK722FktTestArray& programs, const TProcess& p)
{
    const std::optional<TStepState> state = ProgramResultState(programs, p);
    // insert's second is false when this process and step pair was already seen, so a repeated
    // report yields nothing.
    if (!state || !FEnded.insert({p.ID, p.data.step}).second)
        return std::nullopt;
    const TProgramReport report = ProgramReportOf(p, *state);
    if (!FId.isEmpty())
        FJournal.AddProgram(FId, report);
    return report;
}

void TRunRecorder::ProcessResult(const TProcess& p, const TProcessResult& result)
{
    if (FId.isEmpty())
        return;
    FJournal.AddProcess(FId, p.name, p.color, p.status, result.Factor, result.InTolerance);
    if (result.Factor)
        FJournal.AddFactor(FId, p.color, *result.Factor);
}

void TRunRecorder::End(TRunEnd end)
{
    if (!FId.isEmpty())
        FJournal.EndRun(FId, end);
}

} // namespace lumocal
