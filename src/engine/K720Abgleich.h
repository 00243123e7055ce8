#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include <QString>

#include "Delay.h"
#include "K720Typedefs.h"
#include "Lightmeter.h"

namespace lumocal {

class TK720Comm;

// The calibration engine: a thread that works off the process list, one enabled
// entry after the other, and hands every progress report to the UI thread, waiting
// until it has been shown. Between runs it idles and reports a wait notice every 5 s.
//
// Threads: the UI thread builds the list, enables entries, starts and stops runs;
// the engine thread runs the entries' operations. The list is never rebuilt while a
// run is in progress (refused with a log line). An entry's fields other than its
// status are written by the engine and read by the UI thread inside the callback,
// which the hand-over orders.
//
// Make engines with CreateEngine (or ProgramEngine), on the UI thread: a thread must
// not outlive the derived class whose operations it calls.
class TK720Thread {
public:
    static constexpr unsigned kIdleNoticeMs = 5000;
    static constexpr unsigned kTurnPauseMs = 50;

    virtual ~TK720Thread();
    TK720Thread(const TK720Thread&) = delete;
    TK720Thread& operator=(const TK720Thread&) = delete;

    // Starts the thread of an engine created suspended; no effect once it runs.
    void Start();
    // Ends the thread: the running operation sees breakFlag and returns, a pending
    // hand-over is still served (on the UI thread in a nested event loop), then the
    // thread is joined. Returns false when it could only ask: called from the engine's
    // own thread or from inside its hand-over, the thread ends later. With a limit, also
    // false when the thread has not ended within limitMs (it is then not joined).
    bool Stop(std::optional<unsigned> limitMs = std::nullopt);
    bool Terminated() const { return FTerminated.load(std::memory_order_acquire); }

    // Reports a missing meter or stimulator, then ProcessClean.
    virtual void init();
    // Called once per loop turn on the engine thread.
    virtual void IdleHook() = 0;
    // The factor test of one colour, and one background program of it.
    virtual bool TestLightPrograms(TColorList color, int32_t param2) = 0;
    virtual bool TestLightProgramStepLedBG(TCallbackRec& dR, TColorList color, int32_t step,
                                           int32_t progN) = 0;

    // The three fixed entries "Wait", "Zero" and "Finished"; false when refused.
    bool ProcessClean();
    // Appends a copy of proc with its index as ID; the index, or -1 when refused.
    int32_t ProcessAdd(const TProcess& proc);
    void SetProcessEnable(uint16_t pid, bool enablesteps = true);
    // Starts the thread if need be, clears breakFlag and sets Processing. Refused
    // (false, logged) while Busy: a stopped operation must return before the next run.
    bool ResumeProcessList();
    // From a start until the operation in progress has returned after the run's end,
    // a stop or a pause. While busy nothing else may reach the instruments, the list
    // or the meter's factors: the one test every control of the station asks.
    bool Busy() const { return FProcessing.load() || FTurnActive.load(); } // seq_cst: see BeginTurn
    // Called on the UI thread when a run's last operation has returned and the engine
    // stands idle (after the run's end, a stop or a pause), so controls follow Busy.
    void SetOnRunOver(std::function<void()> handler) { FOnRunOver = std::move(handler); }
    int32_t CountEnabledProcess() const;
    int32_t CountFinishedProcess() const;
    // Rebuilds FktTestResults for the stimulator; false when refused during a run.
    bool MakeFktTestResults();
    // For _Type 3 the largest luminance the colour reaches, cd/m²; 0 otherwise.
    static int32_t GetMaxCandela(uint8_t _Type, TColorList Color);

    std::shared_ptr<ILightmeter> GetLightmeter() const;
    void SetLightmeter(std::shared_ptr<ILightmeter> meter);
    TK720Comm* GetK720Comm() const { return FK720Comm.load(std::memory_order_acquire); }
    // The engine does not own it; a null one is refused, so the engine always has one.
    void SetK720Comm(TK720Comm* comm);
    uint16_t GetmyProcessID() const { return FmyProcessID.load(std::memory_order_acquire); }
    void SetmyProcessID(uint16_t id) { FmyProcessID.store(id, std::memory_order_release); }
    uint16_t GetnextPID() const { return FnextPID.load(std::memory_order_acquire); }
    void SetnextPID(uint16_t id) { FnextPID.store(id, std::memory_order_release); }
    bool GetProcessing() const { return FProcessing.load(std::memory_order_acquire); }
    void SetProcessing(bool on);
    bool GetbreakFlag() const { return FbreakFlag.load(std::memory_order_acquire); }
    // Also reaches the meters' own loops, and ends the engine's waits at once.
    void SetbreakFlag(bool on);
    // Set and called on the UI thread.
    void Setcallback(TCallback callback) { Fcallback = std::move(callback); }
    const TCallback& Getcallback() const { return Fcallback; }
    // A message box of the station; without one the text goes to the log.
    void SetOnMessage(std::function<void(const QString&)> show) { FOnMessage = std::move(show); }

