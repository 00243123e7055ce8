// The log calls end to end: selection, lines on the wire, reload, many threads.
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <map>
#include <set>
#include <thread>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "Log.h"
#include "LogConfig.h"
#include "SysLog.h"
#include "SyslogReceiver.h"
#include "WaitFor.h"

namespace lumocal {
namespace {

using test::TSyslogReceiver;

// Set up before the facility starts: the receiver's port and a config folder.
struct TLogSetup : ::testing::Environment {
    // Runs once, before any test. The receiver must export its port before CurrentLogSelection
    // starts the facility. Otherwise the facility's lines, including the start notice, would go
    // somewhere the tests never read.
    void SetUp() override
    {
        Receiver = std::make_unique<TSyslogReceiver>();
        Receiver->ExportPort();
        ConfigDir = std::make_unique<QTemporaryDir>();
        // The tests write their config at ConfigPath() but load LogConfigPath(), so they rely on
        // this folder making the two name the same file.
        qputenv("NEVA", ConfigDir->path().toLocal8Bit());
        CurrentLogSelection(); // starts the facility
        // The start notice goes out when the facility starts, so it is taken here and kept for
        // TheFirstLineIsTheStartNotice. If nothing arrived, it stays empty and that test's parse
        // fails.
        FirstLine = Receiver->Next().value_or("");
    }
    void TearDown() override
    {
        // The receiver is dropped before the folder that held the config is deleted.
        Receiver.reset();
        ConfigDir.reset();
    }

    // These are static inline so that fixtures and tests reach the one receiver and folder through
    // TLogSetup without an instance.
    static inline std::unique_ptr<TSyslogReceiver> Receiver;
    static inline std::unique_ptr<QTemporaryDir> ConfigDir;
    static inline QByteArray FirstLine;
};

// gtest takes ownership of the environment. The pointer exists only so that the registration runs
// during static initialisation.
const auto* const gSetup = ::testing::AddGlobalTestEnvironment(new TLogSetup);

TRFC3164SysLog Parsed(const QByteArray& line)
{
    // EXPECT rather than ASSERT lets this return a value. A bad line is reported, and the test
    // goes on with whatever the parser left in msg.
    TRFC3164SysLog msg;
    EXPECT_TRUE(msg.SetLogMsg(line)) << line.constData();
    return msg;
}

class LogSend : public ::testing::Test {
protected:
    void TearDown() override
    {
        // Removing the config and reloading puts every test back on the selection of a missing
        // config, whatever the test loaded before.
        QFile::remove(ConfigPath());
        LoadLogConfig(LogConfigPath());
    }

    static QString ConfigPath() { return TLogSetup::ConfigDir->filePath("logs.xml"); }

