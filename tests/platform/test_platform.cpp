/*
 * Checks the platform layer under the station. It covers actions whose update callback decides
 * whether they run, and UI-thread waits that keep dispatching events. It also covers hand-offs
 * between threads, a call worker that gives up on late calls, the gate that admits one exchange at
 * a time, a serial device on a pseudo-terminal, and signals delivered on the UI thread.
 */
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <future>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>

#include "Action.h"
#include "CallWorker.h"
#include "Delay.h"
#include "ExchangeGate.h"
#include "SerialDevice.h"
#include "SignalPipe.h"
#include "Tick.h"
#include "UiThread.h"
#include "WaitFor.h"

using namespace lumocal;

TEST(Action, UpdateDecidesAndAutoCheckFlipsBeforeExecute)
{
    QObject owner;
    TAction action(QStringLiteral("actTest"), QStringLiteral("Test"), &owner);
    bool allowed = false;
    QStringList calls;
    action.SetOnUpdate([&](TAction& a) {
        calls << QStringLiteral("update");
        a.setEnabled(allowed);
    });
    action.SetOnExecute([&](TAction& a) { calls << (a.isChecked() ? QStringLiteral("run checked") : QStringLiteral("run")); });
    action.SetAutoCheck(true);

    // While allowed is false, Execute runs only the update, finds the action disabled and returns
    // false, so it neither runs the callback nor flips the check.
    EXPECT_FALSE(action.Execute());
    EXPECT_EQ(calls, QStringList{"update"});
    EXPECT_FALSE(action.isChecked());

    allowed = true;
    calls.clear();
    // With auto-check on, the check flips before the execute callback runs, so the callback
    // already sees the action checked.
    EXPECT_TRUE(action.Execute());
    EXPECT_EQ(calls, (QStringList{"update", "run checked"}));

    calls.clear();
    action.trigger(); // the menu path: the same order, one flip only
    // The previous Execute left the action checked, so the single flip on trigger takes it back to
    // unchecked before the callback runs.
    EXPECT_EQ(calls, (QStringList{"update", "run"}));
    EXPECT_FALSE(action.isChecked());
}

TEST(Action, ListUpdatesWhenTheEventLoopGoesIdle)
{
    TActionList list(nullptr);
    TAction action(QStringLiteral("actIdle"), QStringLiteral("Idle"), nullptr);
    std::atomic<int> updates{0};
    action.SetOnUpdate([&](TAction&) { ++updates; });
    list.Add(&action);
    // Posts one event so the loop has work to finish and then goes idle, which is when the list
    // calls the action's update.
    QTimer::singleShot(0, [] {});
    EXPECT_TRUE(test::WaitFor([&] { return updates > 0; }, 2000));
}

TEST(Delay, UiThreadKeepsDispatchingWhileItWaits)
{
    bool fired = false;
    QTimer::singleShot(10, [&] { fired = true; });
    const uint64_t start = GetTickCount();
    Delay(60);
    EXPECT_GE(GetTickCount() - start, 60u);
    EXPECT_TRUE(fired);
}

TEST(Synchronize, RunsOnTheUiThreadAndWaitsForIt)
{
    std::atomic<bool> done{false};
    bool ranOnUi = false;
    std::thread worker([&] {
        Synchronize([&] { ranOnUi = IsUiThread(); });
        done = true;
    });
    // Joining at once would block the UI thread that Synchronize needs, so the test first waits
    // with WaitFor, which keeps dispatching, until the worker has finished.
    EXPECT_TRUE(test::WaitFor([&] { return done.load(); }, 5000));
    worker.join();
    EXPECT_TRUE(ranOnUi);
}

TEST(WakeWait, WorkerWakesOnNotifyAndTimesOutOtherwise)
{
    TWakeWait wait;
    std::atomic<bool> flag{false};
    std::atomic<bool> result{false};
    std::thread worker([&] { result = wait.WaitUntil([&] { return flag.load(); }, 5000); });
    QTimer::singleShot(20, [&] {
        flag = true;
        wait.Notify();
    });
    test::WaitFor([&] { return result.load(); }, 5000);
    worker.join();
    EXPECT_TRUE(result);

    const uint64_t start = GetTickCount();
    // With a predicate that never holds, WaitUntil returns false, and only after its full limit.
    EXPECT_FALSE(wait.WaitUntil([] { return false; }, 50));
    EXPECT_GE(GetTickCount() - start, 50u);
}

TEST(WakeWait, UiThreadWaitEndsWhenNotifiedFromItsOwnEvents)
{
    TWakeWait wait;
    bool flag = false;
    QTimer::singleShot(20, [&] {
        flag = true;
        // Notify comes from a timer on the waiting thread itself, so WaitUntil must keep
        // dispatching UI events to see it.
        wait.Notify();
    });
    const uint64_t start = GetTickCount();
    EXPECT_TRUE(wait.WaitUntil([&] { return flag; }, 5000));
    EXPECT_LT(GetTickCount() - start, 5000u);
}

