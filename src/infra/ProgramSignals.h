#pragma once

namespace lumocal {

// First thing in main: SIGHUP, SIGTERM and SIGINT are caught (see SignalPipe.h)
// before anything else runs, then the log facility starts (InitLog) and reports
// a failure to catch them.
void InitSignalsAndLog();

} // namespace lumocal
