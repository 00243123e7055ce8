#pragma once
#include <QList>

#include "CliContext.h"

namespace lumocal::cli {

// "il1700 read", "il1700 button 1|2|3|4": the IL1700 as the station finds it, and
// the calibration box that presses its buttons.
QList<TVerbEntry> IL1700Verbs();

} // namespace lumocal::cli
