/*
 * Turns process signals into calls on the UI thread through a self-pipe. CatchSignals opens the
 * non-blocking pipe once and installs OnCaught for each signal; OnCaught only sets the signal's
 * pending flag and writes one byte. OnSignal also creates, once, a QSocketNotifier on the read
 * end, whose activation runs DispatchPending: it drains the pipe and calls each registered handler
 * whose flag it clears. The pipe, the flags, the notifier and the handler map are shared file-wide
 * state, and CatchSignals opens the pipe before installing any handler that writes to it.
 */
#include "SignalPipe.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <map>

#include <QCoreApplication>
#include <QPointer>
#include <QSocketNotifier>

namespace lumocal {

namespace {

constexpr int kMaxSignal = 64;

int gPipe[2] = {-1, -1};
// One flag per signal, so that no signal is lost when the pipe is full.
std::atomic<bool> gPending[kMaxSignal + 1];
// Set once a signal's handler is installed, so catching the same signal again does nothing.
std::atomic<bool> gCaught[kMaxSignal + 1];
QPointer<QSocketNotifier> gNotifier;

static_assert(std::atomic<bool>::is_always_lock_free, "the signal handler needs lock-free flags");

// A function-local static, so the map exists on first use whatever the order of static
// initialisation.
std::map<int, std::function<void()>>& Handlers()
{
    static std::map<int, std::function<void()>> handlers;
    return handlers;
}

void WakeReader()
{
    const char byte = 1;
    // A full pipe already holds a wake-up.
    (void)::write(gPipe[1], &byte, 1);
}

// Runs in signal context: it only stores a lock-free flag and writes to the pipe, and restores
// errno because write may change it under the interrupted code.
void OnCaught(int number)
{
    const int savedErrno = errno;
    gPending[number].store(true);
    WakeReader();
    errno = savedErrno;
}

bool OpenPipe()
{
    // Opened once and reused; both ends close on exec and never block, so a full pipe stalls
    // neither the handler nor the drain loop.
    if (gPipe[0] >= 0)
        return true;
    if (::pipe2(gPipe, O_CLOEXEC | O_NONBLOCK) == 0)
        return true;
    // On failure both ends go back to -1, so the next call tries again.
    gPipe[0] = gPipe[1] = -1;
    return false;
}

bool Catch(int number)
{
    // The flag arrays hold kMaxSignal + 1 entries, so 1 to kMaxSignal index them directly and
    // index 0 stays unused.
    if (number < 1 || number > kMaxSignal) {
        errno = EINVAL;
        return false;
    }
    if (gCaught[number].load())
        return true;
    struct sigaction action {};
    action.sa_handler = &OnCaught;
    // SA_RESTART resumes a system call the signal interrupts instead of failing it with EINTR.
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    if (::sigaction(number, &action, nullptr) != 0)
        return false;
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, number);
    ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    gCaught[number].store(true);
    return true;
}

void DispatchPending()
{
    char bytes[64];
    // Reads until read fails (EAGAIN on the empty non-blocking pipe), so one dispatch covers many
    // signals and old bytes do not fire the notifier again.
    while (::read(gPipe[0], bytes, sizeof bytes) > 0) {
    }
    // A copy, as a handler may replace itself. A signal without a handler yet
    // stays pending for the one registered later.
    const auto handlers = Handlers();
    for (const auto& [number, registered] : handlers) {
        // exchange clears the flag as it reads it, so a signal arriving after this check sets it
        // again and writes a new byte for the next dispatch.
        if (gPending[number].exchange(false))
            registered();
    }
}

bool EnsureNotifier()
{
    if (gNotifier)
        return true;
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr) {
        errno = EINVAL;
        return false;
    }
    // The connection's context is the application, so DispatchPending runs on the application's
    // thread.
    gNotifier = new QSocketNotifier(gPipe[0], QSocketNotifier::Read, app);
    QObject::connect(gNotifier, &QSocketNotifier::activated, app, &DispatchPending);
    return true;
}

} // namespace

bool CatchSignals(std::initializer_list<int> signalNumbers)
{
    if (!OpenPipe())
        return false;
    bool all = true;
    // Every number is tried even after one fails; the result is false if any failed.
    for (const int number : signalNumbers)
        all = Catch(number) && all;
    return all;
}

bool OnSignal(int signalNumber, std::function<void()> handler)
{
    if (!CatchSignals({signalNumber}) || !EnsureNotifier())
        return false;
    Handlers()[signalNumber] = std::move(handler);
    // A signal that came before this handler existed still has its flag set, and the new byte
    // makes the notifier dispatch it now.
    if (gPending[signalNumber].load())
        WakeReader();
    return true;
}

} // namespace lumocal
