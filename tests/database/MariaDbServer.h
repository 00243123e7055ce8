#pragma once
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

namespace lumocal::test {

// A private MariaDB server for tests and benchmarks: mariadb-install-db into a fresh
// folder under the build tree, mariadbd on a free loopback port, stopped and removed
// when the object goes. The station's user Abgleich gets the password "bluemint".
class TMariaDbServer {
public:
    static constexpr const char* kUser = "Abgleich";
    static constexpr const char* kPassword = "bluemint";

    // scratch: the folder that holds the server's data folder.
    explicit TMariaDbServer(const QString& scratch);
    ~TMariaDbServer();
    TMariaDbServer(const TMariaDbServer&) = delete;
    TMariaDbServer& operator=(const TMariaDbServer&) = delete;

    // False with the reason; a missing server binary names its package.
    bool Start(QString* error);
    int Port() const { return FPort; }
    // Drops and creates the database, grants it to Abgleich and loads the schema.
    bool ResetDatabase(const QString& name, QString* error);
    // Ends every session of the user, as the server's idle time-out would.
    bool EndSessionsOf(const QString& user, QString* error);
    // Stops the server and starts it again on the same port and data.
    bool Restart(QString* error);
    // SIGSTOP or SIGCONT: a server that no longer answers, and again.
    bool Signal(int signal);

private:
    bool InstallDataDir(const QString& installer, QString* error);
    bool Launch(QString* error);
    void Stop();
    bool WaitUntilReady(QString* error);
    bool RunAsRoot(const QStringList& statements, QString* error);
    QString SocketPath() const;

    QTemporaryDir FDir;
    QTemporaryDir FSocketDir; // a short path: a socket name holds at most 107 bytes
    QProcess FServer;
    QString FProgram;
    int FPort = 0;
};

} // namespace lumocal::test
