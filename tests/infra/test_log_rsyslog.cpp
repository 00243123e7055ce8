// The station's lines as a real rsyslogd receives them. It runs with a config
// of its own in a temporary folder, so no system log is touched.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include "Log.h"
#include "WaitFor.h"

namespace lumocal {
namespace {

const QString kRsyslogd = QStringLiteral("/usr/sbin/rsyslogd");

uint16_t FreeLoopbackUdpPort()
{
    const int probe = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(probe, reinterpret_cast<sockaddr*>(&address), length);
    ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(probe);
    return ntohs(address.sin_port);
}

// True once some socket listens on 127.0.0.1:port (kernel's UDP table).
bool IsUdpPortBound(uint16_t port)
{
    QFile table(QStringLiteral("/proc/net/udp"));
    if (!table.open(QIODevice::ReadOnly))
        return false;
    const QByteArray local =
        "0100007F:" + QByteArray::number(port, 16).toUpper().rightJustified(4, '0');
    return table.readAll().contains(" " + local + " ");
}

QByteArray RsyslogConfig(const QString& dir, uint16_t port)
{
    return QStringLiteral(R"(global(workDirectory="%1")
module(load="imudp")
input(type="imudp" address="127.0.0.1" port="%2")
template(name="fields" type="string"
         string="%syslogfacility-text%|%syslogseverity-text%|%hostname%|%programname%|%msg%|%rawmsg%\n")
*.* action(type="omfile" file="%1/received.log" template="fields")
)")
        .arg(dir)
        .arg(port)
        .toUtf8();
}

class Rsyslog : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!QFile::exists(kRsyslogd))
            GTEST_SKIP() << kRsyslogd.toStdString()
                         << " is not installed (Debian package rsyslog); skipped";
        FPort = FreeLoopbackUdpPort();
        QFile config(FDir.filePath("rsyslog.conf"));
        ASSERT_TRUE(config.open(QIODevice::WriteOnly));
        config.write(RsyslogConfig(FDir.path(), FPort));
        config.close();
        FDaemon.setProcessChannelMode(QProcess::ForwardedChannels);
        FDaemon.start(kRsyslogd,
                      {"-n", "-f", config.fileName(), "-i", FDir.filePath("rsyslogd.pid")});
        ASSERT_TRUE(FDaemon.waitForStarted());
        ASSERT_TRUE(test::WaitFor([this] { return IsUdpPortBound(FPort); }, 10000))
            << "rsyslogd did not open its UDP input";
        // The facility starts with the first call and sends to this port from then on.
        qputenv("LUMOCAL_SYSLOG_PORT", QByteArray::number(FPort));
    }

    void TearDown() override
    {
        if (FDaemon.state() == QProcess::NotRunning)
            return;
        FDaemon.terminate();
        if (!FDaemon.waitForFinished(10000))
            FDaemon.kill();
    }

    QList<QByteArray> ReceivedLines() const
    {
        QFile file(FDir.filePath("received.log"));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return file.readAll().split('\n');
    }

    QByteArray ReceivedLineEndingWith(const QByteArray& text) const
    {
        for (const QByteArray& line : ReceivedLines())
            if (line.endsWith(text))
                return line;
        return {};
    }

    QTemporaryDir FDir;
    QProcess FDaemon;
    uint16_t FPort = 0;
};

TEST_F(Rsyslog, ReceivesTheStationsLinesAsLocal7)
{
    LogError(QStringLiteral("rsyslog check: error"));
    LogWarning(QStringLiteral("rsyslog check: warning"));
    LogSource(DEB_DEV0, QStringLiteral("rsyslog check: debug"));
    ASSERT_TRUE(test::WaitFor(
        [this] { return !ReceivedLineEndingWith("rsyslog check: debug").isEmpty(); }, 10000));

    // The hostname field holds parentheses, which rsyslog's RFC 3164 parser does
    // not take for a hostname: it records the sender (127.0.0.1, or its name),
    // takes our hostname field for the program name, and the message then
    // begins with our tag. The raw line is ours, unchanged.
    const QByteArray host = "test_log_rsyslog(" LUMOCAL_VERSION ")";
    const QByteArray pid = "[0x" + QByteArray::number(::getpid(), 16).toUpper().rightJustified(4, '0') + "]: ";
    struct TExpected {
        QByteArray Text;
        QByteArray Severity;
        QByteArray Pri;
        QByteArray Tag;
    };
    for (const TExpected& e :
         {TExpected{"rsyslog check: error", "err", "<187>", " test_log_rsyslog" + pid},
          TExpected{"rsyslog check: warning", "warning", "<188>", " test_log_rsyslog" + pid},
          TExpected{"rsyslog check: debug", "debug", "<191>", " DEV" + pid}}) {
        const QList<QByteArray> fields = ReceivedLineEndingWith(e.Text).split('|');
        ASSERT_EQ(fields.size(), 6) << e.Text.constData();
        EXPECT_EQ(fields[0], "local7");
        EXPECT_EQ(fields[1], e.Severity);
        EXPECT_TRUE(fields[2] == "127.0.0.1" || fields[2] == "localhost") << fields[2].constData();
        EXPECT_EQ(fields[3], host);
        EXPECT_TRUE(fields[4].startsWith(e.Tag)) << fields[4].constData();
        EXPECT_TRUE(fields[5].startsWith(e.Pri)) << fields[5].constData();
        EXPECT_TRUE(fields[5].contains(" " + host + e.Tag)) << fields[5].constData();
    }
}

} // namespace
} // namespace lumocal
