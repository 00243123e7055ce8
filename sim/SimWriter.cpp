#include "SimWriter.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unistd.h>

#include "SimLog.h"
#include "Tick.h"

namespace lumocal::sim {

namespace {

constexpr qsizetype kMaxQueuedBytes = 4 * 1024 * 1024;

} // namespace

TSimWriter::TSimWriter() {
    FDueTimer.setSingleShot(true);
    FDueTimer.setTimerType(Qt::PreciseTimer);
    connect(&FDueTimer, &QTimer::timeout, this, &TSimWriter::Flush);
}

void TSimWriter::Attach(int fd) {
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
}

void TSimWriter::Send(const QByteArray& bytes, int delayMs, int chunkBytes, int gapMs) {
    if (FFd < 0 || bytes.isEmpty())
        return;
    if (FQueuedBytes + bytes.size() > kMaxQueuedBytes) {
        qCWarning(lcSim) << "station does not read; dropping" << bytes.size() << "bytes of output";
        return;
    }
    const qsizetype step = chunkBytes > 0 ? chunkBytes : bytes.size();
    uint64_t due = std::max(GetTickCount() + static_cast<uint64_t>(std::max(delayMs, 0)), FLastDue);
    for (qsizetype at = 0; at < bytes.size(); at += step) {
        FQueue.push_back({bytes.mid(at, step), due});
        FLastDue = due;
        due += static_cast<uint64_t>(std::max(gapMs, 0));
    }
    FQueuedBytes += bytes.size();
    Flush();
}

void TSimWriter::Flush() {
    const uint64_t now = GetTickCount();
    while (!FQueue.empty() && FQueue.front().Due <= now) {
        if (!WriteHead())
            return;
    }
    if (!FQueue.empty())
        FDueTimer.start(static_cast<int>(FQueue.front().Due - now));
}

// False when writing has to pause: no room (resumed by the notifier) or a failure.
bool TSimWriter::WriteHead() {
    TChunk& head = FQueue.front();
    const ssize_t n = ::write(FFd, head.Bytes.constData(), static_cast<size_t>(head.Bytes.size()));
    if (n < 0 && errno == EINTR)
        return true;
    if (n < 0 && errno == EAGAIN) {
        FRoom->setEnabled(true);
        return false;
    }
    if (n < 0) {
        qCWarning(lcSim) << "write to pty failed:" << std::strerror(errno);
        Drop();
        return false;
    }
    FQueuedBytes -= n;
    if (n < head.Bytes.size())
        head.Bytes.remove(0, n);
    else
        FQueue.pop_front();
    return true;
}

void TSimWriter::Drop() {
    FDueTimer.stop();
    if (FRoom)
        FRoom->setEnabled(false);
    FQueue.clear();
    FQueuedBytes = 0;
    FLastDue = 0;
}

} // namespace lumocal::sim
