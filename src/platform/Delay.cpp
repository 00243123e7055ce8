#include "Delay.h"

#include <chrono>
#include <thread>

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

namespace lumocal {

bool IsUiThread()
{
    auto* app = QCoreApplication::instance();
    return app != nullptr && QThread::currentThread() == app->thread();
}

void Delay(unsigned ms)
{
    if (!IsUiThread()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        return;
    }
    QEventLoop loop;
    QTimer deadline;
    deadline.setSingleShot(true);
    deadline.setTimerType(Qt::PreciseTimer);
    QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    deadline.start(static_cast<int>(ms));
    loop.exec();
}

bool TWakeWait::WaitUntil(const std::function<bool()>& pred, unsigned timeoutMs)
{
    if (pred())
        return true;
    return IsUiThread() ? WaitOnUiThread(pred, timeoutMs) : WaitOnWorker(pred, timeoutMs);
}

void TWakeWait::Notify()
{
    {
        // Under the lock: ordered after a worker's predicate check, and the queued
        // wake-up for a UI-thread wait is posted where ThreadSanitizer sees it ordered.
        std::lock_guard lock(FMutex);
        emit notified();
    }
    FCond.notify_all();
}

bool TWakeWait::WaitOnUiThread(const std::function<bool()>& pred, unsigned timeoutMs)
{
    QEventLoop loop;
    QTimer deadline;
    deadline.setSingleShot(true);
    deadline.setTimerType(Qt::PreciseTimer);
    QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    // Queued, so that a Notify() from inside this loop's own dispatch ends it too.
    // Made and removed under the lock that Notify emits under: Qt's connection list is
    // safe across threads by its own means, which ThreadSanitizer cannot see.
    QMetaObject::Connection conn;
    {
        std::lock_guard lock(FMutex);
        conn = QObject::connect(
            this, &TWakeWait::notified, &loop,
            [&] {
                std::lock_guard lock(FMutex); // pairs with Notify's posting under the lock
                if (pred())
                    loop.quit();
            },
            Qt::QueuedConnection);
    }
    deadline.start(static_cast<int>(timeoutMs));
    if (!pred())
        loop.exec();
    {
        std::lock_guard lock(FMutex);
        QObject::disconnect(conn);
    }
    return pred();
}

bool TWakeWait::WaitOnWorker(const std::function<bool()>& pred, unsigned timeoutMs)
{
    std::unique_lock lock(FMutex);
    return FCond.wait_for(lock, std::chrono::milliseconds(timeoutMs), pred);
}

} // namespace lumocal
