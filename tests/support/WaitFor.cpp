#include "WaitFor.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>

namespace lumocal::test {

bool WaitFor(const std::function<bool()>& pred, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    // Re-checks every few milliseconds while blocked in the event loop.
    QTimer tick;
    tick.start(5);
    while (!pred() && !deadline.hasExpired()) {
        QEventLoop loop;
        QObject::connect(&tick, &QTimer::timeout, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return pred();
}

} // namespace lumocal::test
