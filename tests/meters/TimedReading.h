#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <thread>

#include "Lightmeter.h"
#include "Tick.h"
#include "WaitFor.h"

namespace lumocal::test {

// One reading taken on a thread of its own, as the engine takes it, while the test's
// UI thread keeps receiving. Ended() is the tick at which the reading returned.
class TTimedReading {
public:
    explicit TTimedReading(std::function<double()> read)
        : FThread([this, read = std::move(read)] {
              FStarted = true;
              FValue = read();
              FEnded = GetTickCount();
          })
    {
    }
    ~TTimedReading() { FThread.join(); }
    TTimedReading(const TTimedReading&) = delete;
    TTimedReading& operator=(const TTimedReading&) = delete;

    bool Started() const { return FStarted.load(); }
    bool WaitEnded(int timeoutMs) { return WaitFor([this] { return FEnded.load() != 0; }, timeoutMs); }
    double Value() const { return FValue.load(); }
    uint64_t Ended() const { return FEnded.load(); }

private:
    std::atomic<bool> FStarted{false};
    std::atomic<double> FValue{0};
    std::atomic<uint64_t> FEnded{0};
    std::thread FThread; // last: starts once the fields exist
};

// A stopped reading ends this soon after the break, ms: well under the shortest wait it
// would otherwise sit out, with room for the sanitizers.
constexpr uint64_t kEndAfterBreakMs = 1000;

// Sets the meter's break once inFlight() holds; how long the reading then took to end,
// ms. A reading that was not in flight, or did not end, gives UINT64_MAX.
inline uint64_t MsToEndAfterBreak(ILightmeter& meter, TTimedReading& reading, const std::function<bool()>& inFlight)
{
    if (!WaitFor(inFlight, 10000) || reading.Ended() != 0)
        return UINT64_MAX;
    const uint64_t breakTick = GetTickCount();
    meter.SetBreak(true);
    return reading.WaitEnded(10000) ? reading.Ended() - breakTick : UINT64_MAX;
}

} // namespace lumocal::test
