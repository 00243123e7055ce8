/*
 * Copies a zone's UTC offset changes into fixed arrays once, so OffsetAt can answer by a plain
 * scan with no Qt calls; Fill must run before any lookup.
 */
#include "UtcOffsetTable.h"

#include <QDateTime>
#include <QTimeZone>

namespace lumocal {

void TUtcOffsetTable::Fill(const QTimeZone& zone, int64_t fromUtc, long currentOffset)
{
    FInitial = currentOffset;
    FCount = 0;
    const QDateTime from = QDateTime::fromSecsSinceEpoch(fromUtc, Qt::UTC);
    if (!zone.isValid() || zone.offsetFromUtc(from) != currentOffset)
        return;
    const QTimeZone::OffsetDataList changes = zone.transitions(from, from.addYears(kYearsAhead));
    for (const QTimeZone::OffsetData& change : changes) {
        if (FCount == kMaxChanges)
            break;
        FChangeAt[FCount] = change.atUtc.toSecsSinceEpoch();
        FOffsetFrom[FCount] = change.offsetFromUtc;
        ++FCount;
    }
}

long TUtcOffsetTable::OffsetAt(int64_t utcSeconds) const
{
    long offset = FInitial;
    // The scan keeps the offset of the last change at or before utcSeconds; times before the first
    // change get FInitial.
    for (int i = 0; i < FCount && FChangeAt[i] <= utcSeconds; ++i)
        offset = FOffsetFrom[i];
    return offset;
}

} // namespace lumocal
