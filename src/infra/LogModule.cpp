/*
 * Builds the one TLogModule that all log calls share. The constructor fixes the executable name,
 * hostname field and syslog port, loads logs.xml into the atomic selection word, announces the
 * start and registers Finish for process exit. SendPlain tags a line with the executable's base
 * name, SendSource with the source's tag, both with pid and thread. Both first let the link-line
 * limiter flush counts whose interval has ended.
 */
#include "LogModule.h"

#include <unistd.h>

#include <cstdlib>

#include <QCoreApplication>
#include <QFileInfo>

namespace lumocal {

namespace {

constexpr uint16_t kSyslogPort = 514;

QString ExecutablePath()
{
    // /proc/self/exe works before any QCoreApplication exists. Qt's path is asked only when that
    // fails and an application object exists; otherwise the name stays empty.
    const QString path = QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
    if (!path.isEmpty() || !QCoreApplication::instance())
        return path;
    return QCoreApplication::applicationFilePath();
}

TTag TagOf(const QString& process)
{
    return {process, static_cast<uint32_t>(::getpid())};
}

TScope ThreadScope()
{
    return {{}, {}, 0, CurrentThreadId()};
}

} // namespace

TLogModule& TLogModule::Instance()
{
    // Never deleted, so no static destructor tears it down; the function-local static builds it
    // once, on the first call from any thread.
    static TLogModule* module = new TLogModule;
    return *module;
}

TLogModule::TPortChoice TLogModule::ChosenPort()
{
    const QByteArray text = qgetenv("LUMOCAL_SYSLOG_PORT");
    if (text.isEmpty())
        return {kSyslogPort, {}};
    bool ok = false;
    const uint port = text.toUInt(&ok);
    // Zero, values above 65535 or non-digits fall back to 514, with a warning text that the
    // constructor sends.
    if (ok && port > 0 && port <= 65535)
        return {static_cast<uint16_t>(port), {}};
    return {kSyslogPort, QStringLiteral("LUMOCAL_SYSLOG_PORT=\"%1\" is no port number, %2 used")
                             .arg(QString::fromLocal8Bit(text))
                             .arg(kSyslogPort)};
}

TLogModule::TLogModule() : TLogModule(ExecutablePath(), ChosenPort()) {}

TLogModule::TLogModule(const QString& exePath, const TPortChoice& port)
    : FExeName(QFileInfo(exePath).completeBaseName()),
      FHostnameField(HostnameField(DefaultProgramTitle(exePath), QStringLiteral(LUMOCAL_VERSION))),
      FClient(slvRFC3164, port.Port), FSelection(TLogSelection::Defaults().Pack()),
      FLinkLineLimiter(kLinkLineRate,
                       [this](TDebSrc source, TSysLogSeverity severity, const QString& text) {
                           // The limiter calls this while holding its mutex. Going through
                           // SendSourceLine rather than SendSource avoids SendDueSummaries, which
                           // would lock that same non-recursive mutex again.
                           SendSourceLine(source, severity, text);
                       })
{
    FClient.SysLog().SetHostname(FHostnameField);
    FClient.SysLog().SetFacility(jxflocal7);
    // Load runs before the start notice, so the file's thresholds already decide whether the
    // notice is sent.
    Load(LogConfigPath());
    if (!port.Problem.isEmpty())
        SendPlain(jxswarning, port.Problem);
    Notice(QStringLiteral("jx.log started"));
    std::atexit(&TLogModule::Finish);
}

void TLogModule::Finish()
{
    TLogModule& module = Instance();
    module.FLinkLineLimiter.SendAllSummaries();
    module.Notice(QStringLiteral("jx.log finished"));
}

void TLogModule::Notice(const QString& text)
{
    if (Selection().SelectsPlain(jxsnotice))
        SendPlain(jxsnotice, text);
}

// A count of suppressed lines whose interval has ended goes out before the
// next line sent, so it cannot wait for a quiet link's next line.
void TLogModule::SendPlain(TSysLogSeverity severity, const QString& text)
{
    FLinkLineLimiter.SendDueSummaries();
    FClient.Log(severity, text, TagOf(FExeName), ThreadScope());
}

void TLogModule::SendSource(TDebSrc source, TSysLogSeverity severity, const QString& text)
{
    FLinkLineLimiter.SendDueSummaries();
    SendSourceLine(source, severity, text);
}

void TLogModule::SendSourceLine(TDebSrc source, TSysLogSeverity severity, const QString& text)
{
    FClient.Log(severity, text, TagOf(QString::fromLatin1(DebSrcTag(source))), ThreadScope());
}

void TLogModule::Load(const QString& path)
{
    const TLogConfigRead read = ReadLogConfig(path);
    FSelection.store(read.Selection.Pack(), std::memory_order_relaxed);
    if (!read.Problem.isEmpty() && read.Selection.SelectsPlain(jxserror))
        SendPlain(jxserror, read.Problem + QStringLiteral("; default log settings in use"));
}

void LoadLogConfig(const QString& path)
{
    TLogModule::Instance().Load(path);
}

TLogSelection CurrentLogSelection()
{
    return TLogModule::Instance().Selection();
}

} // namespace lumocal
