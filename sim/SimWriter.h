#pragma once
#include <cstdint>
#include <deque>
#include <memory>

#include <QByteArray>
#include <QObject>
#include <QSocketNotifier>
#include <QTimer>

namespace lumocal::sim {

// An instrument's output towards the station: chunks written to the pty master at
// their due time. When the station stops reading, the rest waits for room instead of
// blocking the sim thread, up to a cap beyond which answers are dropped.
class TSimWriter : public QObject {
    Q_OBJECT
public:
    TSimWriter();

    // Starts writing to fd; -1 stops and drops whatever is pending.
    void Attach(int fd);
    // Queues bytes: the first chunk after delayMs, then one chunk of chunkBytes every
    // gapMs (chunkBytes 0: all in one write). Output stays in order.
    void Send(const QByteArray& bytes, int delayMs = 0, int chunkBytes = 0, int gapMs = 0);

private:
    struct TChunk {
        QByteArray Bytes;
        uint64_t Due;
    };

    void Flush();
    bool WriteHead();
    void Drop();

    int FFd = -1;
    std::deque<TChunk> FQueue;
    qsizetype FQueuedBytes = 0;
    uint64_t FLastDue = 0;
    QTimer FDueTimer;
    std::unique_ptr<QSocketNotifier> FRoom;
};

} // namespace lumocal::sim
