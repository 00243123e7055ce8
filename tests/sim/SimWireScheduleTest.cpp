// The line's schedule on a stepped clock: pieces, pacing, unpaced timing and the flood.
#include <algorithm>
#include <set>

#include <QList>
#include <gtest/gtest.h>

#include "SimWireSchedule.h"

using namespace lumocal::sim;
using namespace std::chrono_literals;

namespace {

using TPiece = TSimWireSchedule::TPiece;

const TSimLineRate kRate{115200, 10};
const TSimClock::time_point kStart = TSimClock::time_point{} + 1h;
const QByteArray kFlood = "FLOOD\r\n";

// The text repeats the alphabet, so Text(28) is "a…zab". Any reordering or lost byte therefore
// shows up in the Joined comparison.
QByteArray Text(qsizetype size) {
    QByteArray text;
    for (qsizetype i = 0; i < size; ++i)
        text.append(char('a' + i % 26));
    return text;
}

QByteArray Joined(const QList<TPiece>& pieces) {
    QByteArray all;
    for (const TPiece& piece : pieces)
        all += piece.Bytes;
    return all;
}

// Takes every piece the moment it is due, as the writer does, up to `until`.
class Line {
public:
    Line() : FSchedule(kRate, 7) {}

    // Next(FNow) returns the next piece, or null once nothing is queued; a piece due after `until`
    // stays queued. FNow only moves forward, to each piece's due time, before Take removes it. At
    // the end FNow jumps to `until`, so a later call continues from there.
    QList<TPiece> RunUntil(TSimClock::time_point until) {
        QList<TPiece> pieces;
        while (const TPiece* piece = FSchedule.Next(FNow)) {
            if (piece->Due > until)
                break;
            FNow = std::max(FNow, piece->Due);
            pieces.append(*piece);
            FSchedule.Take(FNow);
        }
        FNow = std::max(FNow, until);
        return pieces;
    }
    QList<TPiece> RunAll() { return RunUntil(TSimClock::time_point::max()); }

