#pragma once
#include <cstdint>
#include <optional>
#include <vector>

#include <QList>
#include <QString>

#include "CalibrationList.h"

namespace lumocal {

// The workbench's logic without widgets: the frame shows it, lumocal-cli uses it too.

// The colour list as the stimulator's capabilities set it: R, K, O, B, W, G, each
// checked when the stimulator has its LEDs (white always).
QList<TCalibrationColour> InitialColourList(uint32_t configuration);

// Rebuilds the engine's process list from the colour list and its light-program
// results; false when a run is in progress (the engine refuses).
bool BuildProcessList(TLumoCalibThread& engine, const QList<TCalibrationColour>& colours,
                      uint32_t configuration);

// One row of the step grid: a light program enabled for a colour.
struct TStepRow {
    int32_t Step = 0; // index in FktTestResults
    TColorList Color = clW;
};

// Per colour of the list (list order), the programs enabled for it (index order).
std::vector<TStepRow> StepRows(const TK722FktTestArray& programs,
                               const QList<TCalibrationColour>& colours);

// Which process a report concerns: the one the engine named (Own, with the step of
// its record), or the one its last record came from (step -1).
struct TReportTarget {
    int32_t Process = 0;
    int32_t Step = -1;
    bool Own = false;
};
TReportTarget ReportTarget(const TProcess& p, int32_t step);

// What a finished or failed calculate or test process shows.
struct TProcessResult {
    std::optional<double> Factor;    // a calculate process's colour factor
    std::optional<bool> InTolerance; // a test process's verdict
};
// Applies the result of a finished calculate process (the colour's factor into the
// process's record and the meter under calibration; a failed one sets none) or of a
// finished or failed test process (the verdict into its record). Nothing for others.
TProcessResult ApplyProcessResult(TLumoCalibThread& engine, TProcess& p);

// What a click into the "State" column did to a process: between runs or ahead of
// the running process (Disabled, Enabled), or behind it with Ctrl (...Behind).
enum class TToggle { Unchanged, Disabled, Enabled, DisabledBehind, EnabledBehind };
// Enables or disables the process as the workbench allows: between runs and ahead of
// the running process freely; behind it only with Ctrl, and then a re-enabled
// process becomes the next one to run when it lies before nextPID.
TToggle ToggleProcess(TK720Thread& engine, uint16_t pid, bool ctrl);

// position * 100 / maximum, halves to even.
int ProgressPercent(int position, int maximum);
// Milliseconds as "hh:nn:ss" or "hh:nn:ss.zzz"; the hours wrap after a day.
QString FormatRunTime(uint64_t ms, bool withMilliseconds);

} // namespace lumocal
