#pragma once
#include <condition_variable>
#include <functional>
#include <mutex>

#include <QObject>

namespace lumocal {

// True on the thread that owns the application object (the UI thread).
bool IsUiThread();

// Waits ms milliseconds. On the UI thread events keep being dispatched (timers,
// serial reception) while the thread blocks in the event loop; elsewhere it sleeps.
void Delay(unsigned ms);

// A wait for a condition that another party makes true and then announces with
// Notify(). On the UI thread the wait runs the event loop, so the party that
// makes the condition true may itself run on the UI thread; on other threads it
// blocks on a condition variable. Never spins.
class TWakeWait : public QObject {
    Q_OBJECT
public:
    // Returns pred() as seen when the wait ended (condition met or deadline).
    bool WaitUntil(const std::function<bool()>& pred, unsigned timeoutMs);
    void Notify();

signals:
    void notified();

private:
    bool WaitOnUiThread(const std::function<bool()>& pred, unsigned timeoutMs);
    bool WaitOnWorker(const std::function<bool()>& pred, unsigned timeoutMs);

    std::mutex FMutex;
    std::condition_variable FCond;
};

} // namespace lumocal
