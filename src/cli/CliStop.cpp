#include "CliStop.h"

#include <signal.h>

#include <cstdio>

#include <QCoreApplication>
#include <QTimer>

#include "CliContext.h"
#include "Log.h"
#include "SignalPipe.h"

namespace lumocal::cli {

namespace {

constexpr int kSignalExitBase = 128;
int gStopSignal = 0; // UI thread only
std::function<void()> gStopHandler; // UI thread only

const char* SignalName(int number) { return number == SIGINT ? "SIGINT" : "SIGTERM"; }

void Stop(int number)
{
    if (gStopHandler) {
        LogNotice(QStringLiteral("lumocal-cli: %1 stops the run").arg(QLatin1String(SignalName(number))));
        gStopHandler();
        return;
    }
    if (gStopSignal == 0) {
        gStopSignal = number;
        LogNotice(QStringLiteral("lumocal-cli stopped by %1").arg(QLatin1String(SignalName(number))));
    }
    // Ends every event loop running now; until the step has returned, each new
    // wait ends at once. Outside RunStoppable it does nothing.
    QCoreApplication::exit(kSignalExitBase + number);
}

} // namespace

void WatchStopSignals()
{
    for (const int number : {SIGINT, SIGTERM})
        if (!OnSignal(number, [number] { Stop(number); }))
            LogErrorFmt("%s not watched", SignalName(number));
}

void SetStopHandler(std::function<void()> handler)
{
    gStopHandler = std::move(handler);
}

int StopSignal()
{
    return gStopSignal;
}

int ExitStatus(int result)
{
    if (gStopSignal == 0)
        return result;
    std::fprintf(stderr, "lumocal-cli: stopped by %s\n", SignalName(gStopSignal));
    return kSignalExitBase + gStopSignal;
}

int RunStoppable(const std::function<int()>& step)
{
    int result = kExitFailed;
    if (gStopSignal != 0)
        return result;
    // A timer of this frame, so a step that a stop signal overtook never runs later.
    QTimer start;
    start.setSingleShot(true);
    QObject::connect(&start, &QTimer::timeout, [&] {
        result = step();
        QCoreApplication::exit(0);
    });
    start.start(0);
    QCoreApplication::exec();
    return result;
}

} // namespace lumocal::cli
