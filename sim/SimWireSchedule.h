#pragma once
#include <cstdint>
#include <deque>
#include <optional>
#include <random>

#include <QByteArray>

#include "SimClock.h"

namespace lumocal::sim {

// A serial line's speed: how long bytes take on the wire.
struct TSimLineRate {
    int Baud = 115200;
    int BitsPerByte = 10; // start bit, 8 data bits, stop bit
    TSimClock::duration WireTime(qsizetype bytes) const;
};

// How one answer goes out.
struct TSimTiming {
    bool Paced = true;  // at the line's rate, in pieces as a USB serial bridge hands them on
    int DelayMs = 0;    // before the first byte
    int ChunkBytes = 0; // unpaced: pieces of this many bytes (0: all in one)
    int GapMs = 0;      // unpaced: from one piece to the next
};

// What an instrument's line carries and when: answers in order, each cut into pieces;
// a flood fills the line whenever no answer is due. Pure bookkeeping on a given clock
// time, so the writer can sleep until the next piece is due and tests can step time.
class TSimWireSchedule {
public:
    // A bridge at 1 ms latency hands on a few bytes to one USB packet at a time.
    static constexpr int kMinPieceBytes = 3;
    static constexpr int kMaxPieceBytes = 64;
    static constexpr TSimClock::duration kPieceGap = std::chrono::milliseconds(1);

    struct TPiece {
        QByteArray Bytes;
        TSimClock::time_point Due;
    };

    TSimWireSchedule(const TSimLineRate& rate, uint32_t seed);

    void Add(const QByteArray& bytes, const TSimTiming& timing, TSimClock::time_point now);
    // From now on whole copies of `line` fill the idle line, at the line's rate whatever
    // the answers' timing; empty stops the flood.
    void SetFlood(const QByteArray& line);
    // The next piece, planned once and kept until taken; null when nothing is to be sent.
    const TPiece* Next(TSimClock::time_point now);
    // The piece from Next() was written at `now`.
    void Take(TSimClock::time_point now);
    // Drops every answer not yet taken; the flood stays as set.
    void Clear();
    qsizetype QueuedBytes() const { return FQueuedBytes; }

private:
    struct TAnswer {
        QByteArray Bytes;
        TSimTiming Timing;
        TSimClock::time_point NotBefore;
    };
    struct TPlan {
        TPiece Piece;
        TSimClock::time_point WireEnd; // the piece's last byte has crossed the line
        bool IsFlood = false;
    };

    void Plan(TSimClock::time_point now);
    TPlan PlanAnswerPiece();
    TPlan PlanFloodPiece(TSimClock::time_point now);
    TSimClock::time_point PacedDue(TSimClock::time_point wireEnd) const;
    int RandomInt(int low, int high);

    const TSimLineRate FRate;
    std::mt19937 FRandom;
    std::deque<TAnswer> FAnswers;
    qsizetype FSent = 0; // bytes of the first answer already taken
    qsizetype FQueuedBytes = 0;
    QByteArray FFloodLine;
    std::optional<TPlan> FPlanned;
    TSimClock::time_point FWireFree{};  // when the line has carried everything taken
    TSimClock::time_point FLastWrite{}; // when the last piece was written
};

} // namespace lumocal::sim
