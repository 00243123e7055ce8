#pragma once
#include <functional>

namespace lumocal {

// Runs fn on the UI thread and returns when it has finished: directly when
// already there, otherwise through a blocking hand-over into its event loop.
void Synchronize(const std::function<void()>& fn);

} // namespace lumocal
