/*
 * Runs a private mariadbd for the tests. Start finds the server and installer on PATH or in the
 * sbin folders, installs a data folder in a temporary directory, picks a free loopback port, and
 * launches the server with a Unix socket of its own. It then waits until root can run a query over
 * that socket. RunAsRoot opens a short-lived connection for a list of statements and serves the
 * readiness check, ResetDatabase and EndSessionsOf. Stop terminates the server and kills it if it
 * lingers, and Restart launches it again on the same port and data.
 */
#include "MariaDbServer.h"

#include <csignal>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>

#include "DbScript.h"
#include "WaitFor.h"

namespace lumocal::test {

namespace {

// Limits in milliseconds for installing the data folder, for the server to accept connections, and
// for each stage of stopping it.
constexpr int kInstallLimitMs = 120000;
constexpr int kReadyLimitMs = 60000;
constexpr int kStopLimitMs = 30000;
const QStringList kSbinDirs{QStringLiteral("/usr/sbin"), QStringLiteral("/usr/bin"), QStringLiteral("/usr/local/sbin")};
const QString kPackageHint = QStringLiteral(" not found: install the mariadb-server package (scripts/install-deps)");

// PATH is searched first, then the sbin folders, where server programs can live outside PATH.
QString FindProgram(const QString& name)
{
    const QString inPath = QStandardPaths::findExecutable(name);
    return inPath.isEmpty() ? QStandardPaths::findExecutable(name, kSbinDirs) : inPath;
}

// A loopback port free at the moment; the server takes it right after.
int FreeLoopbackPort()
{
    // If the socket or bind fails, the port stays 0; the port is released again before the server
    // binds it, so another process could take it in between.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0
        && ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    ::close(fd);
    return port;
}

// mariadbd refuses to run as root unless told to.
QStringList UserOption()
{
    return ::geteuid() == 0 ? QStringList{QStringLiteral("--user=root")} : QStringList{};
}

} // namespace

TMariaDbServer::TMariaDbServer(const QString& scratch)
    : FDir(QDir(scratch).filePath(QStringLiteral("mariadb-XXXXXX")))
{
}

TMariaDbServer::~TMariaDbServer()
{
    Stop();
}

void TMariaDbServer::Stop()
{
    if (FServer.state() == QProcess::NotRunning)
        return;
    Signal(SIGCONT); // a stopped server cannot end
    FServer.terminate();
    // Terminate comes first; only if the server has not ended within the limit is it killed, and
    // that wait is bounded too.
    if (!FServer.waitForFinished(kStopLimitMs)) {
        FServer.kill();
        FServer.waitForFinished(kStopLimitMs);
    }
}

QString TMariaDbServer::SocketPath() const
{
    return FSocketDir.filePath(QStringLiteral("mariadbd.sock"));
}

bool TMariaDbServer::InstallDataDir(const QString& installer, QString* error)
{
    QProcess install;
    // Merged output lets the error text show whatever the installer printed on either channel,
    // trimmed to its last 2000 characters.
    install.setProcessChannelMode(QProcess::MergedChannels);
    install.start(installer, QStringList{QStringLiteral("--no-defaults"), QStringLiteral("--datadir=") + FDir.filePath(QStringLiteral("data")),
                                         QStringLiteral("--auth-root-authentication-method=normal"), QStringLiteral("--skip-test-db")}
                                 + UserOption());
    if (install.waitForFinished(kInstallLimitMs) && install.exitStatus() == QProcess::NormalExit && install.exitCode() == 0)
        return true;
    *error = QStringLiteral("mariadb-install-db failed: ") + QString::fromLocal8Bit(install.readAll()).right(2000);
    return false;
}

bool TMariaDbServer::Start(QString* error)
{
    const QString server = FindProgram(QStringLiteral("mariadbd"));
    const QString installer = FindProgram(QStringLiteral("mariadb-install-db"));
    if (server.isEmpty() || installer.isEmpty()) {
        *error = (server.isEmpty() ? QStringLiteral("mariadbd") : QStringLiteral("mariadb-install-db")) + kPackageHint;
        return false;
    }
    if (!FDir.isValid() || !FSocketDir.isValid()) {
        *error = QStringLiteral("cannot create the server's folders: ") + FDir.errorString();
        return false;
    }
    if (!InstallDataDir(installer, error))
        return false;
    // Program and port are stored so Restart can launch the same server on the same port and data
    // folder.
    FProgram = server;
    FPort = FreeLoopbackPort();
    return Launch(error);
}

bool TMariaDbServer::Launch(QString* error)
{
    // Only the error channel is forwarded to the test's output.
    FServer.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    FServer.start(FProgram, QStringList{QStringLiteral("--no-defaults"), QStringLiteral("--datadir=") + FDir.filePath(QStringLiteral("data")),
                                        QStringLiteral("--socket=") + SocketPath(), QStringLiteral("--port=%1").arg(FPort),
                                        QStringLiteral("--bind-address=127.0.0.1"), QStringLiteral("--pid-file=") + FDir.filePath(QStringLiteral("mariadbd.pid")),
                                        QStringLiteral("--log-error=") + FDir.filePath(QStringLiteral("error.log")),
                                        QStringLiteral("--innodb-buffer-pool-size=32M"), QStringLiteral("--skip-log-bin")}
                            + UserOption());
    if (!FServer.waitForStarted()) {
        *error = FProgram + QStringLiteral(": ") + FServer.errorString();
        return false;
    }
    return WaitUntilReady(error);
}

bool TMariaDbServer::Restart(QString* error)
{
    Stop();
    return Launch(error);
}

bool TMariaDbServer::Signal(int signal)
{
    return FServer.state() != QProcess::NotRunning && ::kill(static_cast<pid_t>(FServer.processId()), signal) == 0;
}

bool TMariaDbServer::EndSessionsOf(const QString& user, QString* error)
{
    return RunAsRoot({QStringLiteral("KILL CONNECTION USER '%1'").arg(user)}, error);
}

bool TMariaDbServer::WaitUntilReady(QString* error)
{
    // Polls until the process is running and a root query succeeds, for up to a minute; on failure
    // the last connection error is kept and the error log's path is added.
    const bool ready = WaitFor([&] { return FServer.state() == QProcess::Running && RunAsRoot({QStringLiteral("SELECT 1")}, error); }, kReadyLimitMs);
    if (!ready)
        *error = QStringLiteral("mariadbd did not accept connections (see %1): %2").arg(FDir.filePath(QStringLiteral("error.log")), *error);
    return ready;
}

bool TMariaDbServer::RunAsRoot(const QStringList& statements, QString* error)
{
    const QString connection = QStringLiteral("mariadb-root");
    bool done = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QMYSQL"), connection);
        db.setUserName(QStringLiteral("root"));
        db.setConnectOptions(QStringLiteral("UNIX_SOCKET=") + SocketPath());
        done = db.open();
        if (!done)
            *error = db.lastError().text();
        QSqlQuery query(db);
        // Statements run in order and stop at the first failure, whose message goes to error.
        for (const QString& statement : statements) {
            if (!done)
                break;
            done = query.exec(statement);
            if (!done)
                *error = query.lastError().text();
        }
    }
    QSqlDatabase::removeDatabase(connection);
    return done;
}

bool TMariaDbServer::ResetDatabase(const QString& name, QString* error)
{
    QStringList statements{QStringLiteral("DROP DATABASE IF EXISTS %1").arg(name),
                           QStringLiteral("CREATE DATABASE %1 CHARACTER SET utf8mb4").arg(name)};
    for (const char* host : {"127.0.0.1", "localhost"}) {
        statements << QStringLiteral("CREATE USER IF NOT EXISTS '%1'@'%2' IDENTIFIED BY '%3'").arg(QLatin1String(kUser), QLatin1String(host), QLatin1String(kPassword))
                   << QStringLiteral("GRANT ALL ON %1.* TO '%2'@'%3'").arg(name, QLatin1String(kUser), QLatin1String(host));
    }
    // USE in the same session makes the schema statements create their tables in the new database.
    statements << QStringLiteral("USE %1").arg(name) << ScriptStatements(SchemaScript(QStringLiteral("QMYSQL")));
    return RunAsRoot(statements, error);
}

} // namespace lumocal::test
