#pragma once
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

#include <QObject>

namespace lumocal {

// Runs work on the thread this object lives on and waits until it is done; directly
// when called there. The work is handed over through a std::mutex and condition
// variable, so ThreadSanitizer sees the hand-over; Qt's queue only carries the wake-up.
class TThreadDispatcher : public QObject {
    Q_OBJECT
public:
    void Run(const std::function<void()>& work);

private slots:
    void RunPending();

private:
    struct TCall {
        std::function<void()> Work;
        bool Finished = false;
    };

    std::mutex FMutex;
    std::condition_variable FDone;
    std::deque<std::shared_ptr<TCall>> FPending;
};

} // namespace lumocal
