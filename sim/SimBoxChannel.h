#pragma once
#include <QLocalServer>
#include <QObject>

namespace lumocal::sim {

class TSimIL1700;

// The calibration box's side of the simulated box library: a local socket in the port
// folder. A request is one line, answered by one line:
//   "HELLO" -> "OK"; "BUTTON n" -> "OK" or "ERROR"; "STATE" -> "1" while the IL1700
//   integrates, else "0"; "PORT" -> the box's port name; anything else -> "ERROR".
// Lives on the sim thread.
class TSimBoxChannel : public QObject {
    Q_OBJECT
public:
    // Requests longer than this are answered "ERROR" and the connection closed.
    static constexpr qsizetype kMaxRequest = 64;

    TSimBoxChannel(const QString& socketPath, TSimIL1700& il1700);
    ~TSimBoxChannel() override;

    // The answer to one request line (without its line end).
    QByteArray Answer(const QByteArray& request);

private:
    void Accept();

    TSimIL1700& FIL1700;
    QLocalServer FServer;
};

} // namespace lumocal::sim
