/*
 * Counts breaks, and every change of the break wakes the shared wait, so a wait can tell a break
 * set during it from one already on.
 */
#include "MeterWatch.h"

namespace lumocal {

void TMeterWatch::SetBreak(bool on)
{
    if (on)
        FBreaks.fetch_add(1, std::memory_order_acq_rel);
    FBreak.store(on, std::memory_order_release);
    FWake.Notify();
}

TMeterWatch::TWaitEnd TMeterWatch::WaitForAnswer(const std::function<bool()>& done, unsigned timeoutMs)
{
    // The count taken at the start lets a break that was already on be ignored.
    const uint64_t breaks = FBreaks.load(std::memory_order_acquire);
    const auto broken = [&] { return FBreaks.load(std::memory_order_acquire) != breaks; };
    FWake.WaitUntil([&] { return done() || broken(); }, timeoutMs);
    if (done())
        return weDone;
    return broken() ? weBroken : weTimedOut;
}

bool TMeterWatch::Pause(unsigned ms)
{
    return !FWake.WaitUntil([this] { return Break(); }, ms);
}

} // namespace lumocal
