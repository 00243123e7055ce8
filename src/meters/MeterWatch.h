#pragma once
#include <atomic>
#include <cstdint>
#include <functional>

#include "Delay.h"

namespace lumocal {

// What a meter's link keeps beyond one exchange: the stop of a run (the break), which
// wakes every wait of the link, and how many exchanges in a row went unanswered. A meter
// silent for kGoneAfterTimeouts exchanges is gone: its readings give up after one more
// exchange instead of retrying for minutes, until it answers again.
class TMeterWatch {
public:
    static constexpr int kGoneAfterTimeouts = 3;
    enum TWaitEnd { weDone, weTimedOut, weBroken };

    // On: the waits in progress end, and pauses end at once until it is off again.
    void SetBreak(bool on);
    bool Break() const { return FBreak.load(std::memory_order_acquire); }
    // Waits until done() holds, for at most timeoutMs. Only a break set during the wait
    // ends it early: a command sent while the break is on still gets its answer.
    TWaitEnd WaitForAnswer(const std::function<bool()>& done, unsigned timeoutMs);
    // False when a break ended the pause or forbade it.
    bool Pause(unsigned ms);
    // What a wait looks at may have changed (an answer came).
    void Notify() { FWake.Notify(); }

    void Answered() { FSilentExchanges.store(0); }
    void TimedOut() { FSilentExchanges.fetch_add(1); }
    bool Gone() const { return FSilentExchanges.load() >= kGoneAfterTimeouts; }

private:
    std::atomic<bool> FBreak{false};
    std::atomic<uint64_t> FBreaks{0}; // breaks set so far
    std::atomic<int> FSilentExchanges{0};
    TWakeWait FWake;
};

} // namespace lumocal
