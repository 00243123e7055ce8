#include "ThreadDispatcher.h"

#include <QThread>

namespace lumocal {

void TThreadDispatcher::Run(const std::function<void()>& work) {
    if (QThread::currentThread() == thread()) {
        work();
        return;
    }
    // Shared with the queue, so the other thread never touches this stack frame.
    const auto call = std::make_shared<TCall>(TCall{work});
    std::unique_lock lock(FMutex);
    FPending.push_back(call);
    // Posted under the lock, so the event's creation is ordered before RunPending (which
    // takes the lock) and its deletion on the other thread, visibly to ThreadSanitizer.
    QMetaObject::invokeMethod(this, "RunPending", Qt::QueuedConnection);
    FDone.wait(lock, [&call] { return call->Finished; });
}

void TThreadDispatcher::RunPending() {
    std::unique_lock lock(FMutex);
    while (!FPending.empty()) {
        const std::shared_ptr<TCall> call = FPending.front();
        FPending.pop_front();
        lock.unlock();
        call->Work();
        lock.lock();
        call->Finished = true;
        FDone.notify_all();
    }
}

} // namespace lumocal
