/*
 * Drives a TScriptEngine through its process list from the test's thread, the way the workbench
 * does. It checks which operations run, the hand-overs the callback sees, and the status, data and
 * log lines each entry ends with. Entries 0 to 2 are the fixed Wait, Zero and Finished entries
 * that init leaves. Add appends scripted entries from index 3, keyed by their index, so Calls
 * gives the run order. A run starts with SetmyProcessID(0) and ResumeProcessList, and a hand-over
 * of index 2 marks the end of a pass through the list.
 */
#include <algorithm>
#include <atomic>
#include <mutex>

#include <QStringList>
#include <gtest/gtest.h>

#include "Delay.h"
#include "FktTestTables.h"
#include "K722Capabilities.h"
#include "LogCapture.h"
#include "QtPrint.h"
#include "ScriptEngine.h"
#include "WaitFor.h"

namespace lumocal {
namespace {

using test::TLogCapture;
using test::TScriptEngine;
using test::WaitFor;

const auto* const gLog = ::testing::AddGlobalTestEnvironment(new TLogCapture);

// These scripts report nothing and end at once, one succeeding and one failing.
bool Succeeds(TScriptEngine&, TColorList) { return true; }
bool Fails(TScriptEngine&, TColorList) { return false; }

TCallbackRec Record(int32_t processID, const QString& msg)
{
    TCallbackRec rec;
    rec.Clear();
    rec.processID = processID;
    rec.msg = msg;
    return rec;
}

// The engine driven from the UI thread as the workbench drives it; every hand-over
// is recorded by the callback, which also checks that it runs on the UI thread.
class EngineRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        FEngine->SetOnMessage([this](const QString& text) { FMessages << text; });
        FEngine->Setcallback([this](int32_t step) {
            FNotified.push_back(step);
            // The message is read from the entry at the handed-over index at the moment of the
            // hand-over, so later changes to that entry do not alter it.
            FNotifiedMsgs << FEngine->myProcess().at(static_cast<size_t>(step)).msg;
            // Counts hand-overs that arrive outside the UI thread; TearDown expects the count to
            // be zero.
            FOffUiThread += !IsUiThread();
            if (FOnNotify)
                FOnNotify(step);
        });
        FEngine->init();
    }

    void TearDown() override
    {
        FEngine->Stop(); // while the callback's records still exist: it may be handing over
        EXPECT_EQ(FOffUiThread, 0) << "hand-overs outside the UI thread";
    }

    int32_t Add(TProcessType type, TProcessState state, TScriptEngine::TScript script, TColorList color = clW)
    {
        TProcess p;
        p.procType = type;
        p.status = state;
        p.color = color;
        // The key is the list size before adding, which is the index ProcessAdd gives the entry,
        // so Calls lists entry indices.
        p.process = FEngine->Operation(static_cast<int>(FEngine->myProcess().size()), std::move(script));
        return FEngine->ProcessAdd(p);
    }

    // Start as the workbench starts a run.
    void Start()
    {
        FEngine->SetmyProcessID(0);
        FEngine->ResumeProcessList();
    }

    // Counts hand-overs of index 2, the Finished entry, which happen once per pass through the
    // list.
    int Halts() const { return static_cast<int>(std::count(FNotified.begin(), FNotified.end(), 2)); }

    // Until the engine has run past the list for the n-th time and stands at index 3.
    bool WaitHalted(int n)
    {
        // A pass has ended, processing is off, and the current index is back at 3, the first added
        // entry.
        return WaitFor([&] { return Halts() >= n && !FEngine->GetProcessing() && FEngine->GetmyProcessID() == 3; });
    }

    const TProcess& Entry(int pid) const { return FEngine->myProcess().at(static_cast<size_t>(pid)); }

    TEngineOwner<TScriptEngine> FEngine = CreateEngine<TScriptEngine>(true);
    std::vector<int32_t> FNotified;
    QStringList FNotifiedMsgs;
    QStringList FMessages;
    int FOffUiThread = 0;
    // Optional hook run after each hand-over is recorded; tests use it to pause or redirect the
    // run from inside the callback.
    std::function<void(int32_t)> FOnNotify;
};