    TSimWireSchedule FSchedule;
    TSimClock::time_point FNow = kStart;
};

// For each size: every piece is at most kMaxPieceBytes, every piece but the last is at least
// kMinPieceBytes, consecutive pieces are at least kPieceGap apart, and no piece is due before the
// wire time of all bytes up to its end.
TEST(SimWireScheduleTest, PacedAnswerCrossesTheLineInBridgePieces) {
    for (const qsizetype size : {1, 3, 64, 65, 1000}) {
        Line line;
        const QByteArray answer = Text(size);
        line.FSchedule.Add(answer, {}, kStart);
        const QList<TPiece> pieces = line.RunAll();
        ASSERT_EQ(Joined(pieces), answer) << size;
        qsizetype crossed = 0;
        std::set<qsizetype> sizes;
        for (qsizetype i = 0; i < pieces.size(); ++i) {
            const qsizetype pieceSize = pieces[i].Bytes.size();
            sizes.insert(pieceSize);
            EXPECT_LE(pieceSize, TSimWireSchedule::kMaxPieceBytes) << size;
            if (i + 1 < pieces.size()) {
                EXPECT_GE(pieceSize, TSimWireSchedule::kMinPieceBytes) << size;
            }
            if (i > 0) {
                EXPECT_GE(pieces[i].Due - pieces[i - 1].Due, TSimWireSchedule::kPieceGap) << size;
            }
            crossed += pieceSize;
            // No byte is handed on before it has crossed the line at 115200 baud.
            EXPECT_GE(pieces[i].Due, kStart + kRate.WireTime(crossed)) << size << " piece " << i;
        }
        if (size == 1000) {
            EXPECT_GE(sizes.size(), 3u) << "piece sizes vary";
            EXPECT_GE(pieces.last().Due - kStart, 86ms); // 1000 bytes x 86.8 us
        }
    }
}

// The second answer is queued behind the first and may not start at kStart. Its last byte is due
// no earlier than 50 ms plus the wire time of all 106 bytes (100 + 6).
TEST(SimWireScheduleTest, DelayAndQueueKeepTheLineSerial) {
    Line line;
    line.FSchedule.Add(Text(100), {.DelayMs = 50}, kStart);
    line.FSchedule.Add("second", {}, kStart);
    const QList<TPiece> pieces = line.RunAll();
    EXPECT_EQ(Joined(pieces), Text(100) + "second");
    EXPECT_GE(pieces.first().Due, kStart + 50ms + kRate.WireTime(pieces.first().Bytes.size()));
    EXPECT_GE(pieces.last().Due, kStart + 50ms + kRate.WireTime(106));
    EXPECT_EQ(line.FSchedule.QueuedBytes(), 0);
}

// Tracing the second case: 10 bytes in chunks of 4 give pieces of 4, 4 and 2. The first waits out
// the 100 ms delay and each later one adds a 20 ms gap, giving 100, 120 and 140 ms. Line pacing is
// ignored throughout.
TEST(SimWireScheduleTest, UnpacedAnswersKeepTheirOwnTiming) {
    const struct {
        TSimTiming Timing;
        QList<qsizetype> Sizes;
        QList<TSimClock::duration> Dues; // from the start
    } cases[] = {
        {{.Paced = false}, {10}, {0ms}},
        {{.Paced = false, .DelayMs = 100, .ChunkBytes = 4, .GapMs = 20},
         {4, 4, 2},
         {100ms, 120ms, 140ms}},
    };
    for (const auto& c : cases) {
        Line line;
        line.FSchedule.Add(Text(10), c.Timing, kStart);
        const QList<TPiece> pieces = line.RunAll();
        ASSERT_EQ(pieces.size(), c.Sizes.size());
        for (qsizetype i = 0; i < pieces.size(); ++i) {
            EXPECT_EQ(pieces[i].Bytes.size(), c.Sizes[i]);
            EXPECT_EQ(pieces[i].Due - kStart, c.Dues[i]);
        }
    }
}

// Whole flood lines only, with `answer` (if any) once and between two of them.
bool IsFloodAround(QByteArray all, const QByteArray& answer) {
    // The answer must start at a multiple of the 7-byte flood line, that is, on a line boundary.
    // Once it is removed, the rest must be whole flood lines only: "FLOOD\r\n" + answer +
    // "FLOOD\r\n" passes with the answer at 7.
    if (!answer.isEmpty()) {
        const qsizetype at = all.indexOf(answer);
        if (at < 0 || at % kFlood.size() != 0)
            return false;
        all.remove(at, answer.size());
    }
    return all.size() % kFlood.size() == 0 && all == kFlood.repeated(all.size() / kFlood.size());
}

// One second at 115200 baud and 10 bits a byte carries 11520 bytes, or 1645 whole 7-byte lines, so
// the 1400-line floor leaves some slack.
TEST(SimWireScheduleTest, FloodFillsTheLineAtItsRateAndNeverBreaksAnAnswer) {
    Line line;
    line.FSchedule.SetFlood(kFlood);
    const QList<TPiece> second = line.RunUntil(kStart + 1s);
    const QByteArray flood = Joined(second);
    EXPECT_TRUE(IsFloodAround(flood, {}));
    for (const TPiece& piece : second)
        EXPECT_LE(piece.Bytes.size(), TSimWireSchedule::kMaxPieceBytes);
    // Thousands of lines a second, and never more than 115200 baud carries.
    const qsizetype lines = flood.size() / kFlood.size();
    EXPECT_GE(lines, 1400);
    EXPECT_LE(flood.size(), 11520);

    // An answer waits out its delay under the flood, then goes whole; the flood goes on.
    const TSimClock::time_point sent = line.FNow;
    const QByteArray answer = "GFK722 V3.14\r\nOK\r\n";
    line.FSchedule.Add(answer, {.DelayMs = 100}, sent);
    const QList<TPiece> around = line.RunUntil(sent + 300ms);
    const QByteArray all = Joined(around);
    EXPECT_TRUE(IsFloodAround(all, answer)) << all.toStdString();
    // The 100 ms delay is worth about 1152 bytes, or some 164 flood lines, so at least 100 lines
    // must come before the answer.
    EXPECT_GE(all.indexOf(answer), 100 * kFlood.size()) << "flood during the delay";
    EXPECT_TRUE(all.endsWith(kFlood));
}

// After 10 ms the flood is mid-stream. The unpaced answer must still wait for the line in
// progress, and land on a line boundary.
TEST(SimWireScheduleTest, FloodStopsAtOnceAndUnpacedAnswersWaitForTheLineInProgress) {
    Line line;
    line.FSchedule.SetFlood(kFlood);
    line.RunUntil(kStart + 10ms);
    ASSERT_NE(line.FSchedule.Next(line.FNow), nullptr);
    line.FSchedule.Add("0\r\n", {.Paced = false}, line.FNow);
    const QByteArray all = Joined(line.RunUntil(line.FNow + 20ms));
    EXPECT_TRUE(IsFloodAround(all, "0\r\n")) << all.toStdString();

    line.FSchedule.SetFlood({});
    // Once the flood is cleared, nothing is left queued: Next returns null at once.
    EXPECT_EQ(line.FSchedule.Next(line.FNow), nullptr);
}

} // namespace
