/*
 * Takes the gate with a compare-and-exchange on an atomic flag and records the owner's thread id
 * to recognise re-entry. Waiters sleep on a TWakeWait that Leave notifies and retry until their
 * deadline.
 */
#include "ExchangeGate.h"

#include "Tick.h"

namespace lumocal {

bool TExchangeGate::TryTake()
{
    bool expected = false;
    if (!FBusy.compare_exchange_strong(expected, true, std::memory_order_acq_rel))
        return false;
    FOwner.store(std::this_thread::get_id(), std::memory_order_release);
    return true;
}

TExchangeGate::TEntry TExchangeGate::Enter(unsigned timeoutMs)
{
    if (TryTake())
        return geEntered;
    if (FOwner.load(std::memory_order_acquire) == std::this_thread::get_id())
        return geReentered;
    const uint64_t deadline = GetTickCount() + timeoutMs;
    for (uint64_t now = GetTickCount(); now < deadline; now = GetTickCount()) {
        FFree.WaitUntil([this] { return !Busy(); }, static_cast<unsigned>(deadline - now));
        if (TryTake()) // another waiter may have taken it first
            return geEntered;
    }
    return geTimedOut;
}

void TExchangeGate::Leave()
{
    // Cleared before the flag is released, so it cannot erase the id that a next owner stores
    // after taking the gate.
    FOwner.store(std::thread::id{}, std::memory_order_release);
    FBusy.store(false, std::memory_order_release);
    FFree.Notify();
}

} // namespace lumocal
