/*
 * Declares the list of verbs that run a calibration.
 */
#pragma once
#include <QList>

#include "CliContext.h"

namespace lumocal::cli {

QList<TVerbEntry> CalibrateVerbs();

} // namespace lumocal::cli
