/*
 * Counts lines per link, source and severity in a fixed array of 64 slots guarded by one mutex.
 * Admit finds or claims a slot, restarts the window once the interval has passed and lets Burst
 * lines through, counting the rest. FNextDue caches the earliest window end that still holds a
 * count. This lets SendDueSummaries return after one atomic load while nothing is pending.
 */
#include "LogRateLimit.h"

#include <algorithm>

#include "Tick.h"

namespace lumocal {

namespace {

int64_t MonotonicMs()
{
    return static_cast<int64_t>(GetTickCount());
}

QString LinkPrefix(const QString& link)
{
    return link.isEmpty() ? QString() : link + QStringLiteral(": ");
}

} // namespace

TLogRateLimiter::TLogRateLimiter(TLogRateRule rule, TSend send)
    : FRule(rule), FSend(std::move(send)), FClock(&MonotonicMs)
{
}

bool TLogRateLimiter::Admit(const QString& link, TDebSrc source, TSysLogSeverity severity)
{
    const int64_t now = Now();
    std::lock_guard lock(FMutex);
    TKey& key = Slot(link, source, severity, now);
    key.LastUse = now;
    if (WindowEnded(key, now)) {
        SendSummary(key);
        key.WindowStart = now;
        key.Passed = 0;
    }
    if (key.Passed < FRule.Burst) {
        ++key.Passed;
        return true;
    }
    // Only the first held-back line of a window sends the notice and pulls FNextDue earlier; later
    // ones only count.
    if (key.Suppressed++ == 0) {
        SendSuppressionStart(key);
        FNextDue.store(std::min(FNextDue.load(), key.WindowStart + FRule.IntervalMs));
    }
    return false;
}

void TLogRateLimiter::SendDueSummaries()
{
    const int64_t due = FNextDue.load(std::memory_order_relaxed);
    // Unlocked fast path: a stale value only delays or repeats a check, because the loop below
    // re-tests each key under the lock.
    if (due == kNothingDue || Now() < due)
        return;
    std::lock_guard lock(FMutex);
    const int64_t now = Now();
    for (TKey& key : FKeys)
        if (WindowEnded(key, now))
            SendSummary(key);
}

void TLogRateLimiter::SendAllSummaries()
{
    std::lock_guard lock(FMutex);
    for (TKey& key : FKeys)
        SendSummary(key);
}

// A clock read before another thread took the lock may lie before the
// window's start; that line still belongs to the window.
bool TLogRateLimiter::WindowEnded(const TKey& key, int64_t now) const
{
    return now - key.WindowStart >= FRule.IntervalMs;
}

TLogRateLimiter::TKey& TLogRateLimiter::Slot(const QString& link, int source, int severity,
                                             int64_t now)
{
    for (TKey& key : FKeys)
        if (key.Source == source && key.Severity == severity && key.Link == link)
            return key;
    TKey& key = LeastRecentlyUsed();
    // An evicted key's pending count goes out under its own link and source before the slot is
    // reused for the new key.
    SendSummary(key);
    key = TKey{link, source, severity, now, now, 0, 0};
    return key;
}

TLogRateLimiter::TKey& TLogRateLimiter::LeastRecentlyUsed()
{
    const auto free =
        std::find_if(FKeys.begin(), FKeys.end(), [](const TKey& key) { return key.Source < 0; });
    if (free != FKeys.end())
        return *free;
    return *std::min_element(FKeys.begin(), FKeys.end(),
                             [](const TKey& a, const TKey& b) { return a.LastUse < b.LastUse; });
}

void TLogRateLimiter::SendSummary(TKey& key)
{
    if (key.Suppressed == 0)
        return;
    Notify(key, [&key] {
        return QStringLiteral("%1%2 lines suppressed")
            .arg(LinkPrefix(key.Link))
            .arg(key.Suppressed);
    });
    // Recomputing over all slots keeps FNextDue at the earliest end among keys still counting, or
    // kNothingDue when none is.
    key.Suppressed = 0;
    UpdateNextDue();
}

void TLogRateLimiter::SendSuppressionStart(const TKey& key)
{
    Notify(key, [this, &key] {
        return QStringLiteral("%1more than %2 lines in %3 s, further lines suppressed")
            .arg(LinkPrefix(key.Link))
            .arg(FRule.Burst)
            .arg(static_cast<double>(FRule.IntervalMs) / 1000.0);
    });
}

// Out of memory while building the text: the notice is dropped, as any log
// line would be, and the caller goes on.
void TLogRateLimiter::Notify(const TKey& key, const std::function<QString()>& text) noexcept
{
    try {
        FSend(static_cast<TDebSrc>(key.Source), static_cast<TSysLogSeverity>(key.Severity), text());
    } catch (...) {
    }
}

void TLogRateLimiter::UpdateNextDue()
{
    int64_t due = kNothingDue;
    for (const TKey& key : FKeys)
        if (key.Suppressed > 0)
            due = std::min(due, key.WindowStart + FRule.IntervalMs);
    FNextDue.store(due);
}

} // namespace lumocal
