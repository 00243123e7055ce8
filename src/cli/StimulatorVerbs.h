#pragma once
#include <QList>

#include "CliContext.h"

namespace lumocal::cli {

QList<TVerbEntry> StimulatorVerbs();

} // namespace lumocal::cli
