// lumocal-sim: the simulated instruments as a process of their own.
#include <csignal>
#include <cstdio>

#include <QCoreApplication>
#include <QDir>

#include "SimBench.h"
#include "SimOptions.h"
#include "SimSignalPipe.h"

using namespace lumocal::sim;

namespace {

// Plugged in with its faults set, or false after saying why.
bool Start(TSimInstrument& instrument, const TSimFaults& faults) {
    instrument.SetFaults(faults);
    if (instrument.IsPlugged())
        return true;
    std::fprintf(stderr, "lumocal-sim: cannot create %s\n", qPrintable(instrument.Port()));
    return false;
}

void OnSignal(QCoreApplication& app, TSimBench& bench, int signalNumber) {
    if (signalNumber == SIGUSR1)
        bench.UnplugAll();
    else if (signalNumber == SIGUSR2)
        bench.PlugAll();
    else
        app.quit();
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    TSimOptions options;
    QString message;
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
    if (!QDir().mkpath(options.PortDir)) {
        std::fprintf(stderr, "lumocal-sim: cannot create %s\n", qPrintable(options.PortDir));
        return 1;
    }

    // Installed first, so a signal right after the ready line is never lost.
    TSimSignalPipe signalPipe({SIGTERM, SIGINT, SIGUSR1, SIGUSR2});
    TSimBench bench(options.PortDir);
    if (!Start(bench.AddStimulator(options.StimulatorPort, options.Model), options.Faults))
        return 1;
    if (options.WithIlt && !Start(bench.AddRadiometer(options.IltPort), options.IltFaults))
        return 1;
    if (options.WithIL1700 && !Start(bench.AddIL1700(options.IL1700Port), {}))
        return 1;
    if (options.WithLumo) {
        TSimLumo& lumo = bench.AddLumo(options.LumoPort, options.LumoModel);
        lumo.SetOverload(options.LumoOverload);
        if (!Start(lumo, options.LumoFaults))
            return 1;
    }
    QObject::connect(&signalPipe, &TSimSignalPipe::received, &app,
                     [&](int signalNumber) { OnSignal(app, bench, signalNumber); });

    std::fputs("lumocal-sim ready\n", stdout);
    std::fflush(stdout);
    return app.exec();
}
