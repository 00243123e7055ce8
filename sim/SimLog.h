#pragma once
#include <QLoggingCategory>

namespace lumocal::sim {

// The simulator's own diagnostics (standard error); the station's log facility is not ours.
Q_DECLARE_LOGGING_CATEGORY(lcSim)

} // namespace lumocal::sim
