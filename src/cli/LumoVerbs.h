#pragma once
#include <QList>

#include "CliContext.h"

namespace lumocal::cli {

// "lumo info", "lumo read", "lumo factors [--write W=..,G=..]": the luminance meter,
// found as the station finds it.
QList<TVerbEntry> LumoVerbs();

} // namespace lumocal::cli
