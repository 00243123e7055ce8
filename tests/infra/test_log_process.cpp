// The facility's start and end lines and its crash handler, seen from outside
// a program that uses it.
#include <gtest/gtest.h>

#include <csignal>

#include <QDateTime>
#include <QProcess>
#include <QRegularExpression>

#include "SysLog.h"
#include "SyslogReceiver.h"

namespace lumocal {
namespace {

// What one helper run produced: every datagram, how it ended, and its process id to compare with
// the tag's PID.
struct TRun {
    std::vector<QByteArray> Lines;
    QProcess::ExitStatus Status = QProcess::NormalExit;
    int Code = -1;
    uint32_t Pid = 0;
};

// Runs the helper to its end and collects every line it sent.
TRun RunHelper(const char* how)
{
    // A new receiver for each run, exported before the start so that the helper's copied
    // environment names its port.
    test::TSyslogReceiver receiver;
    receiver.ExportPort();
    QProcess helper;
    // AddressSanitizer would give each thread an alternate stack; the helper's own must do.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("ASAN_OPTIONS", env.value("ASAN_OPTIONS") + ":use_sigaltstack=0");
    helper.setProcessEnvironment(env);
    // The helper's standard error goes to the test's own, so its crash output stays visible.
    helper.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    helper.start(QStringLiteral(LOG_CRASH_HELPER), {QString::fromLatin1(how)});
    TRun run;
    EXPECT_TRUE(helper.waitForStarted());
    run.Pid = static_cast<uint32_t>(helper.processId());
    // On a timeout the test fails, but the run still collects whatever arrived.
    EXPECT_TRUE(helper.waitForFinished(30000));
    run.Status = helper.exitStatus();
    run.Code = helper.exitCode();
    // Loopback datagrams are queued by the time their sender has ended.
    run.Lines = receiver.TakeQueued();
    return run;
}

TRFC3164SysLog Parsed(const QByteArray& line)
{
    TRFC3164SysLog msg;
    EXPECT_TRUE(msg.SetLogMsg(line)) << line.constData();
    return msg;
}

QString Content(const QByteArray& line)
{
    return Parsed(line).GetMsg();
}

TEST(LogProcess, StartsAndFinishesWithTheProgram)
{
    const TRun run = RunHelper("exit");
    EXPECT_EQ(run.Status, QProcess::NormalExit);
    EXPECT_EQ(run.Code, 0);
    // On a normal exit exactly three lines are sent: the facility's start line, the helper's
    // notice and the end line.
    ASSERT_EQ(run.Lines.size(), 3u);
    EXPECT_TRUE(Content(run.Lines[0]).endsWith("]jx.log started"));
    EXPECT_TRUE(Content(run.Lines[1]).endsWith("]helper running"));
    EXPECT_TRUE(Content(run.Lines[2]).endsWith("]jx.log finished"));
    const TRFC3164SysLog last = Parsed(run.Lines[2]);
    // 189 is local7 with notice (23 * 8 + 5). The tag carries the executable's name and its real
    // PID.
    EXPECT_EQ(last.GetPri(), 189);
    EXPECT_EQ(last.GetTag().sProcess, "log_crash_helper");
    EXPECT_EQ(last.GetTag().iPID, run.Pid);
    EXPECT_EQ(last.GetHostname(), "log_crash_helper(" LUMOCAL_VERSION ")");
}

TEST(LogProcess, CountsHeldBackAtTheEndGoOutBeforeTheLastLine)
{
    const TRun run = RunHelper("flood"); // 250 lines offered, most of them held back
    ASSERT_GE(run.Lines.size(), 4u);
    // The summary line comes just before the last line and carries the count of lines held back.
    const QRegularExpression summary(R"(\]COM97: (\d+) lines suppressed$)");
    const QByteArray& beforeLast = run.Lines.end()[-2];
    const QRegularExpressionMatch match = summary.match(Content(beforeLast));
    ASSERT_TRUE(match.hasMatch()) << beforeLast.constData();
    const auto sent = std::count_if(run.Lines.begin(), run.Lines.end(), [](const QByteArray& line) {
        return line.endsWith("]COM97 line");
    });
    // Each of the 250 offered lines is either sent or counted in the summary.
    EXPECT_EQ(sent + match.captured(1).toInt(), 250);
    EXPECT_TRUE(Content(run.Lines.back()).endsWith("]jx.log finished"));
}

struct TCrashCase {
    const char* How;
    int Signal;
    const char* Text;
};

TEST(LogProcess, ACrashSendsOneErrorLineAndTheProgramStillDies)
{
    // The uncaught exception ends through std::terminate and abort, so it dies by SIGABRT like the
    // plain abort.
    const TCrashCase cases[] = {
        {"throw", SIGABRT, "(anonymous namespace)::TCalibrationFault=lamp current out of range"},
        {"segv", SIGSEGV, "SIGSEGV=Segmentation fault"},
        {"abort", SIGABRT, "SIGABRT=Aborted"},
        {"worker-overflow", SIGSEGV, "SIGSEGV=Segmentation fault"},
    };
    for (const TCrashCase& c : cases) {
        const TRun run = RunHelper(c.How);
        // The handler reports and the program still dies by the same signal, which QProcess gives
        // as the exit code of a crash.
        EXPECT_EQ(run.Status, QProcess::CrashExit) << c.How;
        EXPECT_EQ(run.Code, c.Signal) << c.How;
        ASSERT_EQ(run.Lines.size(), 3u) << c.How; // started, running, the crash
        const TRFC3164SysLog crash = Parsed(run.Lines[2]);
        // 187 is local7 with error (23 * 8 + 3).
        EXPECT_EQ(crash.GetPri(), 187) << c.How;
        EXPECT_EQ(crash.GetTag().sProcess, "log_crash_helper") << c.How;
        EXPECT_EQ(crash.GetTag().iPID, run.Pid) << c.How;
        EXPECT_EQ(crash.GetHostname(), "log_crash_helper(" LUMOCAL_VERSION ")") << c.How;
        // The content is the time to milliseconds, eight hex digits in brackets, then the
        // exception type or signal name and its text, joined by '='.
        const QRegularExpression content(R"(^\[(\d\d:\d\d:\d\d)\.\d{3}\]\[0x[0-9A-F]{8}\](.*)$)");
        const QRegularExpressionMatch match = content.match(crash.GetMsg());
        ASSERT_TRUE(match.hasMatch()) << run.Lines[2].constData();
        EXPECT_EQ(match.captured(2), c.Text);
        // The handler's own clock arithmetic gives the local time like every line.
        EXPECT_EQ(match.captured(1), crash.GetLogTime().toString("hh:mm:ss"));
        // The crash time must lie within two minutes of the test's own local clock.
        EXPECT_LT(std::abs(crash.GetLogTime().secsTo(QDateTime::currentDateTime())), 120)
            << run.Lines[2].constData();
    }
}

} // namespace
} // namespace lumocal
