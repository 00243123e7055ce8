#pragma once
#include <QList>

#include "CliContext.h"

namespace lumocal::cli {

// "journal list [--pending]" and "journal show ID [--csv]": the station's runs as its
// journal keeps them.
QList<TVerbEntry> JournalVerbs();

} // namespace lumocal::cli
