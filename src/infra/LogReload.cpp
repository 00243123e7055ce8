// SIGHUP reloads logs.xml. The handler only writes a byte into a pipe; the UI
// thread's event loop reads it and does the reload.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <QCoreApplication>
#include <QPointer>
#include <QSocketNotifier>

#include "Log.h"
#include "LogConfig.h"

namespace lumocal {

namespace {

int gWakePipe[2] = {-1, -1};
QPointer<QSocketNotifier> gNotifier;

void OnHangup(int)
{
    const int savedErrno = errno;
    const char byte = 1;
    // A full pipe already holds a pending reload.
    (void)::write(gWakePipe[1], &byte, 1);
    errno = savedErrno;
}

void DrainWakePipe()
{
    char bytes[64];
    while (::read(gWakePipe[0], bytes, sizeof bytes) > 0) {
    }
}

bool OpenWakePipe()
{
    if (gWakePipe[0] >= 0)
        return true;
    if (::pipe2(gWakePipe, O_CLOEXEC | O_NONBLOCK) == 0)
        return true;
    gWakePipe[0] = gWakePipe[1] = -1;
    return false;
}

bool InstallHangupHandler()
{
    struct sigaction action {};
    action.sa_handler = &OnHangup;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    return ::sigaction(SIGHUP, &action, nullptr) == 0;
}

} // namespace

void InstallLogReload()
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) {
        LogError(QStringLiteral("log reload on SIGHUP not installed: no application object yet"));
        return;
    }
    if (gNotifier)
        return;
    if (!OpenWakePipe() || !InstallHangupHandler()) {
        LogErrorFmt("log reload on SIGHUP not installed: %s", std::strerror(errno));
        return;
    }
    gNotifier = new QSocketNotifier(gWakePipe[0], QSocketNotifier::Read, app);
    QObject::connect(gNotifier, &QSocketNotifier::activated, app, [] {
        DrainWakePipe();
        LoadLogConfig(LogConfigPath());
    });
}

} // namespace lumocal
