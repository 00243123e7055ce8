// The engine thread: its loop, the run of one entry, the reports and the waits.
#include <algorithm>
#include <exception>

#include "K720Abgleich.h"
#include "Log.h"
#include "Tick.h"
#include "UiThread.h"

namespace lumocal {

namespace {

constexpr uint16_t kFinishedEntry = 2;

// Sets the flag for as long as the scope lasts.
class TFlagScope {
public:
    explicit TFlagScope(std::atomic<bool>& flag) : FFlag(flag) { FFlag.store(true); }
    ~TFlagScope() { FFlag.store(false); }
    TFlagScope(const TFlagScope&) = delete;
    TFlagScope& operator=(const TFlagScope&) = delete;

private:
    std::atomic<bool>& FFlag;
};

} // namespace

// The pause between turns follows a turn that ran an entry or ended the run, and an
// idle wait that ran out; a passed-over entry or a start goes on at once.
void TK720Thread::Execute()
{
    while (!Terminated()) {
        IdleHook();
        bool pause = !GetProcessing() || WorkTurn();
        if (!GetProcessing()) {
            EndRunIfOver();
            pause = !IdleWait();
        }
        if (pause)
            Delay(kTurnPauseMs);
    }
    LogDebug(QStringLiteral("Terminated"));
    MarkEnded();
}

// True when the turn ran its entry or ended the run.
bool TK720Thread::WorkTurn()
{
    if (!BeginTurn())
        return false;
    const auto count = static_cast<int>(FmyProcess.size());
    const uint16_t id = GetmyProcessID();
    LogDebugFmt("MyProcessID %d of %d", id, count);
    bool worked = true;
    if (id < count) {
        FRunningEntry = id;
        worked = RunEntry(FmyProcess[id]);
    } else
        Halt();
    Advance();
    EndTurn();
    return worked;
}

// The list stays as it is from here to EndTurn: a rebuild is refused meanwhile. Busy
// shows before Processing is read again, so whoever stops the run and then finds
// the engine busy is sure to get the run-over notice.
bool TK720Thread::BeginTurn()
{
    std::lock_guard lock(FListMutex);
    FTurnActive.store(true);
    FRunOpen = true;
    if (FProcessing.load())
        return true;
    FTurnActive.store(false, std::memory_order_release);
    return false;
}

void TK720Thread::EndTurn()
{
    std::lock_guard lock(FListMutex);
    FTurnActive.store(false, std::memory_order_release);
}

// After a run's end, a stop or a pause, once its operation has returned: the UI
// learns that the engine no longer counts as busy.
void TK720Thread::EndRunIfOver()
{
    if (!FRunOpen)
        return;
    FRunOpen = false;
    // The meters' break was for the operation that has returned: their live readings
    // go on between runs.
    BreakMeters(false);
    HandOver([this] {
        if (FOnRunOver)
            FOnRunOver();
    });
}

bool TK720Thread::RunEntry(TProcess& p)
{
    const TProcessState state = p.status;
    // Taken only if the UI thread did not change the state meanwhile.
    if ((state != csEnabled && state != csFailed) || !p.status.compare_exchange(state, csActive))
        return false;
    p.time = 0;
    const uint64_t started = GetTickCount();
    FAdjustCallback = [this](const TCallbackRec& cbrec) { DoAdjustCallback(cbrec); };
    Conclude(p, CallProcess(p));
    p.time = MsSince(started);
    // The entry that ran, whatever the UI did to the current index meanwhile.
    HandOverNotify(FRunningEntry);
    return true;
}

// An operation's exception or a missing operation counts as a failure.
bool TK720Thread::CallProcess(TProcess& p)
{
    if (!p.process) {
        LogErrorFmt("Process %d has no operation", p.ID);
        return false;
    }
    try {
        return p.process(p.color, 0);
    } catch (const std::exception& error) {
        LogErrorFmt("Process %d failed: %s", p.ID, error.what());
    } catch (...) {
        LogErrorFmt("Process %d failed: %s", p.ID, "unknown error");
    }
    return false;
}

void TK720Thread::Conclude(TProcess& p, bool ok)
{
    switch (p.procType) {
    case ptLProg:
        LogDebug(ok ? QStringLiteral("Adjust Finished.") : QStringLiteral("Adjust Finished with Errors."));
        if (ok)
            p.data.msg = QStringLiteral("... done ...");
        break;
    case ptTLProg:
        p.data.msg = ok ? QStringLiteral("Test Finished.") : QStringLiteral("Test Finished with Errors.");
        LogDebug(p.data.msg);
        break;
    default:
        break;
    }
    p.status = ok ? csFinished : csFailed;
}

void TK720Thread::Halt()
{
    LogDebug(QStringLiteral("HALT "));
    SetmyProcessID(kFinishedEntry);
    FProcessing.store(false, std::memory_order_release);
    if (FmyProcess.size() <= kFinishedEntry)
        return; // no fixed entries: nothing to report into
    TProcess& finished = FmyProcess[kFinishedEntry];
    finished.step = kFinishedEntry;
    finished.data = FinishRec;
    HandOverNotify(kFinishedEntry);
}

void TK720Thread::Advance()
{
    const uint16_t next = FnextPID.exchange(0, std::memory_order_acq_rel);
    if (next > 0)
        SetmyProcessID(next);
    else
        FmyProcessID.fetch_add(1, std::memory_order_acq_rel);
}

void TK720Thread::DoAdjustCallback(const TCallbackRec& cbrec)
{
    if (const std::optional<uint16_t> id = StoreReport(cbrec))
        HandOverNotify(*id);
}

// Stores the report into the entry that runs, between runs into the current one;
// the entry's index, nothing when the index addresses none.
std::optional<uint16_t> TK720Thread::StoreReport(const TCallbackRec& cbrec)
{
    std::lock_guard lock(FListMutex); // between runs the UI thread may be rebuilding
    const uint16_t id = FTurnActive.load(std::memory_order_relaxed) ? FRunningEntry : GetmyProcessID();
    if (id >= FmyProcess.size())
        return std::nullopt;
    TCallbackRec copy = cbrec;
    TProcess& current = FmyProcess[id];
    if (copy.processID == -1 || copy.processID == -2) {
        copy.processID = id;
        current.data = copy;
    }
    current.msg = copy.msg;
    current.step = copy.processID;
    return id;
}

void TK720Thread::NotifyProcess(uint16_t id)
{
    if (Fcallback)
        Fcallback(id);
}

void TK720Thread::HandOverNotify(uint16_t id)
{
    HandOver([this, id] { NotifyProcess(id); });
}

void TK720Thread::HandOver(const std::function<void()>& work)
{
    Synchronize([this, &work] {
        TFlagScope inHandOver(FInHandOver);
        work();
    });
}

void TK720Thread::PostWaitNotice(int32_t ms)
{
    WaitRec.processID = 0;
    WaitRec.msg = QString::number(ms) + QStringLiteral(" s");
    if (FAdjustCallback)
        FAdjustCallback(WaitRec);
}

void TK720Thread::WaitWithNotice(int32_t ms)
{
    PostWaitNotice(ms);
    Delay(static_cast<unsigned>(std::max(ms, 0)));
}

bool TK720Thread::IdleWait()
{
    PostWaitNotice(static_cast<int32_t>(kIdleNoticeMs));
    FWake.WaitUntil([this] { return Terminated() || GetProcessing(); }, kIdleNoticeMs);
    return GetProcessing();
}

bool TK720Thread::Delay(unsigned ms)
{
    return !FWake.WaitUntil([this] { return Terminated() || GetbreakFlag(); }, ms);
}

} // namespace lumocal
