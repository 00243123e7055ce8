// The signals every program of the station catches, and SIGHUP's reload of
// logs.xml on the UI thread.
#include "ProgramSignals.h"

#include <signal.h>

#include <cerrno>
#include <cstring>

#include <QCoreApplication>

#include "Log.h"
#include "LogConfig.h"
#include "SignalPipe.h"

namespace lumocal {

void InitSignalsAndLog()
{
    const bool caught = CatchSignals({SIGHUP, SIGTERM, SIGINT});
    const int error = errno;
    InitLog();
    if (!caught)
        LogErrorFmt("SIGHUP, SIGTERM and SIGINT not caught: %s", std::strerror(error));
}

void InstallLogReload()
{
    if (!QCoreApplication::instance()) {
        LogError(QStringLiteral("log reload on SIGHUP not installed: no application object yet"));
        return;
    }
    const bool installed = OnSignal(SIGHUP, [] {
        const QString path = LogConfigPath();
        LoadLogConfig(path);
        LogNotice(QStringLiteral("SIGHUP: %1 reloaded").arg(path));
    });
    if (!installed)
        LogErrorFmt("log reload on SIGHUP not installed: %s", std::strerror(errno));
}

} // namespace lumocal
