#pragma once
#include <functional>

namespace lumocal::test {

// Runs the UI thread's event loop until pred() holds or timeoutMs has passed;
// returns pred(). The loop blocks between events.
bool WaitFor(const std::function<bool()>& pred, int timeoutMs = 5000);

} // namespace lumocal::test