TEST_F(EngineRun, InitReportsTheMissingMeterAndLeavesTheFixedEntries)
{
    // Without a light meter, init sends exactly this one message.
    EXPECT_EQ(FMessages, QStringList{"No fLightmeter inited"});
    ASSERT_EQ(FEngine->myProcess().size(), 3u);
    const char* const names[] = {"Wait", "Zero", "Finished"};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(Entry(i).name, names[i]);
        EXPECT_EQ(Entry(i).ID, i);
        EXPECT_EQ(Entry(i).procType, ptInfo);
        EXPECT_EQ(Entry(i).status, csReserved);
    }
    EXPECT_NE(FEngine->GetK720Comm(), nullptr);
}

TEST_F(EngineRun, EachEntryEndsByItsResultAndEveryReportIsHandedOver)
{
    std::atomic<int> onUiThread{0};
    Add(ptLProg, csEnabled, [&](TScriptEngine& engine, TColorList) {
        onUiThread += IsUiThread();
        TCallbackRec rec = Record(-1, "measuring");
        rec.Candela1 = 1.5;
        engine.Report(rec);
        engine.WaitWithNotice(20);
        return true;
    });
    Add(ptLProg, csEnabled, [](TScriptEngine& engine, TColorList) {
        engine.Report(Record(7, "elsewhere"));
        return false;
    });
    Add(ptTLProg, csEnabled, Succeeds);
    // The entry is added as failed, yet it still runs, as key 6 in Calls shows.
    Add(ptTLProg, csFailed, Fails);
    Start();
    ASSERT_TRUE(WaitHalted(1));
    ASSERT_TRUE(WaitFor([&] { return FNotified.size() >= 9; })) << "the first wait notice after the run";

    // The script ran on the engine thread, never on the UI thread.
    EXPECT_EQ(onUiThread, 0);
    EXPECT_EQ(FEngine->Calls(), (std::vector<int>{3, 4, 5, 6}));
    // The nine hand-overs in order: entry 3 three times (its report, then two notices while
    // waiting), entry 4 twice, entries 5 and 6 once each, 2 when the pass ends, then 3 again for
    // the first idle notice.
    EXPECT_EQ(FNotified, (std::vector<int32_t>{3, 3, 3, 4, 4, 5, 6, 2, 3}));
    EXPECT_EQ(FNotifiedMsgs,
              (QStringList{"measuring", "20 s", "20 s", "elsewhere", "elsewhere", "", "", "", "5000 s"}));
    EXPECT_EQ(Entry(3).status, csFinished);
    EXPECT_EQ(Entry(3).data.processID, 3);
    EXPECT_EQ(Entry(3).data.Candela1, 1.5);
    EXPECT_EQ(Entry(3).data.msg, "... done ...");
    EXPECT_EQ(Entry(3).step, 0);
    EXPECT_GE(Entry(3).time, 20u);
    EXPECT_EQ(Entry(4).status, csFailed);
    // The record addressed to index 7 is not stored in entry 4's data, but entry 4's step becomes
    // 7.
    EXPECT_EQ(Entry(4).data.msg, "") << "a record for another entry is not stored";
    EXPECT_EQ(Entry(4).step, 7);
    EXPECT_EQ(Entry(5).status, csFinished);
    EXPECT_EQ(Entry(5).data.msg, "Test Finished.");
    EXPECT_EQ(Entry(6).status, csFailed);
    EXPECT_EQ(Entry(6).data.msg, "Test Finished with Errors.");
    EXPECT_EQ(Entry(2).step, 2);
    EXPECT_EQ(Entry(2).data.processID, 2);
    EXPECT_EQ(Entry(2).data.msg, "Finished");
    // Only the four scripted entries are counted, and the failed ones count as finished too.
    EXPECT_EQ(FEngine->CountEnabledProcess(), 4);
    EXPECT_EQ(FEngine->CountFinishedProcess(), 4);
    for (const char* line : {"MyProcessID 3 of 7", "Adjust Finished.", "Adjust Finished with Errors.", "Test Finished.",
                             "Test Finished with Errors.", "MyProcessID 7 of 7", "HALT"})
        EXPECT_NE(TLogCapture::NextEndingWith(line), "") << line;
}

