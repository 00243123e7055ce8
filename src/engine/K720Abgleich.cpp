// The engine's process list, properties and lifetime.
#include "K720Abgleich.h"

#include <QCoreApplication>

#include "FktTestTables.h"
#include "K720CommUnit.h"
#include "Log.h"
#include "SignalStack.h"

namespace lumocal {

namespace {

// The wait for a stopping thread has no limit; this only bounds each round of it.
constexpr unsigned kThreadEndCheckMs = 60000;

// Index of the fixed "Finished" entry in the order ProcessClean builds them (Wait 0, Zero 1,
// Finished 2); the constructor stamps it into FinishRec.
constexpr uint16_t kFinishedEntry = 2;

// Builds one of the list's fixed entries: reserved, ptInfo and white, with its ID set afterwards
// by ProcessClean.
TProcess FixedEntry(const char* name)
{
    TProcess entry;
    entry.name = QString::fromLatin1(name);
    entry.status = csReserved;
    entry.procType = ptInfo;
    entry.color = clW;
    return entry;
}

// Goes by the enum's order: only types from ptDAC upward count in CountEnabledProcess and
// CountFinishedProcess.
bool IsWorkEntry(const TProcess& p) { return p.procType >= ptDAC; }

} // namespace

TK720Thread::TK720Thread()
{
    // The application object is the parent, so the engine never deletes this object; SetK720Comm
    // later swaps the pointer.
    FK720Comm.store(new TK720Comm(QCoreApplication::instance()));
    FinishRec.processID = kFinishedEntry;
    FinishRec.msg = QStringLiteral("Finished");
}

TK720Thread::~TK720Thread() { Stop(); }

void TK720Thread::Start()
{
    // A joinable thread cannot be assigned again, and after a stop request the engine is not
    // restarted.
    if (FThread.joinable() || Terminated())
        return;
    FThread = std::thread([this] {
        const TSignalStack crashStack; // a stack overflow here still gets its log line
        Execute();
    });
}

bool TK720Thread::Stop(std::optional<unsigned> limitMs)
{
    RequestStop();
    if (!FThread.joinable())
        return true;
    // From the engine thread a join would wait on itself; inside a hand-over the engine thread is
    // waiting for this UI call. So only the request stands.
    if (std::this_thread::get_id() == FThread.get_id() || FInHandOver.load())
        return false;
    // The thread may be waiting for the UI thread to show a report, so on the UI
    // thread the event loop keeps running until the thread says it has ended.
    const auto ended = [this] { return FThreadEnded.load(); };
    // With a limit the thread is left unjoined when limitMs passes; without one the loop repeats
    // 60 s rounds until MarkEnded sets FThreadEnded.
    if (limitMs) {
        if (!FThreadEnd.WaitUntil(ended, *limitMs))
            return false;
    } else {
        while (!FThreadEnd.WaitUntil(ended, kThreadEndCheckMs)) {
        }
    }
    FThread.join();
    return true;
}

void TK720Thread::RequestStop()
{
    // Set before the wake, so the woken waits' predicates already see it.
    FTerminated.store(true, std::memory_order_release);
    SetbreakFlag(true);
    FWake.Notify();
}

void TK720Thread::MarkEnded()
{
    FThreadEnded.store(true);
    FThreadEnd.Notify();
}

void TK720Thread::init()
{
    if (!GetLightmeter())
        ShowMessage(QStringLiteral("No fLightmeter inited"));
    if (GetK720Comm() == nullptr)
        ShowMessage(QStringLiteral("No K720 inited"));
    ProcessClean();
}

void TK720Thread::ShowMessage(const QString& text)
{
    if (FOnMessage)
        FOnMessage(text);
    else
        LogError(text);
}

// Holding FListMutex keeps BeginTurn out, so no turn starts mid-rebuild; when Busy the lock is
// released, and callers test owns_lock.
std::unique_lock<std::mutex> TK720Thread::LockForRebuild(const char* what)
{
    std::unique_lock lock(FListMutex);
    if (Busy()) {
        LogErrorFmt("%s refused: a run is in progress", what);
        lock.unlock();
    }
    return lock;
}

TProcArray TK720Thread::ProcessSnapshot() const
{
    std::lock_guard lock(FListMutex);
    return FmyProcess;
}

bool TK720Thread::ProcessClean()
{
    const auto lock = LockForRebuild("ProcessClean");
    if (!lock.owns_lock())
        return false;
    // Index and ID coincide, and the Finished entry lands at kFinishedEntry.
    FmyProcess = {FixedEntry("Wait"), FixedEntry("Zero"), FixedEntry("Finished")};
    for (size_t i = 0; i < FmyProcess.size(); ++i)
        FmyProcess[i].ID = static_cast<uint16_t>(i);
    return true;
}

int32_t TK720Thread::ProcessAdd(const TProcess& proc)
{
    const auto lock = LockForRebuild("ProcessAdd");
    if (!lock.owns_lock())
        return -1;
    const auto index = static_cast<int32_t>(FmyProcess.size());
    FmyProcess.push_back(proc);
    // After ProcessClean the first added entry gets ID 3 and the call returns 3.
    FmyProcess.back().ID = static_cast<uint16_t>(index);
    return index;
}

bool TK720Thread::ReplaceFktTestResults(TK722FktTestArray results)
{
    const auto lock = LockForRebuild("MakeFktTestResults");
    if (!lock.owns_lock())
        return false;
    FFktTestResults = std::move(results);
    return true;
}

// The results are built from the stimulator before the lock is tried, so a refused call still
// reads from it.
bool TK720Thread::MakeFktTestResults() { return ReplaceFktTestResults(BuildFktTestResults(*GetK720Comm())); }

void TK720Thread::SetProcessEnable(uint16_t pid, bool enablesteps)
{
    if (pid >= FmyProcess.size()) {
        LogErrorFmt("SetProcessEnable: no process %d", pid);
        return;
    }
    TProcess& p = FmyProcess[pid];
    p.status = csEnabled;
    // Steps are touched only for ptTLProg: each program's record for the entry's colour turns
    // ssEnabled if that colour is enabled there.
    if (!enablesteps || p.procType != ptTLProg)
        return;
    for (auto& program : FFktTestResults) {
        auto& record = program.color[static_cast<size_t>(p.color)];
        if (record.isEnabled)
            record.state = ssEnabled;
    }
}

bool TK720Thread::ResumeProcessList()
{
    // Busy also covers a turn still returning after a stop or pause.
    if (Busy()) {
        LogError(QStringLiteral("Start refused: the engine's last operation has not returned yet"));
        return false;
    }
    Start();
    // breakFlag is cleared before Processing is set, so the first turn does not meet the last
    // run's break.
    SetbreakFlag(false);
    SetProcessing(true);
    return true;
}

void TK720Thread::SetbreakFlag(bool on)
{
    FbreakFlag.store(on, std::memory_order_release);
    // The meters get the same flag, so clearing it also lifts their break.
    BreakMeters(on);
    if (on)
        FWake.Notify();
}

void TK720Thread::BreakMeters(bool on)
{
    if (const auto meter = GetLightmeter())
        meter->SetBreak(on);
}

void TK720Thread::SetProcessing(bool on)
{
    // Like BeginTurn's store and load, this is seq_cst, so at least one side sees the other.
    FProcessing.store(on); // seq_cst, against the engine's BeginTurn
    if (on)
        FWake.Notify(); // a start ends the idle wait at once
}

int32_t TK720Thread::CountEnabledProcess() const
{
    int32_t count = 0;
    for (const auto& p : FmyProcess) {
        // The status is read once, since the engine thread changes it by compare-exchange.
        const TProcessState state = p.status;
        count += IsWorkEntry(p) && (state == csEnabled || state == csActive || state == csFinished ||
                                    state == csFailed);
    }
    return count;
}

int32_t TK720Thread::CountFinishedProcess() const
{
    int32_t count = 0;
    for (const auto& p : FmyProcess) {
        const TProcessState state = p.status;
        count += IsWorkEntry(p) && (state == csFinished || state == csFailed);
    }
    return count;
}

int32_t TK720Thread::GetMaxCandela(uint8_t _Type, TColorList Color)
{
    static constexpr int32_t kMaxCandela[kColorCount] = {4000, 1750, 1750, 200, 650, 1000};
    // Any _Type but 3, or a colour outside clW..clR, gives 0.
    if (_Type != 3 || Color < clW || Color > clR)
        return 0;
    return kMaxCandela[Color];
}

std::shared_ptr<ILightmeter> TK720Thread::GetLightmeter() const
{
    // The caller gets its own shared_ptr, which keeps the meter alive if SetLightmeter replaces it
    // meanwhile.
    std::lock_guard lock(FLightmeterMutex);
    return FLightmeter;
}

void TK720Thread::SetLightmeter(std::shared_ptr<ILightmeter> meter)
{
    std::lock_guard lock(FLightmeterMutex);
    FLightmeter = std::move(meter);
}

void TK720Thread::SetK720Comm(TK720Comm* comm)
{
    if (comm == nullptr) {
        LogError(QStringLiteral("K720Comm: the engine keeps its stimulator object"));
        return;
    }
    FK720Comm.store(comm, std::memory_order_release);
}

void TEngineDeleter::operator()(TK720Thread* engine) const
{
    // Stop without a limit waits for the thread's end; it returns false only from the engine
    // thread or inside a hand-over, and then deletion is retried from the event loop.
    if (engine->Stop()) {
        delete engine;
        return;
    }
    // Called inside the engine's own hand-over: delete once that has returned.
    QMetaObject::invokeMethod(QCoreApplication::instance(), [engine] { TEngineDeleter{}(engine); },
                              Qt::QueuedConnection);
}

} // namespace lumocal
