#pragma once
#include <atomic>
#include <thread>

#include "Delay.h"

namespace lumocal {

// Lets one command/answer exchange of a link run at a time. Another thread
// waits its turn (on the UI thread in the event loop, so the exchange in flight
// keeps receiving); the thread that holds the gate is refused, because a
// command started from a handler inside its own wait would take over the
// answer the outer command is waiting for.
class TExchangeGate {
public:
    enum TEntry { geEntered, geReentered, geTimedOut };

    TEntry Enter(unsigned timeoutMs);
    // Why a command that did not get its turn was not sent, for its log line.
    static const char* Refusal(TEntry entry)
    {
        return entry == geReentered ? "busy, command not sent: " : "busy too long, command not sent: ";
    }
    void Leave();
    bool Busy() const { return FBusy.load(std::memory_order_acquire); }

private:
    bool TryTake();

    std::atomic<bool> FBusy{false};
    std::atomic<std::thread::id> FOwner{};
    TWakeWait FFree;
};

// Holds the gate for one scope once Enter succeeded.
class TExchangeTurn {
public:
    TExchangeTurn(TExchangeGate& gate, unsigned timeoutMs) : FGate(gate), FEntry(gate.Enter(timeoutMs)) {}
    ~TExchangeTurn()
    {
        if (FEntry == TExchangeGate::geEntered)
            FGate.Leave();
    }
    TExchangeTurn(const TExchangeTurn&) = delete;
    TExchangeTurn& operator=(const TExchangeTurn&) = delete;

    TExchangeGate::TEntry Entry() const { return FEntry; }

private:
    TExchangeGate& FGate;
    TExchangeGate::TEntry FEntry;
};

} // namespace lumocal
