#pragma once
#include <netinet/in.h>

#include <cstdint>
#include <memory>
#include <mutex>

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include "Log.h"

namespace lumocal {

// clang-format off
enum TSyslogFacility {
    jxfkernel, jxfuser, jxfmail, jxfdaemon, jxfsecurity0, jxfsyslogd, jxflprinter, jxfnews,
    jxfuucp, jxfclock0, jxfsecurity1, jxfftp, jxfntp, jxflog_audit, jxflog_alert, jxfclock1,
    jxflocal0, jxflocal1, jxflocal2, jxflocal3, jxflocal4, jxflocal5, jxflocal6, jxflocal7,
};
// clang-format on

enum TSysLogVersion { slvRFC3164, slvRFC5424 };

const char* SeverityText(TSysLogSeverity severity);
// "Jan" to "Dec" for 1 to 12, whatever the workstation's language.
const char* MonthAbbreviation(int month);
const char* FacilityText(TSyslogFacility facility);

struct TTag {
    QString sProcess;
    uint32_t iPID = 0;
};

struct TScope {
    QString sFilename;
    QString sFunction;
    uint32_t iLine = 0;
    uint32_t iThread = 0;
};

// One syslog message.
class ISyslog {
public:
    virtual ~ISyslog() = default;

    virtual QString GetSourceAddr() const = 0;
    virtual void SetSourceAddr(const QString& value) = 0;
    virtual int GetPri() const = 0;
    virtual TSyslogFacility GetFacility() const = 0;
    virtual QString GetsFacility() const = 0;
    virtual void SetFacility(TSyslogFacility value) = 0;
    virtual TSysLogSeverity GetSeverity() const = 0;
    virtual QString GetsSeverrity() const = 0;
    virtual void SetSeverity(TSysLogSeverity value) = 0;
    virtual QDateTime GetLogTime() const = 0;
    virtual QString GetsLogTime() const = 0;
    virtual void SetLogTime(const QDateTime& value) = 0;
    virtual QString GetHostname() const = 0;
    virtual void SetHostname(const QString& value) = 0;
    virtual TTag GetTag() const = 0;
    virtual void SetTag(const TTag& value) = 0;
    virtual TScope GetScope() const = 0;
    virtual void SetScope(const TScope& value) = 0;
    virtual QString GetMsg() const = 0;
    virtual void SetMsg(const QString& value) = 0;
    virtual void Clear() = 0;
    // Reads a received line as a collector does; false when it is no syslog line.
    virtual bool SetLogMsg(const QByteArray& value) = 0;
    virtual bool SetLogMsg(const QByteArray& value, const QString& srcAddr) = 0;
    // The line as sent (UTF-8); empty when it cannot be built.
    virtual QByteArray GetLogMsg() const = 0;
};

// A message in the style of RFC 3164.
class TRFC3164SysLog : public ISyslog {
public:
    QString GetSourceAddr() const override { return FSourceAddr; }
    void SetSourceAddr(const QString& value) override { FSourceAddr = value; }
    int GetPri() const override { return FPri; }
    TSyslogFacility GetFacility() const override { return FFacility; }
    QString GetsFacility() const override;
    void SetFacility(TSyslogFacility value) override;
    TSysLogSeverity GetSeverity() const override { return FSeverity; }
    QString GetsSeverrity() const override;
    void SetSeverity(TSysLogSeverity value) override;
    QDateTime GetLogTime() const override { return FLogTime; }
    QString GetsLogTime() const override;
    void SetLogTime(const QDateTime& value) override { FLogTime = value; }
    QString GetHostname() const override { return FHostname; }
    void SetHostname(const QString& value) override;
    TTag GetTag() const override { return FTag; }
    void SetTag(const TTag& value) override { FTag = value; }
    TScope GetScope() const override { return FScope; }
    void SetScope(const TScope& value) override { FScope = value; }
    QString GetMsg() const override { return FMsg; }
    void SetMsg(const QString& value) override { FMsg = value; }
    void Clear() override;
    bool SetLogMsg(const QByteArray& value) override;
    bool SetLogMsg(const QByteArray& value, const QString& srcAddr) override;
    QByteArray GetLogMsg() const override;

private:
    void UpdatePri() { FPri = FFacility * 8 + FSeverity; }

    QString FSourceAddr;
    int FPri = -1;
    TSyslogFacility FFacility = jxfuser;
    TSysLogSeverity FSeverity = jxsnotice;
    QDateTime FLogTime;
    QString FHostname;
    QByteArray FHostnameUtf8; // converted once: the hostname rarely changes
    TTag FTag;
    TScope FScope;
    QString FMsg;
};

class TRFC5424SysLog : public TRFC3164SysLog {};

// Sends each message as one UDP datagram to the local collector. One message
// object and one socket serve every thread, so a whole Log call runs under one lock.
class TSysLogClient {
public:
    TSysLogClient(TSysLogVersion version, uint16_t port);
    ~TSysLogClient();
    TSysLogClient(const TSysLogClient&) = delete;
    TSysLogClient& operator=(const TSysLogClient&) = delete;

    ISyslog& SysLog() { return *FSysLog; }
    uint16_t TargetPort() const { return FTarget_port; }

    // Never raises and never waits for the network; a line that cannot be
    // built or sent is dropped.
    void Log(TSysLogSeverity ASeverity, const QString& AMsg, const TTag& ATag,
             const TScope& AScope) noexcept;

private:
    void Send(const QByteArray& line);

    std::mutex FMutex;
    int FUDP = -1; // opened on first use
    std::shared_ptr<ISyslog> FSysLog;
    TSysLogVersion FVersion;
    QString FTarget_addr = QStringLiteral("127.0.0.1");
    uint16_t FTarget_port;
    sockaddr_in FTarget{};
};

// Largest datagram that UDP over IPv4 carries; longer lines are cut there.
inline constexpr int kMaxSyslogLine = 65507;

// The message text as it goes on the wire: trimmed, carriage returns and line
// feeds removed.
QString CleanLogText(const QString& text);
// Cuts a UTF-8 line to at most maxBytes without splitting a character.
QByteArray TruncateUtf8(const QByteArray& line, int maxBytes);

// Default program title: the executable's file name up to its first ".", every
// letter after the first in lower case.
QString DefaultProgramTitle(const QString& exePath);
// The hostname field: the title with blanks as "_", then "(" version ")".
QString HostnameField(const QString& title, const QString& version);

// Id of the calling thread as the kernel numbers it.
uint32_t CurrentThreadId();

} // namespace lumocal
