#include "Simulation.h"

#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>

namespace lumocal {

namespace {
constexpr int kStartLimitMs = 10000;
constexpr int kStopLimitMs = 3000;
const QByteArray kReadyLine = "lumocal-sim ready";
} // namespace

TSimulation::~TSimulation()
{
    if (FProcess.state() == QProcess::NotRunning)
        return;
    FProcess.terminate();
    if (!FProcess.waitForFinished(kStopLimitMs))
        FProcess.kill();
    FProcess.waitForFinished(kStopLimitMs);
}

QString TSimulation::BoxLibrary()
{
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("libNEVAdeviceControl.so"));
}

// As lumocal-sim's radiometer documents them (sim/README.md).
TFactorArray TSimulation::ReferenceFactors()
{
    return {2.0E-8, 2.4E-8, 1.8E-8, 1.2E-8, 1.5E-8, 2.8E-8};
}

// The station (and lumocal-cli started from it) reach the simulated bridges through the
// simulated D2XX library and the bus file the simulator keeps in the port folder.
void TSimulation::UseSimulatedFtdiBus()
{
    const QDir bin(QCoreApplication::applicationDirPath());
    qputenv("LUMOCAL_D2XX", QFile::encodeName(bin.filePath(QStringLiteral("liblumocal-d2xx-sim.so"))));
    qputenv("LUMOCAL_FTDI_BUS", QFile::encodeName(FDir.filePath(QStringLiteral("ftdi-bus.txt"))));
}

bool TSimulation::Start(QString* error)
{
    if (!FDir.isValid()) {
        *error = QStringLiteral("cannot create a temporary port folder: ") + FDir.errorString();
        return false;
    }
    const QString program = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("lumocal-sim"));
    FProcess.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // A group of its own keeps a Ctrl-C in the terminal to the station, which
    // stops the simulator once the stimulator has been reset. Should the station
    // die without that clean-up, the simulator goes with it.
    const pid_t station = ::getpid();
    FProcess.setChildProcessModifier([station] {
        ::setpgid(0, 0);
        if (::prctl(PR_SET_PDEATHSIG, SIGTERM) != 0 || ::getppid() != station)
            ::_exit(127);
    });
    FProcess.start(program, {QStringLiteral("--port-dir"), FDir.path()});
    if (!FProcess.waitForStarted(kStartLimitMs)) {
        *error = program + QStringLiteral(": ") + FProcess.errorString();
        return false;
    }
    const QDeadlineTimer deadline(kStartLimitMs);
    while (!deadline.hasExpired()) {
        while (FProcess.canReadLine())
            if (FProcess.readLine().trimmed() == kReadyLine) {
                UseSimulatedFtdiBus();
                return true;
            }
        if (!FProcess.waitForReadyRead(static_cast<int>(deadline.remainingTime())))
            break;
    }
    *error = program + QStringLiteral(" did not report ready");
    return false;
}

} // namespace lumocal
