#pragma once
#include <functional>

#include <QList>

#include "CliContext.h"

namespace lumocal {
class TProductionDB;
}

namespace lumocal::cli {

// Runs body on the station's database; messages meant for the operator go to
// standard error, and a database that does not open is a failure.
int WithDatabase(TCliContext& context, const std::function<int(TProductionDB&)>& body);

// "db heads", "db serials", "db status", "db check", "db init": the production
// database through the station's own routines and settings.
QList<TVerbEntry> DbVerbs();

} // namespace lumocal::cli
