#pragma once
#include <QString>

#include "CliContext.h"

namespace lumocal {
class TLumoCalibThread;
}

namespace lumocal::cli {

// The workbench's Save after a calibrate run: the result row for the head of that name
// and the meter's serial, then (unless entree, incoming inspection) the factors into
// the meter. Prints what it wrote; kExitOk when all of it went in.
int SaveCalibration(TCliContext& context, TLumoCalibThread& engine, const QString& headName,
                    bool entree);

} // namespace lumocal::cli
