// The station's quit path as a service manager or an operator's Ctrl-C uses it.
#include <signal.h>

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <pugixml.hpp>

#include "DemoDatabase.h"
#include "QtPrint.h"
#include "RunProgram.h"
#include "SimBench.h"
#include "SimStimulator.h"
#include "SyslogReceiver.h"
#include "WaitFor.h"
#include "XmlSettings.h"

using namespace lumocal;
using namespace lumocal::test;

namespace {

// Limit for the station to connect and print the end of its stimulator report.
constexpr int kConnectMs = 60000;
// Limit for the station to exit after it has been signalled.
constexpr int kEndMs = 30000;
// The stimulator report's last line: the connection tick is over.
const QString kReportEnd = QStringLiteral("mmoGF\tCamera:");

class StationSignals : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        ASSERT_TRUE(QDir(FDir.path()).mkpath("neva"));
        FEnv.insert("NEVA", FDir.filePath("neva")); // no logs.xml: every line of notice and above
        // The simulator's port folder, also where a killed station leaves it.
        ASSERT_TRUE(QDir(FDir.path()).mkpath("tmp"));
        // The simulator's "lumocal-*" folders are created under this TMPDIR, where the tests can
        // count them and the temporary directory removes them.
        FEnv.insert("TMPDIR", FDir.filePath("tmp"));
        // The station sends its log lines to this test's syslog receiver through this port.
        FEnv.insert("LUMOCAL_SYSLOG_PORT", QString::number(FSyslog.Port()));
        FEnv.remove("DISPLAY");
        FEnv.remove("WAYLAND_DISPLAY");
    }

    // A settings file for the station whose production database is a demo SQLite one.
    void WriteSettingsWithDemoDatabase(const QString& file)
    {
        InitGlobalSettings(file);
        // The database file is named after the settings file, e.g. SIGTERM.xml gives
        // SIGTERM.sqlite, so each round of the signal loop has its own.
        ASSERT_TRUE(UseDemoSqlite(GlobalSettings(), FDir.path(), QFileInfo(file).completeBaseName() + ".sqlite"));
        SaveGlobalSettings();
    }

    QStringList Args(const QString& name, const QStringList& more) const
    {
        // Every run is headless, with its settings file at name.xml in the test folder, followed
        // by the extra arguments.
        return QStringList{"--headless", "--settings", FDir.filePath(name + ".xml")} + more;
    }

    // The messages of the lines sent so far, after the tag.
    QStringList LogMessages()
    {
        QStringList messages;
        for (const QByteArray& line : FSyslog.TakeQueued())
            messages << QString::fromUtf8(line.mid(line.indexOf("]: ") + 3));
        return messages;
    }

    QTemporaryDir FDir;
    TSyslogReceiver FSyslog;
    QProcessEnvironment FEnv = QProcessEnvironment::systemEnvironment();
};

// Returns the text of the first node matching the XPath path, or "<no file>" when the file cannot
// be loaded; a path that matches nothing gives an empty string.
QString SettingAt(const QString& file, const char* path)
{
    pugi::xml_document doc;
    if (!doc.load_file(file.toLocal8Bit().constData()))
        return QStringLiteral("<no file>");
    return QString::fromUtf8(doc.select_node(path).node().text().as_string());
}

// Process ids whose parent is pid, from /proc.
QList<pid_t> ChildrenOf(qint64 pid)
{
    QList<pid_t> children;
    for (const QString& entry : QDir("/proc").entryList(QDir::Dirs)) {
        QFile stat("/proc/" + entry + "/stat");
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray text = stat.readAll();
        // "pid (comm) state ppid ...": the name may hold blanks and parentheses.
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 1 && fields[1].toLongLong() == pid)
            children << entry.toInt();
    }
    return children;
}

// Gone, or a zombie that nobody reaps (a container's first process may not).
bool Ended(pid_t pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray text = stat.readAll();
    // The single character after ") " is the process state; "Z" counts as ended, and so does a
    // stat file that cannot be opened.
    return text.mid(text.lastIndexOf(')') + 2, 1) == "Z";
}

} // namespace

