#pragma once
#include <QList>

#include "CliContext.h"

namespace lumocal::cli {

// "db heads", "db serials", "db status", "db check", "db init": the production
// database through the station's own routines and settings.
QList<TVerbEntry> DbVerbs();

} // namespace lumocal::cli
