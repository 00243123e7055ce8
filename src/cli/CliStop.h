#pragma once
#include <functional>

namespace lumocal::cli {

// Ctrl-C (SIGINT) and SIGTERM stop a verb: the step in progress ends at once
// (every wait in it ends), the verb closes its instruments with normal waits,
// and the tool exits with 128 + the signal's number.
void WatchStopSignals();
// While set, a stop signal calls handler instead: the verb winds down by itself and
// decides its exit status. Empty restores the normal stop.
void SetStopHandler(std::function<void()> handler);
// The number of the signal that stopped the verb; 0 while none came.
int StopSignal();
// The exit status after a stop, with a line on standard error; result when none came.
int ExitStatus(int result);
// Runs step in the application's event loop, where a stop signal can end it;
// after a stop the step is skipped. Returns the step's result, or kExitFailed when
// skipped. The loop's end emits aboutToQuit, which stops the light meters'
// delivery threads: a verb does all its work with a meter in one step.
int RunStoppable(const std::function<int()>& step);

} // namespace lumocal::cli