TEST_F(EngineRun, AnEmptyRunPassesOverEveryEntryAndFinishes)
{
    // None of these six states makes an entry run, so the pass calls no script.
    for (const auto state : {csFinished, csInvalid, csDisabled, csReserved, csActive, csCalibrated})
        Add(ptLProg, state, Succeeds);
    Start();
    ASSERT_TRUE(WaitHalted(1));
    EXPECT_TRUE(FEngine->Calls().empty());
    // With nothing to run, the Finished hand-over is the only one.
    EXPECT_EQ(FNotified, std::vector<int32_t>{2});
    EXPECT_EQ(Entry(2).data.msg, "Finished");
    EXPECT_EQ(Entry(3).status, csFinished);
    EXPECT_EQ(Entry(5).status, csDisabled);
    EXPECT_EQ(FEngine->CountEnabledProcess(), 2) << "the finished and the active entry";
    EXPECT_EQ(FEngine->CountFinishedProcess(), 1);
    EXPECT_NE(TLogCapture::NextEndingWith("HALT"), ""); // the log trims the blank
}

TEST_F(EngineRun, PauseGoOnAndStartAgainAsTheWorkbenchDoes)
{
    std::atomic<int> testRuns{0};
    Add(ptLProg, csEnabled, Succeeds);
    Add(ptTLProg, csEnabled, [&](TScriptEngine& engine, TColorList) {
        if (++testRuns > 1)
            return true;
        while (!engine.GetbreakFlag()) // the first run goes on until paused
            engine.Report(Record(-1, "busy"));
        return false;
    });
    Add(ptLProg, csEnabled, Succeeds, clB);
    Add(ptTLProg, csEnabled, Succeeds, clB);
    // On the first hand-over of entry 4 while processing, the callback pauses as the workbench
    // does. It turns processing off and sets breakFlag, which ends the script's loop, so entry 4
    // fails.
    FOnNotify = [&](int32_t step) {
        if (step == 4 && FEngine->GetProcessing()) { // Pause
            FEngine->SetProcessing(false);
            FEngine->SetbreakFlag(true);
        }
    };
    Start();
    // After the pause, the engine stands at index 5 without running it.
    ASSERT_TRUE(WaitFor([&] { return Entry(4).status == csFailed && FEngine->GetmyProcessID() == 5; }));
    EXPECT_FALSE(FEngine->GetProcessing());
    EXPECT_EQ(FEngine->Calls(), (std::vector<int>{3, 4}));
    EXPECT_EQ(Entry(5).status, csEnabled);

    FOnNotify = nullptr;
    FEngine->SetbreakFlag(false); // Pause again: goes on from where it stands
    FEngine->SetProcessing(true);
    // Going on runs entries 5 and 6 and ends the pass, while entry 4 stays failed.
    ASSERT_TRUE(WaitHalted(1));
    EXPECT_EQ(FEngine->Calls(), (std::vector<int>{3, 4, 5, 6}));
    EXPECT_EQ(Entry(4).status, csFailed);

    Start(); // the failed entry runs again, the finished ones do not
    ASSERT_TRUE(WaitHalted(2));
    // Only key 4 is added; on its second call the script returns true because testRuns is now
    // above 1.
    EXPECT_EQ(FEngine->Calls(), (std::vector<int>{3, 4, 5, 6, 4}));
    for (int pid = 3; pid <= 6; ++pid)
        EXPECT_EQ(Entry(pid).status, csFinished) << pid;
}

TEST_F(EngineRun, NextPIDContinuesAtAnEntryEnabledAgain)
{
    for (int i = 0; i < 7; ++i)
        Add(ptLProg, csEnabled, [](TScriptEngine& engine, TColorList) {
            engine.Report(Record(-1, "step"));
            return true;
        });
    FOnNotify = [&](int32_t step) {
        // When the last entry, 9, is active and no next index is set, the callback re-enables
        // entry 5 and makes it next. After 9, the run goes on at 5, visits 6 without calling it
        // because 6 is finished, and leaves nextPID at 0.
        if (step == 9 && FEngine->GetnextPID() == 0 && Entry(9).status == csActive) {
            FEngine->SetProcessEnable(5);
            FEngine->SetnextPID(5);
        }
    };
    Start();
    ASSERT_TRUE(WaitHalted(1));
    EXPECT_EQ(FEngine->Calls(), (std::vector<int>{3, 4, 5, 6, 7, 8, 9, 5}));
    EXPECT_EQ(FEngine->GetnextPID(), 0);
    EXPECT_NE(TLogCapture::NextEndingWith("MyProcessID 9 of 10"), "");
    EXPECT_NE(TLogCapture::NextEndingWith("MyProcessID 5 of 10"), "");
    EXPECT_NE(TLogCapture::NextEndingWith("MyProcessID 6 of 10"), "");
}