// A library call that never returns costs its caller the limit once, then nothing.
TEST(CallWorker, ACallPastItsLimitLeavesTheWorkerStuck)
{
    TCallWorker worker;
    EXPECT_EQ(worker.Call<int>([] { return 7; }, 1000), 7);

    auto release = std::make_shared<std::promise<void>>();
    // The lambda takes its own copy of the shared future because it keeps running on the worker
    // after Call has given up on it.
    std::shared_future<void> released = release->get_future().share();
    TCallWorker::TOutcome outcome{};
    const uint64_t start = GetTickCount();
    // Past the 100 ms limit Call returns a default int, which reads as 0 here, and reports Overran
    // through outcome.
    EXPECT_FALSE(worker.Call<int>([released] { released.wait(); return 1; }, 100, &outcome));
    EXPECT_EQ(outcome, TCallWorker::TOutcome::Overran);
    EXPECT_GE(MsSince(start), 100u);
    // While that call still runs, a new Run is refused with Stuck rather than queued behind it.
    EXPECT_EQ(worker.Run([] {}, 1000), TCallWorker::TOutcome::Stuck);
    EXPECT_FALSE(worker.Idle());

    release->set_value();
    EXPECT_TRUE(test::WaitFor([&] { return worker.Idle(); }, 5000));
}

TEST(ExchangeGate, RefusesItsHolderAndLetsAnotherThreadWaitItsTurn)
{
    TExchangeGate gate;
    ASSERT_EQ(gate.Enter(100), TExchangeGate::geEntered);
    // A handler inside the holder's own wait must not start a second exchange.
    EXPECT_EQ(gate.Enter(100), TExchangeGate::geReentered);

    std::atomic<int> workerEntry{-1};
    std::thread worker([&] {
        workerEntry = gate.Enter(5000);
        if (workerEntry == TExchangeGate::geEntered)
            gate.Leave();
    });
    // The UI thread gives the gate up on a timer, dispatched while WaitFor runs, and the waiting
    // worker then enters within its 5000 ms.
    QTimer::singleShot(30, [&] { gate.Leave(); });
    EXPECT_TRUE(test::WaitFor([&] { return workerEntry.load() >= 0; }, 5000));
    worker.join();
    EXPECT_EQ(workerEntry.load(), TExchangeGate::geEntered);
    // One Leave from each thread frees the gate, so the reentered Enter took no hold of its own.
    EXPECT_FALSE(gate.Busy());
}

TEST(ExchangeGate, UiThreadWaitsForAWorkerExchangeAndGivesUpAtItsLimit)
{
    TExchangeGate gate;
    std::atomic<bool> held{false};
    std::promise<void> release;
    std::thread worker([&, ended = release.get_future()] {
        ASSERT_EQ(gate.Enter(100), TExchangeGate::geEntered);
        held = true;
        ended.wait(); // the worker's "exchange": ends when the UI thread says so
        gate.Leave();
    });
    ASSERT_TRUE(test::WaitFor([&] { return held.load(); }, 5000));
    EXPECT_EQ(gate.Enter(50), TExchangeGate::geTimedOut);
    // The UI thread keeps dispatching while it waits: this timer ends the worker's turn.
    QTimer::singleShot(20, [&] { release.set_value(); });
    EXPECT_EQ(gate.Enter(5000), TExchangeGate::geEntered);
    gate.Leave();
    worker.join();
}

TEST(SerialDevice, StalledWriteHoldsUpNeitherReceptionNorClose)
{
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    TSerialDevice device;
    ASSERT_TRUE(device.Open(ptsname(master)));
    ASSERT_TRUE(device.Apply(TLineSettings{}));

    // Nobody reads the other end, so the writer fills the line and waits for room.
    std::atomic<int> written{-2};
    // -2 means the write has not returned; a 1 MiB block cannot fit while nobody reads the master,
    // so the writer stalls.
    std::thread writer([&] {
        const std::vector<char> block(1 << 20, 'x');
        written = device.Write(block.data(), block.size(), 30000);
    });
    pollfd pending{master, POLLIN, 0};
    ASSERT_EQ(::poll(&pending, 1, 5000), 1);
    ASSERT_EQ(::write(master, "A", 1), 1);

    char byte = 0;
    EXPECT_TRUE(test::WaitFor([&] { return device.Queued() > 0; }, 5000));
    EXPECT_EQ(device.Read(&byte, 1), 1);
    EXPECT_EQ(byte, 'A');
    EXPECT_EQ(written.load(), -2) << "reception had to wait for the writer";

    // Close ends the stalled write early: it returns a count above 0 but below the whole block.
    device.Close();
    EXPECT_TRUE(test::WaitFor([&] { return written.load() != -2; }, 5000));
    writer.join();
    EXPECT_GT(written.load(), 0);
    EXPECT_LT(written.load(), 1 << 20);
    ::close(master);
}

TEST(SignalPipe, SignalsReachTheirHandlerOnTheUiThreadAndNoneIsLost)
{
    // Blocked and pending before it is caught, as in a program started with it blocked.
    sigset_t usr1;
    sigemptyset(&usr1);
    sigaddset(&usr1, SIGUSR1);
    ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, &usr1, nullptr), 0);
    ASSERT_EQ(::raise(SIGUSR1), 0);
    ASSERT_TRUE(CatchSignals({SIGUSR1}));
    int calls = 0;
    bool onUiThread = true;
    // Registered after the signal came: it waited for its handler.
    ASSERT_TRUE(OnSignal(SIGUSR1, [&] {
        ++calls;
        onUiThread = onUiThread && IsUiThread();
    }));
    EXPECT_TRUE(test::WaitFor([&] { return calls == 1; }));
    // A second signal sent from another thread is counted separately, not merged with the first.
    std::thread([] { ::kill(::getpid(), SIGUSR1); }).join();
    EXPECT_TRUE(test::WaitFor([&] { return calls == 2; }));
    EXPECT_TRUE(onUiThread);
    // Replaces the handler with an empty one because the registered lambda refers to this test's
    // locals, which end with the test.
    OnSignal(SIGUSR1, [] {});
}
