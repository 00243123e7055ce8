#include "SimWireSchedule.h"

#include <algorithm>

namespace lumocal::sim {

using std::chrono::milliseconds;

TSimClock::duration TSimLineRate::WireTime(qsizetype bytes) const {
    // Rounded up, so pieces added up never cross the line faster than the whole.
    const int64_t baud = std::max(Baud, 1);
    const int64_t nanoseconds =
        (static_cast<int64_t>(bytes) * BitsPerByte * int64_t{1'000'000'000} + baud - 1) / baud;
    return std::chrono::duration_cast<TSimClock::duration>(std::chrono::nanoseconds(nanoseconds));
}

TSimWireSchedule::TSimWireSchedule(const TSimLineRate& rate, uint32_t seed)
    : FRate(rate), FRandom(seed) {}

void TSimWireSchedule::Add(const QByteArray& bytes, const TSimTiming& timing,
                           TSimClock::time_point now) {
    if (bytes.isEmpty())
        return;
    FAnswers.push_back({bytes, timing, now + milliseconds(std::max(timing.DelayMs, 0))});
    FQueuedBytes += bytes.size();
}

void TSimWireSchedule::SetFlood(const QByteArray& line) {
    FFloodLine = line;
    if (line.isEmpty() && FPlanned && FPlanned->IsFlood)
        FPlanned.reset();
}

const TSimWireSchedule::TPiece* TSimWireSchedule::Next(TSimClock::time_point now) {
    if (!FPlanned)
        Plan(now);
    return FPlanned ? &FPlanned->Piece : nullptr;
}

void TSimWireSchedule::Take(TSimClock::time_point now) {
    if (!FPlanned)
        return;
    FWireFree = FPlanned->WireEnd;
    FLastWrite = now;
    if (!FPlanned->IsFlood) {
        const qsizetype size = FPlanned->Piece.Bytes.size();
        FQueuedBytes -= size;
        FSent += size;
        if (FSent == FAnswers.front().Bytes.size()) {
            FAnswers.pop_front();
            FSent = 0;
        }
    }
    FPlanned.reset();
}

void TSimWireSchedule::Clear() {
    FAnswers.clear();
    FSent = 0;
    FQueuedBytes = 0;
    FPlanned.reset();
    FWireFree = {};
    FLastWrite = {};
}

void TSimWireSchedule::Plan(TSimClock::time_point now) {
    // The flood never breaks into an answer, but runs on while the next one is not due.
    const bool answerWaits = !FAnswers.empty() && FSent == 0 && FAnswers.front().NotBefore > now;
    if (!FAnswers.empty() && (FFloodLine.isEmpty() || !answerWaits))
        FPlanned = PlanAnswerPiece();
    else if (!FFloodLine.isEmpty())
        FPlanned = PlanFloodPiece(now);
}

TSimWireSchedule::TPlan TSimWireSchedule::PlanAnswerPiece() {
    const TAnswer& answer = FAnswers.front();
    const qsizetype rest = answer.Bytes.size() - FSent;
    if (!answer.Timing.Paced) {
        const qsizetype size = answer.Timing.ChunkBytes > 0
                                   ? std::min<qsizetype>(answer.Timing.ChunkBytes, rest)
                                   : rest;
        const TSimClock::time_point due =
            FSent == 0 ? answer.NotBefore
                       : FLastWrite + milliseconds(std::max(answer.Timing.GapMs, 0));
        return {{answer.Bytes.mid(FSent, size), due}, std::max(due, FWireFree)};
    }
    // On a line slower than the bridge's latency every byte goes on by itself.
    const qsizetype piece =
        FRate.WireTime(1) > kPieceGap ? 1 : RandomInt(kMinPieceBytes, kMaxPieceBytes);
    const qsizetype size = std::min<qsizetype>(piece, rest);
    const TSimClock::time_point start =
        FSent == 0 ? std::max(FWireFree, answer.NotBefore) : FWireFree;
    const TSimClock::time_point wireEnd = start + FRate.WireTime(size);
    return {{answer.Bytes.mid(FSent, size), PacedDue(wireEnd)}, wireEnd};
}

TSimWireSchedule::TPlan TSimWireSchedule::PlanFloodPiece(TSimClock::time_point now) {
    // Whole lines only, so an answer that follows starts on a line of its own.
    const int maxLines = std::max(1, kMaxPieceBytes / static_cast<int>(FFloodLine.size()));
    const QByteArray bytes = FFloodLine.repeated(RandomInt(1, maxLines));
    // A writer woken a little late does not leave the line idle meanwhile; after a longer
    // pause the line was idle and starts now.
    const TSimClock::time_point start = FWireFree >= now - kPieceGap ? FWireFree : now;
    const TSimClock::time_point wireEnd = start + FRate.WireTime(bytes.size());
    return {{bytes, PacedDue(wireEnd)}, wireEnd, true};
}

TSimClock::time_point TSimWireSchedule::PacedDue(TSimClock::time_point wireEnd) const {
    return std::max(wireEnd, FLastWrite + kPieceGap);
}

int TSimWireSchedule::RandomInt(int low, int high) {
    return std::uniform_int_distribution<int>(low, high)(FRandom);
}

} // namespace lumocal::sim
