/*
 * Defines the lcSim logging category under the name lumocal.sim.
 */
#include "SimLog.h"

namespace lumocal::sim {

Q_LOGGING_CATEGORY(lcSim, "lumocal.sim")

} // namespace lumocal::sim
