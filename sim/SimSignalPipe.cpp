/*
 * Installs a self-pipe for process signals. The constructor makes a non-blocking, close-on-exec
 * pipe, watches its read end with a QSocketNotifier and sets OnSignal as the handler for each
 * listed signal. OnSignal only writes the signal number as one byte. Drain runs on the event loop,
 * reads every pending byte and emits received for each. The destructor restores the default
 * actions before it closes the pipe, so no handler writes to a closed descriptor.
 */
#include "SimSignalPipe.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

#include "SimLog.h"

namespace lumocal::sim {

namespace {

// File-global because a signal handler cannot reach the object.
int gPipe[2] = {-1, -1};

void OnSignal(int signalNumber) {
    // write may change errno in the code the signal interrupted, so it is restored afterwards.
    const int savedErrno = errno;
    const unsigned char byte = static_cast<unsigned char>(signalNumber);
    // On a full pipe the non-blocking write fails and the signal is dropped, so the handler never
    // blocks.
    [[maybe_unused]] const ssize_t written = ::write(gPipe[1], &byte, 1);
    errno = savedErrno;
}

} // namespace

TSimSignalPipe::TSimSignalPipe(const QList<int>& signalNumbers) : FSignals(signalNumbers) {
    if (::pipe2(gPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        qCWarning(lcSim) << "no signal pipe; signals keep their default action";
        return;
    }
    FNotifier = std::make_unique<QSocketNotifier>(gPipe[0], QSocketNotifier::Read);
    connect(FNotifier.get(), &QSocketNotifier::activated, this, &TSimSignalPipe::Drain);
    struct sigaction action = {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    // Interrupted system calls resume instead of failing with EINTR.
    action.sa_flags = SA_RESTART;
    for (const int signalNumber : FSignals)
        sigaction(signalNumber, &action, nullptr);
}

TSimSignalPipe::~TSimSignalPipe() {
    for (const int signalNumber : FSignals)
        std::signal(signalNumber, SIG_DFL);
    FNotifier.reset();
    for (int& fd : gPipe) {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
}

void TSimSignalPipe::Drain() {
    unsigned char byte = 0;
    // Reads until the empty non-blocking pipe makes read fail, so one notification delivers every
    // queued signal.
    while (::read(gPipe[0], &byte, 1) == 1)
        emit received(byte);
}

} // namespace lumocal::sim
