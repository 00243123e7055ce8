// The crash line's local time: the offset from UTC follows daylight saving.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QTimeZone>

#include "UtcOffsetTable.h"

namespace lumocal {
namespace {

// Builds an instant in UTC as seconds since the epoch, so the cases do not depend on the machine's
// own time zone.
int64_t Utc(int year, int month, int day, int hour, int minute, int second)
{
    return QDateTime(QDate(year, month, day), QTime(hour, minute, second), Qt::UTC).toSecsSinceEpoch();
}

TEST(CrashClock, OffsetFollowsTheZonesChanges)
{
    const QTimeZone berlin("Europe/Berlin");
    ASSERT_TRUE(berlin.isValid()) << "tzdata is needed";
    TUtcOffsetTable table;
    // The table starts at 1 March 2026 with one hour, Berlin's winter offset. The cases check the
    // offset on each side of both 2026 changes, and once ten years later.
    table.Fill(berlin, Utc(2026, 3, 1, 0, 0, 0), 3600);
    const struct {
        int64_t At;
        long Offset;
    } cases[] = {
        {Utc(2026, 3, 1, 0, 0, 0), 3600},
        {Utc(2026, 3, 29, 0, 59, 59), 3600},
        {Utc(2026, 3, 29, 1, 0, 0), 7200}, // summer time begins
        {Utc(2026, 10, 25, 0, 59, 59), 7200},
        {Utc(2026, 10, 25, 1, 0, 0), 3600}, // and ends
        {Utc(2036, 7, 1, 12, 0, 0), 7200},
    };
    for (const auto& c : cases)
        EXPECT_EQ(table.OffsetAt(c.At), c.Offset) << QDateTime::fromSecsSinceEpoch(c.At, Qt::UTC).toString().toStdString();
}

TEST(CrashClock, UnknownOrDisagreeingZoneKeepsTheCurrentOffset)
{
    const int64_t start = Utc(2026, 3, 1, 0, 0, 0);
    const int64_t summer = Utc(2026, 7, 1, 0, 0, 0);
    for (const QTimeZone& zone : {QTimeZone(), QTimeZone("Europe/Berlin")}) {
        TUtcOffsetTable table;
        // The invalid zone and Berlin, whose real offset at start is 3600, must both keep the
        // given -18000 in summer.
        table.Fill(zone, start, -18000); // the C library's word wins over Qt's
        EXPECT_EQ(table.OffsetAt(summer), -18000) << zone.id().toStdString();
    }
}

} // namespace
} // namespace lumocal
