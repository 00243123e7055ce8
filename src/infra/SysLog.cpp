/*
 * Builds, sends and reads back syslog lines in the RFC 3164 style. TRFC3164SysLog holds one
 * message and recomputes the priority (facility × 8 + severity) whenever either part changes.
 * GetLogMsg builds "<pri>Mmm dd hh:mm:ss host tag: [clock][thread][file-function:line]text", and
 * SetLogMsg reads the header of such a line back into the fields. TSysLogClient fills its single
 * message under a mutex on each Log call, builds the line, clears the message and sends the
 * truncated line as a non-blocking UDP datagram. Free helpers clean the text, cut UTF-8 and form
 * the title and hostname fields.
 */
#include "SysLog.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>

#include <QFileInfo>

namespace lumocal {

namespace {

// Fixed English abbreviations, whatever the workstation's language.
constexpr const char* kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Indexed by severity value 0 to 7; SeverityText guards the range.
constexpr const char* kSeverityTexts[8] = {"emerg",   "alert",  "crit", "error",
                                           "warning", "notice", "info", "debug"};

// Indexed by facility value 0 to 23, in the order of TSyslogFacility.
constexpr const char* kFacilityTexts[24] = {
    "kernel", "user",   "mail",   "daemon", "sec0",   "syslog",   "lpr",      "news",
    "uucp",   "clock0", "sec1",   "ftp",    "ntp",    "logaudit", "logalert", "clock1",
    "local0", "local1", "local2", "local3", "local4", "local5",   "local6",   "local7"};

// "Mmm dd hh:mm:ss" with the day right-aligned in two characters.
QByteArray Timestamp(const QDateTime& t)
{
    // Whole seconds only; GetLogMsg puts the milliseconds in its clock field. Example: 5 March,
    // 09:07:03 gives "Mar  5 09:07:03".
    const QDate date = t.date();
    const QTime time = t.time();
    char text[32];
    std::snprintf(text, sizeof text, "%s %2d %02d:%02d:%02d", MonthAbbreviation(date.month()),
                  date.day(), time.hour(), time.minute(), time.second());
    return text;
}

QByteArray TagText(const TTag& tag)
{
    QByteArray text = tag.sProcess.toUtf8();
    if (tag.iPID != 0) {
        char pid[16];
        // At least four upper-case hex digits: PID 255 gives "[0x00FF]". A PID of 0 adds nothing.
        std::snprintf(pid, sizeof pid, "[0x%04X]", tag.iPID);
        text += pid;
    }
    return text;
}

QByteArray ScopeText(const TScope& scope)
{
    QByteArray text;
    if (scope.iThread != 0) {
        char thread[16];
        std::snprintf(thread, sizeof thread, "[0x%08X]", scope.iThread);
        text += thread;
    }
    if (scope.sFilename.isEmpty() && scope.sFunction.isEmpty())
        return text;
    text += '[';
    if (!scope.sFilename.isEmpty())
        text += scope.sFilename.toUtf8() + '-';
    if (!scope.sFunction.isEmpty())
        text += scope.sFunction.toUtf8() + ':' + QByteArray::number(scope.iLine);
    text += ']';
    return text;
}

int MonthFromText(const QByteArray& text)
{
    for (int i = 0; i < 12; ++i)
        if (text == kMonths[i])
            return i + 1;
    return 0;
}

// "Mmm dd hh:mm:ss" of a received line, in the current year.
QDateTime ParseTimestamp(const QByteArray& text)
{
    // The line carries no year, so the current one is used, which makes "Feb 29" invalid in other
    // years. The day field " 5" is trimmed to 5.
    if (text.size() != 15 || text[3] != ' ' || text[6] != ' ')
        return {};
    const int month = MonthFromText(text.left(3));
    const int day = text.mid(4, 2).trimmed().toInt();
    const QTime time = QTime::fromString(QString::fromLatin1(text.mid(7)), u"hh:mm:ss");
    const QDate date(QDate::currentDate().year(), month, day);
    if (month == 0 || !date.isValid() || !time.isValid())
        return {};
    return QDateTime(date, time);
}

// "name[0xPID]" or "name".
TTag ParseTag(const QByteArray& text)
{
    // Example: "app[0x00FF]" gives "app" with PID 255; "app[0xZZ]" or text without a final "]" is
    // all name, with PID 0.
    const int open = text.indexOf("[0x");
    if (open < 0 || !text.endsWith(']'))
        return {QString::fromUtf8(text), 0};
    bool ok = false;
    const uint32_t pid = text.mid(open + 3, text.size() - open - 4).toUInt(&ok, 16);
    if (!ok)
        return {QString::fromUtf8(text), 0};
    return {QString::fromUtf8(text.left(open)), pid};
}

} // namespace

const char* MonthAbbreviation(int month)
{
    // A month outside 1 to 12 gives an empty string rather than reading past the table.
    return month >= 1 && month <= 12 ? kMonths[month - 1] : "";
}

const char* SeverityText(TSysLogSeverity severity)
{
    return severity >= 0 && severity < 8 ? kSeverityTexts[severity] : "";
}

const char* FacilityText(TSyslogFacility facility)
{
    return facility >= 0 && facility < 24 ? kFacilityTexts[facility] : "";
}

QString TRFC3164SysLog::GetsFacility() const
{
    return QString::fromLatin1(FacilityText(FFacility));
}

void TRFC3164SysLog::SetFacility(TSyslogFacility value)
{
    FFacility = value;
    UpdatePri();
}

QString TRFC3164SysLog::GetsSeverrity() const
{
    return QString::fromLatin1(SeverityText(FSeverity));
}

void TRFC3164SysLog::SetSeverity(TSysLogSeverity value)
{
    FSeverity = value;
    UpdatePri();
}

QString TRFC3164SysLog::GetsLogTime() const
{
    return FLogTime.isValid() ? QString::fromLatin1(Timestamp(FLogTime)) : QString();
}

void TRFC3164SysLog::SetHostname(const QString& value)
{
    FHostname = value;
    FHostnameUtf8 = value.toUtf8();
}

// Facility, severity, log time and hostname are kept; FPri reads -1 until the next SetFacility or
// SetSeverity.
void TRFC3164SysLog::Clear()
{
    FSourceAddr.clear();
    FMsg.clear();
    FTag = {};
    FScope = {};
    FPri = -1;
}

bool TRFC3164SysLog::SetLogMsg(const QByteArray& value)
{
    // Cleared first, so a rejected line leaves no fields from the previous message.
    Clear();
    const int close = value.indexOf('>');
    bool ok = false;
    // close > 1 requires at least one digit between "<" and ">", and the priority must lie in 0 to
    // 191. Example: "<134>" gives facility 16 and severity 6.
    const int pri = value.startsWith('<') && close > 1 ? value.mid(1, close - 1).toInt(&ok) : -1;
    if (!ok || pri < 0 || pri >= 24 * 8)
        return false;
    const QDateTime time = ParseTimestamp(value.mid(close + 1, 15));
    // The timestamp takes the 15 bytes after ">", then one blank, so the hostname starts at close
    // + 17 and ends at the next blank.
    const int hostEnd = value.indexOf(' ', close + 17);
    const int tagEnd = hostEnd < 0 ? -1 : value.indexOf(": ", hostEnd + 1);
    if (!time.isValid() || value.size() <= close + 16 || value[close + 16] != ' ' || tagEnd < 0)
        return false;
    SetFacility(static_cast<TSyslogFacility>(pri / 8));
    SetSeverity(static_cast<TSysLogSeverity>(pri % 8));
    FLogTime = time;
    SetHostname(QString::fromUtf8(value.mid(close + 17, hostEnd - close - 17)));
    FTag = ParseTag(value.mid(hostEnd + 1, tagEnd - hostEnd - 1));
    // The clock and scope brackets that GetLogMsg writes stay inside the message text; FScope is
    // not filled from them.
    FMsg = QString::fromUtf8(value.mid(tagEnd + 2));
    return true;
}

bool TRFC3164SysLog::SetLogMsg(const QByteArray& value, const QString& srcAddr)
{
    const bool ok = SetLogMsg(value);
    // The source address is stored even when the line was refused.
    FSourceAddr = srcAddr;
    return ok;
}

QByteArray TRFC3164SysLog::GetLogMsg() const
{
    if (!FLogTime.isValid())
        return {};
    char head[16];
    // The priority is computed from facility and severity here, not taken from FPri, which reads
    // -1 after Clear.
    std::snprintf(head, sizeof head, "<%d>", FFacility * 8 + FSeverity);
    char clock[24];
    const QTime time = FLogTime.time();
    std::snprintf(clock, sizeof clock, "[%02d:%02d:%02d.%03d]", time.hour(), time.minute(),
                  time.second(), time.msec());
    const QByteArray msg = FMsg.toUtf8();
    QByteArray line;
    // Only a capacity hint; a long tag or scope makes the array grow.
    line.reserve(96 + FHostnameUtf8.size() + msg.size());
    line += head;
    line += Timestamp(FLogTime) + ' ' + FHostnameUtf8 + ' ';
    line += TagText(FTag) + ": ";
    line += clock;
    line += ScopeText(FScope);
    line += msg;
    return line;
}

TSysLogClient::TSysLogClient(TSysLogVersion version, uint16_t port)
    : FVersion(version), FTarget_port(port)
{
    // Both kinds of message object are created here, and the facility of either defaults to
    // local7.
    if (FVersion == slvRFC5424)
        FSysLog = std::make_shared<TRFC5424SysLog>();
    else
        FSysLog = std::make_shared<TRFC3164SysLog>();
    FSysLog->SetFacility(jxflocal7);
    FTarget.sin_family = AF_INET;
    // FTarget_addr is already set by its member initializer when the constructor body runs; the
    // socket is not opened until Send.
    FTarget.sin_port = htons(FTarget_port);
    ::inet_pton(AF_INET, FTarget_addr.toLatin1().constData(), &FTarget.sin_addr);
}

TSysLogClient::~TSysLogClient()
{
    if (FUDP >= 0)
        ::close(FUDP);
}

void TSysLogClient::Log(TSysLogSeverity ASeverity, const QString& AMsg, const TTag& ATag,
                        const TScope& AScope) noexcept
{
    // Every exception stops here, because one leaving a noexcept function would end the program.
    try {
        // Cleaned before the lock is taken, so this work adds nothing to the time other threads
        // wait.
        const QString text = CleanLogText(AMsg);
        std::lock_guard lock(FMutex);
        FSysLog->SetTag(ATag);
        FSysLog->SetScope(AScope);
        FSysLog->SetSeverity(ASeverity);
        // Taken under the lock, so the collector sees the times in sending order.
        FSysLog->SetLogTime(QDateTime::currentDateTime());
        FSysLog->SetMsg(text);
        const QByteArray line = FSysLog->GetLogMsg();
        // Hold no caller's text between calls: a long message is freed at once,
        // and by the thread that made it.
        FSysLog->Clear();
        if (!line.isEmpty())
            Send(TruncateUtf8(line, kMaxSyslogLine));
    } catch (...) {
        // Out of memory while building: the line is dropped, the caller goes on.
    }
}

void TSysLogClient::Send(const QByteArray& line)
{
    // If the socket cannot be created, the line is dropped and the next call tries again.
    if (FUDP < 0)
        FUDP = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (FUDP < 0)
        return;
    // A datagram that cannot go out is dropped; nobody waits for the collector.
    (void)::sendto(FUDP, line.constData(), static_cast<size_t>(line.size()), MSG_DONTWAIT,
                   reinterpret_cast<const sockaddr*>(&FTarget), sizeof FTarget);
}

QString CleanLogText(const QString& text)
{
    // Line breaks are removed without a blank in their place, so "a\nb" becomes "ab".
    QString clean = text.trimmed();
    clean.remove(QLatin1Char('\r'));
    clean.remove(QLatin1Char('\n'));
    return clean;
}

QByteArray TruncateUtf8(const QByteArray& line, int maxBytes)
{
    if (line.size() <= maxBytes)
        return line;
    int end = maxBytes;
    // Step back over continuation bytes (10xxxxxx) to the start of the cut character.
    while (end > 0 && (static_cast<unsigned char>(line[end]) & 0xC0) == 0x80)
        --end;
    return line.left(end);
}

QString DefaultProgramTitle(const QString& exePath)
{
    // Example: "/usr/bin/MYTOOL.bin" gives "Mytool"; only the part before the first "." is kept.
    const QString name = QFileInfo(exePath).fileName().section(QLatin1Char('.'), 0, 0);
    return name.left(1) + name.mid(1).toLower();
}

QString HostnameField(const QString& title, const QString& version)
{
    QString field = title;
    // Blanks become "_" because SetLogMsg ends the hostname at its first blank. Example: "Main
    // Panel" and "2.1" give "Main_Panel(2.1)".
    field.replace(QLatin1Char(' '), QLatin1Char('_'));
    return field + QLatin1Char('(') + version + QLatin1Char(')');
}

uint32_t CurrentThreadId()
{
    // Each thread calls gettid once and keeps the result in a thread-local value for later calls.
    thread_local const uint32_t id = static_cast<uint32_t>(::gettid());
    return id;
}

} // namespace lumocal
