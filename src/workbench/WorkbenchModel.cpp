/*
 * Widget-free workbench logic. It builds the colour list and the engine's process list and lays
 * out the step-grid rows. It maps engine reports to processes and applies finished calculate and
 * test results to the records and the meter. It also toggles processes under the rules for a
 * running engine and formats progress and run time.
 */
#include "WorkbenchModel.h"

#include <algorithm>
#include <cmath>

#include <QTime>

#include "ColorFactor.h"
#include "FktTestTables.h"

namespace lumocal {

QList<TCalibrationColour> InitialColourList(uint32_t configuration) {
    QList<TCalibrationColour> colours;
    for (const TColorList color : {clR, clK, clO, clB, clW, clG})
        colours.append({color, StimulatorHasColour(configuration, color)});
    return colours;
}

bool BuildProcessList(TLumoCalibThread& engine, const QList<TCalibrationColour>& colours,
                      uint32_t configuration) {
    // The && skips MakeLumoResults when the processes could not be built.
    return BuildCalibrationProcesses(engine, colours, configuration) && engine.MakeLumoResults();
}

std::vector<TStepRow> StepRows(const TK722FktTestArray& programs,
                               const QList<TCalibrationColour>& colours) {
    std::vector<TStepRow> rows;
    // Colours in list order form the outer loop and program indices the inner one. With colours R
    // then K, and programs 0 and 2 enabled for both, the rows are (0,R), (2,R), (0,K), (2,K).
    for (const TCalibrationColour& item : colours)
        for (size_t i = 0; i < programs.size(); ++i)
            if (programs[i].color[static_cast<size_t>(item.Color)].isEnabled)
                rows.push_back({static_cast<int32_t>(i), item.Color});
    return rows;
}

TReportTarget ReportTarget(const TProcess& p, int32_t step) {
    // A process with no step set, or at the reported step, is the report's own target. Otherwise
    // the report concerns process p.step, with no record step.
    if (p.step == -1 || p.step == step)
        return {step, p.data.step, true};
    return {p.step, -1, false};
}

TProcessResult ApplyProcessResult(TLumoCalibThread& engine, TProcess& p) {
    const TProcessState state = p.status;
    if (state != csFinished && state != csFailed)
        return {};
    if (p.procType == ptLProg) {
        if (state == csFailed)
            return {}; // the meter keeps its factor: a failed calculation gives none
        const double factor = MeanAdjustedFactor(engine.FktTestResults(), p.color);
        p.data.Tolerance3 = factor;
        if (const auto meter = engine.GetCalLightmeter())
            meter->setColorFactor(p.color, factor);
        return {factor, std::nullopt};
    }
    if (p.procType == ptTLProg) {
        p.data.tolerableDev = FactorTestPassed(engine.FktTestResults(), p.color);
        return {std::nullopt, p.data.tolerableDev};
    }
    return {};
}

namespace {

bool Reenablable(TProcessState state) {
    return state == csDisabled || state == csFinished || state == csFailed;
}

} // namespace

TToggle ToggleProcess(TK720Thread& engine, uint16_t pid, bool ctrl) {
    TProcess& p = engine.myProcessEntry(pid);
    const TProcessState state = p.status;
    const uint16_t running = engine.GetmyProcessID();
    // With process 5 running, pid 7 is free, pid 3 needs Ctrl, and pid 5 itself never changes.
    const bool free = !engine.GetProcessing() || pid > running;
    if (!free && !(pid < running && ctrl))
        return TToggle::Unchanged;
    if (state == csEnabled) {
        // Only from csEnabled: the engine may take it meanwhile.
        if (!p.status.compare_exchange(csEnabled, csDisabled))
            return TToggle::Unchanged;
        return free ? TToggle::Disabled : TToggle::DisabledBehind;
    }
    if (!Reenablable(state))
        return TToggle::Unchanged;
    engine.SetProcessEnable(pid);
    if (free)
        return TToggle::Enabled;
    const uint16_t next = engine.GetnextPID();
    // With nextPID 0 the order is left alone; otherwise a re-enabled pid at or before nextPID
    // becomes the next to run.
    if (next != 0 && pid <= next)
        engine.SetnextPID(pid);
    return TToggle::EnabledBehind;
}

int ProgressPercent(int position, int maximum) {
    if (maximum <= 0)
        return 0;
    // For example, 1 of 8 gives 12.5, which rounds to 12 under the default round-to-even mode.
    return static_cast<int>(std::nearbyint(position * 100.0 / maximum));
}

QString FormatRunTime(uint64_t ms, bool withMilliseconds) {
    const QTime time =
        QTime::fromMSecsSinceStartOfDay(static_cast<int>(ms % (24ull * 3600 * 1000)));
    return time.toString(withMilliseconds ? QStringLiteral("hh:mm:ss.zzz")
                                          : QStringLiteral("hh:mm:ss"));
}

} // namespace lumocal
