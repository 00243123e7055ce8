#pragma once
#include <memory>

#include <QList>
#include <QObject>
#include <QSocketNotifier>

namespace lumocal::sim {

// Turns process signals into events of the owning thread's event loop: the handler only
// writes the signal number into a pipe. One instance per process.
class TSimSignalPipe : public QObject {
    Q_OBJECT
public:
    explicit TSimSignalPipe(const QList<int>& signalNumbers);
    ~TSimSignalPipe() override;

signals:
    void received(int signalNumber);

private:
    void Drain();

    QList<int> FSignals;
    std::unique_ptr<QSocketNotifier> FNotifier;
};

} // namespace lumocal::sim