    static void WriteConfig(const QByteArray& xml)
    {
        // The QFile closes when it goes out of scope, so the text is on disk before the caller's
        // LoadLogConfig. A failed open only returns from this helper.
        QFile file(ConfigPath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(xml);
    }

    static TSyslogReceiver& Receiver() { return *TLogSetup::Receiver; }

    // The next line, which must carry text at its end.
    static QByteArray NextEndingWith(const QByteArray& text)
    {
        // The placeholder makes a missing line fail the endsWith check with readable text rather
        // than an empty one.
        const QByteArray line = Receiver().Next().value_or("(nothing received)");
        EXPECT_TRUE(line.endsWith(text))
            << line.constData() << " does not end with " << text.constData();
        return line;
    }

    // Lines filtered out leave nothing behind: the next line is this marker.
    static void ExpectNothingBefore(const QString& marker)
    {
        // Lines arrive in the order they are sent. Any line the filter should have dropped would
        // therefore arrive first and fail the marker check.
        LogError(marker);
        NextEndingWith(marker.toUtf8());
    }
};

TEST_F(LogSend, TheFirstLineIsTheStartNotice)
{
    const QByteArray& line = TLogSetup::FirstLine;
    const TRFC3164SysLog msg = Parsed(line);
    // In RFC 3164 PRI is facility * 8 + severity, so 189 = 23 * 8 + 5, which is local7 at notice.
    // The regex expects an hh:mm:ss.mmm time and an eight-digit hex thread id.
    EXPECT_EQ(msg.GetPri(), 189);
    EXPECT_EQ(msg.GetHostname(), "test_log_send(" LUMOCAL_VERSION ")");
    EXPECT_EQ(msg.GetTag().sProcess, "test_log_send");
    EXPECT_EQ(msg.GetTag().iPID, static_cast<uint32_t>(::getpid()));
    const QRegularExpression content(
        R"(^\[\d\d:\d\d:\d\d\.\d{3}\]\[0x[0-9A-F]{8}\]jx\.log started$)");
    EXPECT_TRUE(content.match(msg.GetMsg()).hasMatch()) << line.constData();
}

TEST_F(LogSend, EachCallSendsItsSeverityAndTag)
{
    struct TCallCase {
        std::function<void()> Call;
        int Pri;
        QString Tag;
        QByteArray Text;
    };
    const QString exe = QStringLiteral("test_log_send");
    // Each PRI is 184 plus the severity: error 3 gives 187, critical 2 gives 186. The out-of-range
    // severity 9 is sent as debug (191). Source calls carry a tag per source instead of the
    // executable name.
    const TCallCase cases[] = {
        {[] { LogError("e1"); }, 187, exe, "e1"},
        {[] { LogWarning("w1"); }, 188, exe, "w1"},
        {[] { LogNotice("n1"); }, 189, exe, "n1"},
        {[] { LogDebug("d1"); }, 191, exe, "d1"},
        {[] { LogErrorFmt("%s failed: %d (%e)", "COM3", 5, 1.5); }, 187, exe,
         "COM3 failed: 5 (1.500000e+00)"},
        {[] { LogWarningFmt("%d%%", 50); }, 188, exe, "50%"},
        {[] { LogDebugFmt("%s", "d2"); }, 191, exe, "d2"},
        {[] { LogMessage(jxscritical, "c1"); }, 186, exe, "c1"},
        {[] { LogMessage(static_cast<TSysLogSeverity>(9), "odd"); }, 191, exe, "odd"},
        {[] { LogSource(DEB_DEV0, "dev"); }, 191, "DEV", "dev"},
        {[] { LogSourceError(DEB_ERR, "int"); }, 187, "INT", "int"},
        {[] { LogSourceErrorFmt(DEB_VSTR, "bridge %s", "FT1"); }, 187, "USB", "bridge FT1"},
        {[] { LogSourceMessage(DEB_DB, jxsinfo, "db"); }, 190, "DBS", "db"},
    };
    for (const TCallCase& c : cases) {
        c.Call();
        // Matching on "]" plus the text anchors at the bracket that closes the thread id, so the
        // whole message must equal the text.
        const TRFC3164SysLog msg = Parsed(NextEndingWith("]" + c.Text));
        EXPECT_EQ(msg.GetPri(), c.Pri) << c.Text.constData();
        EXPECT_EQ(msg.GetTag().sProcess, c.Tag) << c.Text.constData();
        EXPECT_EQ(msg.GetTag().iPID, static_cast<uint32_t>(::getpid()));
    }
}

TEST_F(LogSend, WithoutConfigOnlyDisabledSourcesLoseTheirDebugLines)
{
    // These are debug lines from DEB_ERR and DEB_8, and lines under source values 99 and -1. All
    // four leave nothing, even the error call under -1. An info line from DEB_ERR still passes.
    LogSource(DEB_ERR, "internal debug");
    LogSource(DEB_8, "unused debug");
    LogSource(static_cast<TDebSrc>(99), "no such source");
    LogSourceError(static_cast<TDebSrc>(-1), "no such source");
    ExpectNothingBefore("marker 1");
    LogSourceMessage(DEB_ERR, jxsinfo, "internal info");
    NextEndingWith("internal info");
}

TEST_F(LogSend, MessageIsTrimmedJoinedAndUtf8)
{
    // Outer spaces are trimmed and CR LF is dropped without a space. The ü goes out as the UTF-8
    // bytes C3 BC. The literal is split because an "f" right after \xBC would otherwise be read as
    // part of the hex escape.
    LogNotice(QStringLiteral("  Eingangs\r\nprüfung  "));
    NextEndingWith("]Eingangspr\xC3\xBC"
                   "fung");
}

TEST_F(LogSend, AnOverlongLineArrivesCut)
{
    LogNotice(QString(100000, QLatin1Char('x')));
    const QByteArray line = Receiver().Next().value_or("");
    // The whole datagram, header included, is cut to kMaxSyslogLine bytes, and the tail is still
    // message text.
    EXPECT_EQ(line.size(), kMaxSyslogLine);
    EXPECT_TRUE(line.endsWith("xxxx"));
}

TEST_F(LogSend, OutThreeKeepsOnlyErrorsAndWorse)
{
    WriteConfig("<logs><out severity=\"3\"/></logs>");
    LoadLogConfig(LogConfigPath());
    // Under out severity 3, warning (4) and debug (7) are dropped, and the Fmt variant is dropped
    // as well.
    LogWarning("warning");
    LogDebug("debug");
    LogWarningFmt("%s", "warning fmt");
    ExpectNothingBefore("error passes");
}

TEST_F(LogSend, DebFourWithOnlyDev)
{
    WriteConfig("<logs><deb severity=\"4\"/><deblvl><DEV/></deblvl></logs>");
    LoadLogConfig(LogConfigPath());
    // With deb severity 4 and only DEV listed, a DEV warning passes. A VCOM warning and a DEV
    // debug line do not. A VCOM error passes.
    LogSourceMessage(DEB_DEV0, jxswarning, "dev warning");
    NextEndingWith("dev warning");
    LogSourceMessage(DEB_VCOM, jxswarning, "vcom warning");
    LogSource(DEB_DEV0, "dev debug");
    ExpectNothingBefore("marker 2");
    LogSourceMessage(DEB_VCOM, jxserror, "vcom error");
    NextEndingWith("vcom error");
}

TEST_F(LogSend, AnUnusableConfigIsReportedOnceAndActsAsMissing)
{
    const struct {
        const char* Name;
        std::function<void()> Make;
    } cases[] = {
        {"damaged", [] { WriteConfig("<logs><out severity=\"3\"></logs>"); }},
        {"a directory", [] { QDir().mkdir(ConfigPath()); }},
    };
    // A case is an element left open or a directory at the config path. Either one gives exactly
    // one error report naming the path, plus the default selection. Both cleanups run each time,
    // and the one that does not apply simply fails.
    for (const auto& c : cases) {
        c.Make();
        LoadLogConfig(LogConfigPath());
        const TRFC3164SysLog report = Parsed(Receiver().Next().value_or(""));
        EXPECT_EQ(report.GetSeverity(), jxserror) << c.Name;
        EXPECT_TRUE(report.GetMsg().contains(ConfigPath())) << report.GetMsg().toStdString();
        EXPECT_EQ(CurrentLogSelection(), TLogSelection::Defaults()) << c.Name;
        ExpectNothingBefore(QStringLiteral("after %1").arg(c.Name));
        QFile::remove(ConfigPath());
        QDir().rmdir(ConfigPath());
    }
}

TEST_F(LogSend, ReloadReplacesEveryValue)
{
    WriteConfig("<logs><out severity=\"3\"/><deb severity=\"5\"/></logs>");
    LoadLogConfig(LogConfigPath());
    WriteConfig("<logs><deblvl><VCP/></deblvl></logs>");
    LoadLogConfig(LogConfigPath());
    // The second load names only VCP. out and deb fall back to their defaults instead of keeping 3
    // and 5, and VCP enables DEB_VCOM.
    TLogSelection expected;
    expected.Enable(DEB_VCOM);
    EXPECT_EQ(CurrentLogSelection(), expected);
}

TEST_F(LogSend, HangupReloadsTheConfig)
{
    InstallLogReload();
    WriteConfig("<logs><out severity=\"3\"/></logs>");
    // The reload happens after the signal returns, so the new selection is polled for rather than
    // checked at once.
    ASSERT_EQ(std::raise(SIGHUP), 0);
    EXPECT_TRUE(test::WaitFor([] { return CurrentLogSelection().Out == 3; }));
    QFile::remove(ConfigPath());
    ASSERT_EQ(std::raise(SIGHUP), 0);
    EXPECT_TRUE(test::WaitFor([] { return CurrentLogSelection() == TLogSelection::Defaults(); }));
    // The first reload's notice was held back by its own threshold, the second's is sent.
    NextEndingWith("]SIGHUP: " + ConfigPath().toUtf8() + " reloaded");
}

TEST_F(LogSend, ManyThreadsSendWholeLinesAndLoseNone)
{
    constexpr int kThreads = 8;
    constexpr int kLines = 100;
    // Each thread stores its gettid under its label, so every received line can be checked against
    // the id of the thread that sent it.
    std::map<QString, uint32_t> threadIds; // "t<i>" -> its kernel thread id
    std::mutex idsMutex;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t, &threadIds, &idsMutex] {
            {
                std::lock_guard lock(idsMutex);
                threadIds[QStringLiteral("t%1").arg(t)] = static_cast<uint32_t>(::gettid());
            }
            for (int line = 0; line < kLines; ++line)
                LogSourceMessage(DEB_DEV0, jxsnotice,
                                 QStringLiteral("t%1 line %2").arg(t).arg(line));
        });