TEST_F(StationSignals, StopSignalsTakeTheNormalQuitPath)
{
    const auto model = sim::TStimulatorModel::K722();
    // Both signals run the same checks, each with its own port folder, simulated bench and
    // settings file, so one round leaves nothing for the next.
    for (const auto& [number, name] : {std::pair{SIGTERM, "SIGTERM"}, std::pair{SIGINT, "SIGINT"}}) {
        SCOPED_TRACE(name);
        const QString ports = FDir.filePath(QStringLiteral("ports-%1").arg(name));
        ASSERT_TRUE(QDir().mkpath(ports));
        sim::TSimBench bench(ports);
        auto& stim = bench.AddStimulator();
        WriteSettingsWithDemoDatabase(FDir.filePath(QString::fromLatin1(name) + ".xml"));
        TRunningProgram station(BuiltProgram("lumocal"), Args(name, {"--port-dir", ports}), FEnv);
        ASSERT_TRUE(station.WaitForLine(kReportEnd, kConnectMs));
        // Clearing what the stimulator received while connecting leaves only the commands sent on
        // quitting, which the check below compares.
        stim.ClearReceived();
        station.Signal(number);
        const TProgramResult r = station.WaitForEnd(kEndMs);
        ASSERT_TRUE(r.Finished);
        EXPECT_EQ(r.ExitCode, 0) << r.Err.toStdString();
        EXPECT_EQ(stim.Commands(), (QStringList{"JXZ", "JXR=N"})) << "reset and closed";
        const QString settings = FDir.filePath(QString::fromLatin1(name) + ".xml");
        EXPECT_EQ(SettingAt(settings, "/Settings/K720Config/COMPORT"), QString("COM12"));
        EXPECT_EQ(SettingAt(settings, "/Settings/K720/JXK"),
                  QStringLiteral("$%1").arg(model.Capabilities, 4, 16, QLatin1Char('0')).toUpper());
        EXPECT_EQ(SettingAt(settings, "/Settings/K720/Ver"), model.Firmware);
        const QStringList messages = LogMessages();
        // Exactly one log message names the signal, so the quit path ran once.
        EXPECT_TRUE(messages.filter(QString::fromLatin1(name) + " received, quitting").size() == 1) << name;
        ASSERT_FALSE(messages.isEmpty());
        EXPECT_TRUE(messages.last().endsWith("]jx.log finished")) << messages.last().toStdString();
    }
}

TEST_F(StationSignals, SimulatedRunStopsItsSimulatorAndRemovesItsFolder)
{
    const auto simFolders = [&] { return QDir(FDir.filePath("tmp")).entryList({"lumocal-*"}, QDir::Dirs); };
    TRunningProgram station(BuiltProgram("lumocal"), Args("s", {"--simulate"}), FEnv);
    ASSERT_TRUE(station.WaitForLine(kReportEnd, kConnectMs));
    // The simulated run has exactly one child process, the simulator, before the signal.
    const QList<pid_t> children = ChildrenOf(station.Pid());
    ASSERT_EQ(children.size(), 1);
    EXPECT_EQ(simFolders().size(), 1);
    station.Signal(SIGTERM);
    const TProgramResult r = station.WaitForEnd(kEndMs);
    ASSERT_TRUE(r.Finished);
    EXPECT_EQ(r.ExitCode, 0) << r.Err.toStdString();
    // The check uses Ended rather than a plain existence test because the child may linger as an
    // unreaped zombie.
    EXPECT_TRUE(Ended(children.first()));
    EXPECT_EQ(simFolders(), QStringList());
}

// A run-once station stopped before its run ended did not finish it: a script must
// not read it as a finished run.
TEST_F(StationSignals, AStoppedRunOnceExits1)
{
    // The --run-once flag makes an interrupted run exit with code 1 rather than 0.
    TRunningProgram station(BuiltProgram("lumocal"), Args("s", {"--simulate", "--run-once"}), FEnv);
    ASSERT_TRUE(station.WaitForLine(kReportEnd, kConnectMs));
    station.Signal(SIGTERM);
    const TProgramResult r = station.WaitForEnd(kEndMs);
    ASSERT_TRUE(r.Finished);
    EXPECT_EQ(r.ExitCode, 1) << r.Err.toStdString();
}

TEST_F(StationSignals, SimulatorEndsWithAKilledStation)
{
    TRunningProgram station(BuiltProgram("lumocal"), Args("s", {"--simulate"}), FEnv);
    ASSERT_TRUE(station.WaitForLine(kReportEnd, kConnectMs));
    const QList<pid_t> children = ChildrenOf(station.Pid());
    ASSERT_EQ(children.size(), 1);
    station.Signal(SIGKILL);
    // A process killed by a signal has no exit code, and the result reports it as -1.
    EXPECT_EQ(station.WaitForEnd(kEndMs).ExitCode, -1);
    // The station gets no chance to clean up after SIGKILL, so this polls until the simulator ends
    // on its own or the limit passes.
    EXPECT_TRUE(WaitFor([&] { return Ended(children.first()); }, kEndMs));
}

TEST_F(StationSignals, AHangupAtStartIsCaughtAndReloadsTheLogConfig)
{
    // Pending from before exec: the station meets it first thing.
    const auto hangupPending = [] {
        // The signal is blocked and then raised, so it stays pending; the blocked mask and pending
        // signals survive exec, and the station receives SIGHUP once it unblocks it.
        sigset_t hangup;
        sigemptyset(&hangup);
        sigaddset(&hangup, SIGHUP);
        ::sigprocmask(SIG_BLOCK, &hangup, nullptr);
        ::raise(SIGHUP);
    };
    // The expected reload message names logs.xml under the NEVA folder, although SetUp creates no
    // such file.
    TRunningProgram station(BuiltProgram("lumocal"), Args("s", {"--port-dir", FDir.filePath("neva")}), FEnv,
                            hangupPending);
    EXPECT_TRUE(FSyslog.NextContaining("SIGHUP: " + FDir.filePath("neva/logs.xml").toUtf8() + " reloaded", kConnectMs));
    // A hangup only reloads the log configuration: the station keeps running until the SIGTERM
    // below.
    EXPECT_TRUE(station.Running());
    station.Signal(SIGTERM);
    const TProgramResult r = station.WaitForEnd(kEndMs);
    EXPECT_EQ(r.ExitCode, 0) << r.Err.toStdString();
}
