/*
 * Moves an instrument's scheduled output onto the pty descriptor. Send and SetFlood feed the
 * TSimWireSchedule, and Flush loops: finish the piece in FOut, ask the schedule for the next
 * piece, and either take it or arm the single-shot timer for when it is due. When the write would
 * block, WriteOut enables the write notifier, whose signal disables it again and calls Flush.
 * Attach and Drop empty the schedule and the partly written piece.
 */
#include "SimWriter.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

#include "SimLog.h"

namespace lumocal::sim {

namespace {

// Cap on bytes queued in the schedule; the flood does not count towards it.
constexpr qsizetype kMaxQueuedBytes = 4 * 1024 * 1024;

} // namespace

TSimWriter::TSimWriter(const TSimLineRate& rate, uint32_t seed) : FSchedule(rate, seed) {
    FDueTimer.setSingleShot(true);
    FDueTimer.setTimerType(Qt::PreciseTimer);
    connect(&FDueTimer, &QTimer::timeout, this, &TSimWriter::Flush);
}

void TSimWriter::Attach(int fd) {
    // Pending output for the old descriptor is discarded, so none of it reaches the new one.
    Drop();
    // The notifier must go before its descriptor is closed by the caller.
    FRoom.reset();
    FFd = fd;
    if (fd < 0)
        return;
    FRoom = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Write);
    FRoom->setEnabled(false);
    connect(FRoom.get(), &QSocketNotifier::activated, this, [this] {
        FRoom->setEnabled(false);
        Flush();
    });
    // Starts a flood that was set before the descriptor was attached.
    Flush();
}

void TSimWriter::Send(const QByteArray& bytes, const TSimTiming& timing) {
    if (FFd < 0 || bytes.isEmpty())
        return;
    // The whole answer is dropped, never a part of it, so the station sees no cut answers.
    if (FSchedule.QueuedBytes() + bytes.size() > kMaxQueuedBytes) {
        qCWarning(lcSim) << "station does not read; dropping" << bytes.size() << "bytes of output";
        return;
    }
    FSchedule.Add(bytes, timing, TSimClock::now());
    Flush();
}

void TSimWriter::SetFlood(const QByteArray& line) {
    FSchedule.SetFlood(line);
    Flush();
}

void TSimWriter::Flush() {
    if (FFd < 0)
        return;
    for (;;) {
        if (!WriteOut())
            return;
        const TSimClock::time_point now = TSimClock::now();
        const TSimWireSchedule::TPiece* piece = FSchedule.Next(now);
        if (!piece)
            return;
        if (piece->Due > now) {
            // Rounded up: a piece is never written before its bytes have crossed the line.
            FDueTimer.start(std::chrono::ceil<std::chrono::milliseconds>(piece->Due - now));
            return;
        }
        // Copied before Take, because Take resets the plan that owns the piece the pointer refers
        // to.
        FOut = piece->Bytes;
        FSchedule.Take(now);
    }
}

bool TSimWriter::WriteOut() {
    while (!FOut.isEmpty()) {
        const ssize_t n = ::write(FFd, FOut.constData(), static_cast<size_t>(FOut.size()));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN) {
            FRoom->setEnabled(true);
            return false;
        }
        if (n < 0) {
            qCWarning(lcSim) << "write to pty failed, output stops until replugged:"
                             << std::strerror(errno);
            // The notifier stays until the next Attach: this may run inside its signal.
            Drop();
            FFd = -1;
            return false;
        }
        // A partial write leaves the rest in FOut for the next pass of the loop.
        FOut.remove(0, n);
    }
    return true;
}

void TSimWriter::Drop() {
    FDueTimer.stop();
    if (FRoom)
        FRoom->setEnabled(false);
    FSchedule.Clear();
    FOut.clear();
}

} // namespace lumocal::sim
