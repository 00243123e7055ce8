#pragma once
#include <functional>

#include <QList>

#include "CliContext.h"

namespace lumocal {
class TK720Comm;
}

namespace lumocal::cli {

QList<TVerbEntry> StimulatorVerbs();
QList<TVerbEntry> StimulatorMemoryVerbs();
QList<TVerbEntry> StimulatorProgramVerbs();

// Runs body on a stimulator opened as the station opens it, and closes it after.
int WithStimulator(TCliContext& context, const std::function<int(TK720Comm&)>& body);

} // namespace lumocal::cli
