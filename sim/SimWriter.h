#pragma once
#include <cstdint>
#include <memory>

#include <QByteArray>
#include <QObject>
#include <QSocketNotifier>
#include <QTimer>

#include "SimWireSchedule.h"

namespace lumocal::sim {

// An instrument's output towards the station: pieces written to the pty master when the
// schedule makes them due. Between pieces the sim thread's event loop sleeps on a timer,
// so it stays free for commands, other instruments and the request to stop. When the
// station stops reading, the rest waits for room instead of blocking the sim thread, up
// to a cap beyond which answers are dropped; a flood simply pauses.
class TSimWriter : public QObject {
    Q_OBJECT
public:
    TSimWriter(const TSimLineRate& rate, uint32_t seed);

    // Starts writing to fd; -1 stops and drops whatever is pending.
    void Attach(int fd);
    void Send(const QByteArray& bytes, const TSimTiming& timing);
    // Empty: no flood.
    void SetFlood(const QByteArray& line);

private:
    void Flush();
    // False when writing has to pause: no room (resumed by the notifier) or a failure.
    bool WriteOut();
    void Drop();

    int FFd = -1;
    TSimWireSchedule FSchedule;
    QByteArray FOut; // a piece not yet wholly written
    QTimer FDueTimer;
    std::unique_ptr<QSocketNotifier> FRoom;
};

} // namespace lumocal::sim