TEST_F(EngineRun, EnablingATestEntryEnablesItsColoursSteps)
{
    // Loads the function test table for 722 with capORLeds and capGreenLeds.
    ASSERT_TRUE(FEngine->ReplaceFktTestResults(FktTestResultsFor(722, capORLeds | capGreenLeds)));
    const int32_t calculate = Add(ptLProg, csFinished, Succeeds, clG);
    const int32_t test = Add(ptTLProg, csFailed, Succeeds, clG);
    const auto stepStates = [&](TColorList color) {
        std::vector<TStepState> states;
        for (const auto& program : FEngine->FktTestResults())
            states.push_back(program.color[color].state);
        return states;
    };
    // Each enabled white and green step is marked as tested, so that any reset by SetProcessEnable
    // becomes visible.
    auto& programs = const_cast<TK722FktTestArray&>(FEngine->FktTestResults());
    for (auto& program : programs)
        for (const auto color : {clW, clG})
            if (program.color[color].isEnabled)
                program.color[color].state = ssTested;
    const auto before = stepStates(clG);

    // Enabling the finished calculating entry, or the test entry with false, sets both entries to
    // enabled but leaves the green steps as they were.
    FEngine->SetProcessEnable(static_cast<uint16_t>(calculate));
    FEngine->SetProcessEnable(static_cast<uint16_t>(test), false);
    EXPECT_EQ(Entry(calculate).status, csEnabled);
    EXPECT_EQ(Entry(test).status, csEnabled);
    EXPECT_EQ(stepStates(clG), before);

    // Enabling the test entry with the default argument resets its green steps to enabled or
    // disabled, while the white steps keep their marks.
    FEngine->SetProcessEnable(static_cast<uint16_t>(test));
    for (const auto& program : FEngine->FktTestResults()) {
        EXPECT_EQ(program.color[clG].state, program.color[clG].isEnabled ? ssEnabled : ssDisabled);
        EXPECT_EQ(program.color[clW].state, program.color[clW].isEnabled ? ssTested : ssDisabled);
    }
}

TEST_F(EngineRun, TheListIsNotRebuiltWhileARunIsInProgress)
{
    Add(ptLProg, csEnabled, [](TScriptEngine& engine, TColorList) {
        engine.Report(Record(-1, "busy"));
        // The script reports once and fails once breakFlag is set, so entry 3 ends failed after
        // the pause.
        return !engine.GetbreakFlag();
    });
    // The defaults are the opposite of a refusal, so each check fails unless the call really
    // refused.
    struct {
        bool Clean = true;
        int32_t Added = 0;
        bool Replaced = true;
    } running, paused;
    FOnNotify = [&](int32_t step) {
        if (step != 3 || !FEngine->GetProcessing())
            return;
        // These three calls are made while processing, and all of them must refuse.
        running = {FEngine->ProcessClean(), FEngine->ProcessAdd(TProcess{}),
                   FEngine->ReplaceFktTestResults({})};
        FEngine->SetProcessing(false); // paused, but the entry's operation has not returned yet
        FEngine->SetbreakFlag(true);
        // These are tried again after the pause but before the script has returned; the run still
        // counts as in progress and they must still refuse.
        paused = {FEngine->ProcessClean(), FEngine->ProcessAdd(TProcess{}), FEngine->ReplaceFktTestResults({})};
    };
    Start();
    ASSERT_TRUE(WaitFor([&] { return Entry(3).status == csFailed && FEngine->GetmyProcessID() == 4; }));
    for (const auto& attempt : {running, paused}) {
        EXPECT_FALSE(attempt.Clean);
        EXPECT_EQ(attempt.Added, -1);
        EXPECT_FALSE(attempt.Replaced);
    }
    // Because every add was refused, the list still holds only the three fixed entries and the one
    // scripted entry.
    EXPECT_EQ(FEngine->myProcess().size(), 4u);
    EXPECT_NE(TLogCapture::NextEndingWith("ProcessClean refused: a run is in progress"), "");
    EXPECT_NE(TLogCapture::NextEndingWith("ProcessAdd refused: a run is in progress"), "");

    // Once the script has returned, adding is allowed again and the new entry gets index 4.
    EXPECT_EQ(FEngine->ProcessAdd(TProcess{}), 4) << "once the operation has returned";
    EXPECT_TRUE(FEngine->ProcessClean());
}

