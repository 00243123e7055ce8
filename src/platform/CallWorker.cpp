/*
 * Hands calls to one background thread through a shared state that the thread also owns, so it
 * outlives the worker. Run queues a call and numbers it, then waits on Returned until the Finished
 * count reaches that number. Serve pops calls in order, runs each outside the lock, counts it and
 * notifies. A wait that uses up its whole limit marks the worker stuck, and every later Run is
 * refused.
 */
#include "CallWorker.h"

#include <condition_variable>
#include <deque>
#include <mutex>

#include "Delay.h"
#include "Tick.h"

namespace lumocal {

struct TCallWorker::TState {
    std::mutex Mutex;
    std::condition_variable Wake;
    std::deque<std::function<void()>> Calls;
    uint64_t Queued = 0;   // calls handed over so far
    uint64_t Finished = 0; // calls returned so far
    bool Quit = false;
    TWakeWait Returned;

    bool HasFinished(uint64_t number)
    {
        std::lock_guard lock(Mutex);
        return Finished >= number;
    }
};

namespace {

std::function<void()> NextCall(TCallWorker::TState& state)
{
    std::unique_lock lock(state.Mutex);
    // A quit only ends the thread once the queue is empty: calls queued before it still run, and
    // the empty std::function returned then ends Serve's loop.
    state.Wake.wait(lock, [&] { return state.Quit || !state.Calls.empty(); });
    if (state.Calls.empty())
        return {};
    std::function<void()> call = std::move(state.Calls.front());
    state.Calls.pop_front();
    return call;
}

void Serve(const std::shared_ptr<TCallWorker::TState>& state)
{
    while (const std::function<void()> call = NextCall(*state)) {
        call();
        {
            std::lock_guard lock(state->Mutex);
            ++state->Finished;
        }
        // Outside the lock: a waiter's check takes the wait's lock first, then this one.
        state->Returned.Notify();
    }
}

} // namespace

TCallWorker::TCallWorker() : FState(std::make_shared<TState>()), FThread(Serve, FState) {}

TCallWorker::~TCallWorker()
{
    // Checked before Quit is set: a thread still inside a call cannot be joined without blocking
    // here, so it is detached and keeps its own reference to the state.
    const bool idle = Idle();
    {
        std::lock_guard lock(FState->Mutex);
        FState->Quit = true;
    }
    FState->Wake.notify_all();
    if (idle)
        FThread.join();
    else
        FThread.detach();
}

bool TCallWorker::Idle() const
{
    std::lock_guard lock(FState->Mutex);
    return FState->Finished == FState->Queued;
}

TCallWorker::TOutcome TCallWorker::Run(std::function<void()> call, unsigned limitMs)
{
    if (FStuck)
        return TOutcome::Stuck;
    uint64_t number = 0;
    {
        std::lock_guard lock(FState->Mutex);
        FState->Calls.push_back(std::move(call));
        number = ++FState->Queued;
    }
    FState->Wake.notify_all();
    const uint64_t start = GetTickCount();
    if (FState->Returned.WaitUntil([&] { return FState->HasFinished(number); }, limitMs))
        return TOutcome::Done;
    // Example: with a 500 ms limit, a wait that ends after 120 ms with the call unfinished was
    // ended from outside, so it counts as a stop, not an overrun.
    if (MsSince(start) < limitMs)
        return TOutcome::Stopped;
    FStuck = true;
    return TOutcome::Overran;
}

} // namespace lumocal