    // Received while the threads still send, so the socket's buffer never fills.
    std::vector<QByteArray> lines;
    while (lines.size() < kThreads * kLines) {
        const std::optional<QByteArray> line = Receiver().Next();
        if (!line)
            break;
        lines.push_back(*line);
    }
    for (std::thread& thread : threads)
        thread.join();
    // Any lost line shows up as a short count here, and any doubled line shows up in the set
    // below.
    ASSERT_EQ(lines.size(), size_t(kThreads * kLines));

    // The 12 characters match hh:mm:ss.mmm. The groups capture the thread id, the thread label and
    // the line number.
    const QRegularExpression content(R"(^\[[\d:.]{12}\]\[0x([0-9A-F]{8})\](t\d+) line (\d+)$)");
    std::set<QString> seen;
    for (const QByteArray& line : lines) {
        const TRFC3164SysLog msg = Parsed(line);
        EXPECT_EQ(msg.GetTag().sProcess, "DEV");
        const QRegularExpressionMatch match = content.match(msg.GetMsg());
        ASSERT_TRUE(match.hasMatch()) << line.constData();
        EXPECT_EQ(match.captured(1).toUInt(nullptr, 16), threadIds[match.captured(2)])
            << line.constData();
        EXPECT_TRUE(seen.insert(match.captured(2) + ' ' + match.captured(3)).second)
            << "twice: " << line.constData();
    }
}

} // namespace
} // namespace lumocal
