#pragma once
#include <functional>
#include <initializer_list>

namespace lumocal {

// Process signals as events of the UI thread. The handlers only mark the signal
// and write a byte into a pipe; the UI thread's event loop reads the pipe and
// runs the callbacks there, so a callback may do anything.
//
// Call CatchSignals first thing in main (before other threads exist): a signal
// that comes before the event loop runs then waits for it instead of ending the
// program. The signals are unblocked too, in case the program was started with
// them blocked. False when the pipe or a handler could not be set up (errno says why).
bool CatchSignals(std::initializer_list<int> signalNumbers);

// Runs handler on the UI thread whenever signalNumber arrives, catching it first
// when that has not happened yet; needs the application object. A later handler
// for the same signal replaces the earlier one. Call on the UI thread.
bool OnSignal(int signalNumber, std::function<void()> handler);

} // namespace lumocal
