#pragma once
#include <cstdint>

class QTimeZone;

namespace lumocal {

// The local time's offset from UTC over the years ahead, looked up without locks,
// allocation or system calls, so that the crash handler may use it. Filled once,
// before the handler is installed, from the zone's offset changes (daylight
// saving), so a crash line shows the local time of its moment.
class TUtcOffsetTable {
public:
    static constexpr int kMaxChanges = 64;
    static constexpr int kYearsAhead = 20;

    // The zone's offset at fromUtc and its changes over the next kYearsAhead years.
    // A zone that is invalid or disagrees with currentOffset at fromUtc gives
    // currentOffset for good.
    void Fill(const QTimeZone& zone, int64_t fromUtc, long currentOffset);
    // Seconds to add to a UTC time for the local time; async-signal-safe.
    long OffsetAt(int64_t utcSeconds) const;

private:
    long FInitial = 0;
    int FCount = 0;
    int64_t FChangeAt[kMaxChanges] = {};
    long FOffsetFrom[kMaxChanges] = {};
};

} // namespace lumocal
