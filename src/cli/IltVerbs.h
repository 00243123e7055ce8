#pragma once
#include <QList>

#include "CliContext.h"

namespace lumocal::cli {

// "ilt info", "ilt read [TYPE]", "ilt corrected COLOUR": the reference radiometer,
// found and initialised as the station does.
QList<TVerbEntry> IltVerbs();

} // namespace lumocal::cli
