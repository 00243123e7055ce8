#pragma once
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

namespace lumocal {

// Runs calls into a library that may block on a thread of its own, one after another.
// The caller waits (on the UI thread in the event loop, so the window keeps running)
// until its call has returned, its limit has passed, or the wait was ended from outside
// (QCoreApplication::exit on a stop). A call must own everything it touches: after a
// stop or an overrun it may still run when its caller has gone. A call that overran its
// limit leaves the worker stuck inside the library: every later call is refused at once.
class TCallWorker {
public:
    enum class TOutcome { Done, Stopped, Overran, Stuck };

    TCallWorker();
    // Joins the thread when every call has returned; otherwise leaves it to the library.
    ~TCallWorker();
    TCallWorker(const TCallWorker&) = delete;
    TCallWorker& operator=(const TCallWorker&) = delete;

    TOutcome Run(std::function<void()> call, unsigned limitMs);
    // The call's result when it returned in time.
    template <class R> std::optional<R> Call(std::function<R()> call, unsigned limitMs, TOutcome* outcome = nullptr)
    {
        auto result = std::make_shared<std::optional<R>>();
        const TOutcome o = Run([call = std::move(call), result] { *result = call(); }, limitMs);
        if (outcome != nullptr)
            *outcome = o;
        return o == TOutcome::Done ? *result : std::nullopt;
    }
    bool Stuck() const { return FStuck.load(); }
    // Every call handed over has returned: nothing runs inside the library.
    bool Idle() const;

    struct TState; // shared with the thread, which may outlive the worker

private:
    std::shared_ptr<TState> FState;
    std::thread FThread;
    std::atomic<bool> FStuck{false};
};

} // namespace lumocal
