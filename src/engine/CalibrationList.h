#pragma once
#include <QList>

#include "LumoAbgleich.h"

namespace lumocal {

// One item of the workbench's colour list: the colour and whether to calibrate it.
struct TCalibrationColour {
    TColorList Color = clW;
    bool Checked = false;
};

// The workbench's process list: the three fixed entries, then "Calculate Factor <name>"
// per colour and "Test Factor <name>" per colour, in list order. An entry is enabled
// when its colour is checked and the stimulator has it, else invalid; withTests false
// leaves the test entries disabled. False when a run is in progress (refused).
bool BuildCalibrationProcesses(TLumoCalibThread& engine, const QList<TCalibrationColour>& colours,
                               uint32_t configuration, bool withTests = true);

} // namespace lumocal
