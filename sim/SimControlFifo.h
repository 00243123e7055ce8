#pragma once
#include <memory>

#include <QObject>
#include <QSocketNotifier>
#include <QString>

#include "SimLineAssembler.h"

namespace lumocal::sim {

// The named pipe through which tests and operators hand a running simulator its control
// lines (echo "unplug lumo" > sim-control). Lines are read on the owning thread's event
// loop as they arrive; the pipe is removed again with this object.
class TSimControlFifo : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kName = "sim-control";

    explicit TSimControlFifo(const QString& portDir);
    ~TSimControlFifo() override;
    TSimControlFifo(const TSimControlFifo&) = delete;
    TSimControlFifo& operator=(const TSimControlFifo&) = delete;

    // Replaces a pipe an earlier run left behind; false, with the reason, when it cannot.
    bool Open(QString* error);

signals:
    void lineReceived(const QString& line);

private:
    void Read();

    const QString FPath;
    int FFd = -1;
    std::unique_ptr<QSocketNotifier> FNotifier;
    TSimLineAssembler FLines;
};

} // namespace lumocal::sim