    const TProcArray& myProcess() const { return FmyProcess; }
    // A copy of the list taken under its lock: between runs the engine still writes
    // the current entry's notice text.
    TProcArray ProcessSnapshot() const;
    // An entry, for the UI thread's callback and for the running operation.
    TProcess& myProcessEntry(uint16_t pid) { return FmyProcess.at(pid); }
    const TK722FktTestArray& FktTestResults() const { return FFktTestResults; }

protected:
    // Suspended until Start (or ResumeProcessList). Creates a stimulator object owned
    // by the application object, which the station replaces by its own.
    TK720Thread();

    // Installed as AdjustCallback before each entry runs, on the engine thread.
    void DoAdjustCallback(const TCallbackRec& cbrec);
    const TAdjustCallback& AdjustCallback() const { return FAdjustCallback; }
    // Reports the wait ("<ms> s") through AdjustCallback, then waits.
    void WaitWithNotice(int32_t ms);
    // Waits ms on the engine thread; breakFlag or the engine's end ends it at once.
    // False when ended early.
    bool Delay(unsigned ms);
    // Passes a stop request on to the engine's meters.
    virtual void BreakMeters(bool on);
    // The light programs, for the operations of a run.
    TK722FktTestArray& FktTestResultsOfRun() { return FFktTestResults; }
    // Replaces FktTestResults unless a run is in progress; false (logged) when refused.
    bool ReplaceFktTestResults(TK722FktTestArray results);
    // Through the station's message box, else into the log.
    void ShowMessage(const QString& text);

private:
    void Execute();
    bool WorkTurn();
    bool BeginTurn();
    void EndTurn();
    bool RunEntry(TProcess& p);
    bool CallProcess(TProcess& p);
    void Conclude(TProcess& p, bool ok);
    void Halt();
    void Advance();
    bool IdleWait(); // true when a start ended it
    void PostWaitNotice(int32_t ms);
    std::optional<uint16_t> StoreReport(const TCallbackRec& cbrec);
    void NotifyProcess(uint16_t id);
    void HandOverNotify(uint16_t id);
    // Runs work on the UI thread and waits for it; Stop knows it is inside.
    void HandOver(const std::function<void()>& work);
    void EndRunIfOver();
    std::unique_lock<std::mutex> LockForRebuild(const char* what);
    void RequestStop();
    void MarkEnded();

    mutable std::mutex FLightmeterMutex;
    std::shared_ptr<ILightmeter> FLightmeter;
    std::atomic<TK720Comm*> FK720Comm{nullptr};
    std::atomic<uint16_t> FmyProcessID{0};
    std::atomic<uint16_t> FnextPID{0};
    TProcArray FmyProcess;
    TCallback Fcallback;
    std::atomic<bool> FProcessing{false};
    TK722FktTestArray FFktTestResults;
    TAdjustCallback FAdjustCallback; // engine thread
    std::atomic<bool> FbreakFlag{false};
    TCallbackRec WaitRec;            // engine thread
    TCallbackRec FinishRec;
    std::function<void(const QString&)> FOnMessage;

    mutable std::mutex FListMutex; // a rebuild against the start of a turn; the notices
    std::atomic<bool> FTurnActive{false};
    uint16_t FRunningEntry = 0; // engine thread: the entry whose reports come in
    bool FRunOpen = false;      // engine thread: a turn ran since the engine was last idle
    std::function<void()> FOnRunOver;

    std::thread FThread;
    std::atomic<bool> FTerminated{false};
    std::atomic<bool> FThreadEnded{false};
    std::atomic<bool> FInHandOver{false};
    TWakeWait FWake;      // the engine's waits: a stop or a start ends them
    TWakeWait FThreadEnd; // the stopping side's wait for the thread's end
};

// Whether anything beside the engine may reach the instruments, the process list or
// the meter's factors now: every button, menu and verb of the station asks this.
inline bool MayRunBesideEngine(const TK720Thread* engine) { return engine == nullptr || !engine->Busy(); }

// Stops an engine, then deletes it; from inside the engine's own hand-over the
// deletion is put off until the event loop runs again.
struct TEngineDeleter {
    void operator()(TK720Thread* engine) const;
};

template <class T>
using TEngineOwner = std::unique_ptr<T, TEngineDeleter>;

// Creates an engine; its thread starts at once unless susp.
template <class T, class... A>
TEngineOwner<T> CreateEngine(bool susp, A&&... args)
{
    static_assert(std::is_base_of_v<TK720Thread, T>, "engines derive from TK720Thread");
    TEngineOwner<T> engine(new T(std::forward<A>(args)...));
    if (!susp)
        engine->Start();
    return engine;
}

} // namespace lumocal
