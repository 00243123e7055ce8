#pragma once
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>

#include <QString>

#include "Log.h"

namespace lumocal {

// At most Burst lines of one key pass within IntervalMs, counted from the
// key's first line; the interval starts afresh with the first line after it.
struct TLogRateRule {
    int64_t IntervalMs;
    int Burst;
};

// rsyslog's own defaults: far above what a working instrument sends (a reading
// every 500 ms), far below a flooding one (tens of thousands of lines a second).
inline constexpr TLogRateRule kLinkLineRate{5000, 200};

// Limits lines per link, debug source and severity, as rsyslog's rate limiter
// does. The first line held back sends "<link>: more than <Burst> lines in
// <Interval> s, further lines suppressed"; the count goes out as
// "<link>: <N> lines suppressed" with the key's first line after the interval,
// with any line sent after the interval, when the key is evicted, or at
// program end, whichever comes first. So no line is dropped without a trace,
// and no timer or thread is needed.
class TLogRateLimiter {
public:
    // Milliseconds from a monotonic clock.
    using TClock = int64_t (*)();
    // Sends one of the limiter's own lines under the key's source and severity.
    using TSend = std::function<void(TDebSrc, TSysLogSeverity, const QString&)>;

    TLogRateLimiter(TLogRateRule rule, TSend send);

    // True when the line may go out; a line held back is counted.
    bool Admit(const QString& link, TDebSrc source, TSysLogSeverity severity);
    // Sends the counts whose interval has ended; costs one atomic load while
    // nothing is held back.
    void SendDueSummaries();
    // Sends every count held, due or not (program end).
    void SendAllSummaries();

    // Tests drive time through this.
    void SetClock(TClock clock) { FClock.store(clock); }

private:
    struct TKey {
        QString Link;
        int Source = -1; // -1: a free slot
        int Severity = 0;
        int64_t WindowStart = 0;
        int64_t LastUse = 0;
        int Passed = 0;
        int64_t Suppressed = 0;
    };
    // Enough for every link and source of a station many times over; beyond
    // it the least recently used key makes room.
    static constexpr size_t kMaxKeys = 64;
    static constexpr int64_t kNothingDue = INT64_MAX;

    int64_t Now() const { return FClock.load(std::memory_order_relaxed)(); }
    bool WindowEnded(const TKey& key, int64_t now) const;
    // The lock is held in these.
    TKey& Slot(const QString& link, int source, int severity, int64_t now);
    TKey& LeastRecentlyUsed();
    void SendSummary(TKey& key);
    void SendSuppressionStart(const TKey& key);
    void Notify(const TKey& key, const std::function<QString()>& text) noexcept;
    void UpdateNextDue();

    const TLogRateRule FRule;
    const TSend FSend;
    std::atomic<TClock> FClock;
    std::mutex FMutex;
    std::array<TKey, kMaxKeys> FKeys;
    // End of the earliest interval that holds back lines.
    std::atomic<int64_t> FNextDue{kNothingDue};
};

} // namespace lumocal
