#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include <QCoreApplication>
#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>

#include "Action.h"
#include "Delay.h"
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

    EXPECT_FALSE(action.Execute());
    EXPECT_EQ(calls, QStringList{"update"});
    EXPECT_FALSE(action.isChecked());

    allowed = true;
    calls.clear();
    EXPECT_TRUE(action.Execute());
    EXPECT_EQ(calls, (QStringList{"update", "run checked"}));

    calls.clear();
    action.trigger(); // the menu path: the same order, one flip only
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
    EXPECT_FALSE(wait.WaitUntil([] { return false; }, 50));
    EXPECT_GE(GetTickCount() - start, 50u);
}

TEST(WakeWait, UiThreadWaitEndsWhenNotifiedFromItsOwnEvents)
{
    TWakeWait wait;
    bool flag = false;
    QTimer::singleShot(20, [&] {
        flag = true;
        wait.Notify();
    });
    const uint64_t start = GetTickCount();
    EXPECT_TRUE(wait.WaitUntil([&] { return flag; }, 5000));
    EXPECT_LT(GetTickCount() - start, 5000u);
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
    std::thread([] { ::kill(::getpid(), SIGUSR1); }).join();
    EXPECT_TRUE(test::WaitFor([&] { return calls == 2; }));
    EXPECT_TRUE(onUiThread);
    OnSignal(SIGUSR1, [] {});
}
