// lumocal-sim: the simulated instruments as a process of their own.
#include <csignal>
#include <cstdio>

#include <QCoreApplication>
#include <QDir>

#include "SimBench.h"
#include "SimControl.h"
#include "SimControlFifo.h"
#include "SimOptions.h"
#include "SimSignalPipe.h"

using namespace lumocal::sim;

namespace {

// Plugged in with its faults set and named for the control, or false after saying why.
bool Start(TSimInstrument& instrument, const TSimFaults& faults, QLatin1StringView kind,
           std::vector<TSimNamedInstrument>* named) {
    // Faults are set and the instrument is named before the plug check, so a failed instrument is
    // still in the list.
    instrument.SetFaults(faults);
    named->push_back({kind, &instrument});
    if (instrument.IsPlugged())
        return true;
    std::fprintf(stderr, "lumocal-sim: cannot create %s\n", qPrintable(instrument.Port()));
    return false;
}

bool StartAll(TSimBench& bench, const TSimOptions& options,
              std::vector<TSimNamedInstrument>* named) {
    // Instruments start in order, stimulator first, and the first failure stops the rest from
    // being added.
    if (!Start(bench.AddStimulator(options.StimulatorPort, options.Model), options.Faults,
               kStimulatorKind, named))
        return false;
    if (options.WithIlt &&
        !Start(bench.AddRadiometer(options.IltPort), options.IltFaults, kRadiometerKind, named))
        return false;
    // The IL1700 starts with no faults.
    if (options.WithIL1700 && !Start(bench.AddIL1700(options.IL1700Port), {}, kIL1700Kind, named))
        return false;
    if (!options.WithLumo)
        return true;
    TSimLumo& lumo = bench.AddLumo(options.LumoPort, options.LumoModel);
    // Set before Start, since SetFaults does not touch overload.
    lumo.SetOverload(options.LumoOverload);
    return Start(lumo, options.LumoFaults, kLumoKind, named);
}

void OnSignal(QCoreApplication& app, TSimControl& control, int signalNumber) {
    // Signals go through the same command text as control lines. Any signal other than the two
    // user signals ends the event loop.
    if (signalNumber == SIGUSR1)
        control.Execute(QStringLiteral("unplug all"));
    else if (signalNumber == SIGUSR2)
        control.Execute(QStringLiteral("plug all"));
    else
        app.quit();
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    TSimOptions options;
    QString message;
    // Help goes to stdout and exits 0, a parse error exits 2, and later failures exit 1.
    switch (ParseSimOptions(app.arguments(), &options, &message)) {
    case TSimParseResult::Help:
        std::fputs(qPrintable(message), stdout);
        return 0;
    case TSimParseResult::Error:
        std::fprintf(stderr, "lumocal-sim: %s\n", qPrintable(message));
        return 2;
    case TSimParseResult::Run:
        break;
    }
    // mkpath also creates missing parent directories.
    if (!QDir().mkpath(options.PortDir)) {
        std::fprintf(stderr, "lumocal-sim: cannot create %s\n", qPrintable(options.PortDir));
        return 1;
    }

    // Installed first, so a signal right after the ready line is never lost.
    TSimSignalPipe signalPipe({SIGTERM, SIGINT, SIGUSR1, SIGUSR2});
    TSimBench bench(options.PortDir);
    std::vector<TSimNamedInstrument> named;
    if (!StartAll(bench, options, &named))
        return 1;
    TSimControl control(std::move(named));
    // Silent starts are applied only after every instrument is named for the control.
    for (const TSimSilentStart& start : options.SilentStarts)
        control.SilenceFor(start.Name, start.Ms);
    TSimControlFifo fifo(options.PortDir);
    if (!fifo.Open(&message)) {
        std::fprintf(stderr, "lumocal-sim: %s\n", qPrintable(message));
        return 1;
    }
    // Each line from the fifo is executed as a control command.
    QObject::connect(&fifo, &TSimControlFifo::lineReceived, &control, &TSimControl::Execute);
    QObject::connect(&signalPipe, &TSimSignalPipe::received, &app,
                     [&](int signalNumber) { OnSignal(app, control, signalNumber); });

    // The ready line comes only after every instrument is started and the fifo is open, and it is
    // flushed at once so a reader of stdout sees it without waiting.
    std::fputs("lumocal-sim ready\n", stdout);
    std::fflush(stdout);
    return app.exec();
}