TEST_F(EngineRun, BetweenRunsTheCurrentEntryGetsAWaitNoticeEvery5s)
{
    Add(ptLProg, csEnabled, Succeeds);
    Add(ptLProg, csEnabled, Succeeds);
    Start();
    ASSERT_TRUE(WaitHalted(1));
    // This is the position just after the first Finished hand-over, so everything recorded after
    // it happened while idle.
    const auto atHalt = std::find(FNotified.begin(), FNotified.end(), 2) - FNotified.begin() + 1;
    // Waits up to three notice periods for two idle notices.
    ASSERT_TRUE(WaitFor([&] { return FNotifiedMsgs.count("5000 s") >= 2; }, 3 * TK720Thread::kIdleNoticeMs));
    // While idle, only the current entry, 3, gets notices, and its step stays 0.
    EXPECT_EQ(FNotifiedMsgs.mid(atHalt), (QStringList{"5000 s", "5000 s"}));
    EXPECT_EQ(std::vector<int32_t>(FNotified.begin() + atHalt, FNotified.end()), (std::vector<int32_t>{3, 3}));
    EXPECT_EQ(Entry(3).step, 0);
    EXPECT_EQ(FEngine->Calls().size(), 2u) << "idle, nothing runs";
}

TEST_F(EngineRun, StopEndsTheOperationAndServesItsPendingHandOver)
{
    std::atomic<bool> returned{false};
    Add(ptLProg, csEnabled, [&](TScriptEngine& engine, TColorList) {
        while (!engine.GetbreakFlag())
            engine.Report(Record(-1, "busy"));
        returned = true;
        return false;
    });
    Start();
    // Three hand-overs show the script is inside its loop.
    ASSERT_TRUE(WaitFor([&] { return FNotified.size() >= 3; }));
    // Stop returns true only after the script has seen breakFlag and returned; because the script
    // returns false, entry 3 ends failed.
    EXPECT_TRUE(FEngine->Stop());
    EXPECT_TRUE(returned);
    EXPECT_TRUE(FEngine->Terminated());
    EXPECT_EQ(Entry(3).status, csFailed);
    EXPECT_NE(TLogCapture::NextEndingWith("Terminated"), "");
}

// An operation stuck where no stop reaches it (a hung library call) does not hold the
// stopping side beyond its limit; once it returns, the thread ends and is joined.
TEST_F(EngineRun, AStopWithALimitGivesUpOnAStuckOperation)
{
    std::mutex stuck;
    // The test holds the mutex, so the script blocks on it until the unlock below.
    std::unique_lock hold(stuck);
    std::atomic<bool> entered{false};
    Add(ptLProg, csEnabled, [&](TScriptEngine&, TColorList) {
        entered = true;
        const std::lock_guard wait(stuck); // until the test lets go
        return true;
    });
    Start();
    ASSERT_TRUE(WaitFor([&] { return entered.load(); }));
    // With a 300 ms limit, Stop gives up and returns false while the script is still blocked, and
    // the engine stays busy.
    EXPECT_FALSE(FEngine->Stop(300));
    EXPECT_TRUE(FEngine->Busy());
    hold.unlock();
    // Once the script can return, a Stop without a limit ends the thread and joins it.
    EXPECT_TRUE(FEngine->Stop());
}

} // namespace
} // namespace lumocal
