/*
 * Opens named Qt SQL connections to the production database, either a SQLite file or a server
 * reached through the MySQL driver. ReadConnectionFields builds TDbConnectionFields from an
 * override or from the settings and environment, checking each number and resolving the file path.
 * TDbConnection::Open registers a connection under the object's own name and applies the driver's
 * options; for a server it then limits lock waits. Answers tells an ended session from a silent
 * server by how long the failed ping took. Failures to open or reach the database are thrown as
 * TDbOpenError.
 */
#include "DbConnection.h"

#include <algorithm>
#include <atomic>
#include <mutex>

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>

#include "Log.h"
#include "SettingsValue.h"
#include "XmlSettings.h"

namespace lumocal {

namespace {

const QString kSection = QStringLiteral("Database");
const QString kSqlite = QStringLiteral("QSQLITE");
// Upper bound in seconds for every time-out setting; TimeoutSetting's lower bound is 1.
constexpr int kMaxTimeout = 3600;

std::mutex gOverrideMutex;
// While set, ReadConnectionFields returns this instead of reading the settings; gOverrideMutex
// guards it.
std::optional<TDbConnectionFields> gOverride;

QString BesideSettings(const TJXxSettings& settings, const QString& file)
{
    // Empty and absolute names pass unchanged. A relative name is taken beside the settings file,
    // or in the current folder when the settings have no file.
    if (file.isEmpty() || QDir::isAbsolutePath(file))
        return file;
    const QString base = settings.xmlFile.isEmpty() ? QDir::currentPath() : QFileInfo(settings.xmlFile).absolutePath();
    return QDir(base).filePath(file);
}

// Read as text, so that a value that is not a number stays in the settings instead of
// being replaced by the default.
int NumberSetting(TJXxSettings& settings, const QString& key, int def, int low, int high)
{
    const QString text = settings.RWString(kSection, key, QString::number(def));
    const std::optional<int> value = ParseSettingsInteger(text);
    // A value outside low to high, such as Port 70000 against 1 to 65535, throws and names the
    // key, just as unparsable text does.
    if (value && *value >= low && *value <= high)
        return *value;
    throw TDbOpenError(QStringLiteral("setting %1/%2 is \"%3\": not a whole number from %4 to %5")
                           .arg(kSection, key, text)
                           .arg(low)
                           .arg(high)
                           .toStdString());
}

int TimeoutSetting(TJXxSettings& settings, const QString& key, int def)
{
    return NumberSetting(settings, key, def, 1, kMaxTimeout);
}

void OpenSqlite(QSqlDatabase& db, const TDbConnectionFields& fields)
{
    // Opening a missing file would create an empty database without the tables.
    if (!QFileInfo(fields.File).isFile())
        throw TDbOpenError(QStringLiteral("database file %1 does not exist").arg(fields.File).toStdString());
    db.setDatabaseName(fields.File);
    // The busy time-out is in milliseconds, so ReadTimeout 10 gives 10000 and a locked file is
    // waited on as long as a server read.
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(fields.ReadTimeout * 1000));
}

void OpenServer(QSqlDatabase& db, const TDbConnectionFields& fields)
{
    db.setHostName(fields.Server);
    db.setPort(fields.Port);
    db.setDatabaseName(fields.Name);
    db.setUserName(fields.User);
    db.setPassword(fields.Password);
    db.setConnectOptions(
        QStringLiteral("MYSQL_OPT_CONNECT_TIMEOUT=%1;MYSQL_OPT_READ_TIMEOUT=%2;MYSQL_OPT_WRITE_TIMEOUT=%3")
            .arg(fields.ConnectTimeout)
            .arg(fields.ReadTimeout)
            .arg(fields.WriteTimeout));
}

// The server gives up waiting for a lock before the station gives up on the server,
// so a locked table is reported as locked and the session stays usable.
void LimitLockWaits(QSqlDatabase& db, int readTimeout)
{
    // One second under the read time-out and at least 1: ReadTimeout 10 gives 9, and ReadTimeout 1
    // gives 1.
    const int seconds = std::max(1, readTimeout - 1);
    QString error;
    {
        QSqlQuery query(db);
        const QString limit = QStringLiteral("SET SESSION lock_wait_timeout = %1, innodb_lock_wait_timeout = %1");
        if (query.exec(limit.arg(seconds)))
            return;
        error = query.lastError().text();
    }
    // A session without the limit is closed rather than left open, and the server's message is
    // thrown.
    db.close();
    throw TDbOpenError(error.toStdString());
}

} // namespace

QString TDbOpenError::Summary() const
{
    return QStringLiteral("Cannot open the production database: ") + QString::fromUtf8(what());
}

QString TDbReadError::Summary() const
{
    return QStringLiteral("The production database could not be read: ") + QString::fromUtf8(what());
}

TDbConnectionFields ReadConnectionFields(TJXxSettings& settings)
{
    {
        // Only the override check runs under the lock; the settings are read outside it.
        const std::lock_guard lock(gOverrideMutex);
        if (gOverride)
            return *gOverride;
    }
    TDbConnectionFields fields;
    fields.Driver = settings.RWString(kSection, QStringLiteral("Driver"), QStringLiteral("QMYSQL"));
    fields.Server = settings.RWString(kSection, QStringLiteral("Server"), QStringLiteral("localhost"));
    fields.Port = NumberSetting(settings, QStringLiteral("Port"), 1337, 1, 65535);
    fields.Name = settings.RWString(kSection, QStringLiteral("Name"), QStringLiteral("jx_ostwerk"));
    fields.User = settings.RWString(kSection, QStringLiteral("User"), QStringLiteral("Abgleich"));
    fields.Password = settings.RWString(kSection, QStringLiteral("Password"), QStringLiteral("bluemint"));
    // The environment variable wins even when it is set to an empty string.
    if (qEnvironmentVariableIsSet("LUMOCAL_DB_PASSWORD"))
        fields.Password = qEnvironmentVariable("LUMOCAL_DB_PASSWORD");
    const QString file = settings.RWString(kSection, QStringLiteral("File"), QStringLiteral("jx_ostwerk.sqlite"));
    fields.File = BesideSettings(settings, file);
    // The struct's initial values of 5, 10 and 10 serve as the defaults.
    fields.ConnectTimeout = TimeoutSetting(settings, QStringLiteral("ConnectTimeout"), fields.ConnectTimeout);
    fields.ReadTimeout = TimeoutSetting(settings, QStringLiteral("ReadTimeout"), fields.ReadTimeout);
    fields.WriteTimeout = TimeoutSetting(settings, QStringLiteral("WriteTimeout"), fields.WriteTimeout);
    return fields;
}

void SetConnectionOverride(std::optional<TDbConnectionFields> fields)
{
    const std::lock_guard lock(gOverrideMutex);
    gOverride = std::move(fields);
}

TDbConnection::TDbConnection()
{
    static std::atomic<int> counter{0};
    // The atomic counter gives each instance a distinct name (conDB1, conDB2, and so on), so no
    // two connections share a Qt connection name.
    FName = QStringLiteral("conDB%1").arg(++counter);
}

TDbConnection::~TDbConnection()
{
    // Closes and removes the connection only if Open ever registered this name.
    if (QSqlDatabase::contains(FName)) {
        Database().close();
        QSqlDatabase::removeDatabase(FName);
    }
}

void TDbConnection::Open(const TDbConnectionFields& fields)
{
    // Reopening replaces the registration; any earlier one under this name is removed first.
    if (QSqlDatabase::contains(FName))
        QSqlDatabase::removeDatabase(FName);
    QSqlDatabase db = QSqlDatabase::addDatabase(fields.Driver, FName);
    // An unknown driver yields an invalid database rather than an error from addDatabase.
    if (!db.isValid())
        throw TDbOpenError(QStringLiteral("database driver %1 is not available").arg(fields.Driver).toStdString());
    const bool sqlite = fields.Driver == kSqlite;
    if (sqlite)
        OpenSqlite(db, fields);
    else
        OpenServer(db, fields);
    if (!db.open())
        throw TDbOpenError(db.lastError().text().toStdString());
    // Stored only after a successful open; Answers uses it to judge how long a failed ping took.
    FReadTimeout = fields.ReadTimeout;
    // Only a server gets the lock-wait limit; SQLite's busy time-out was set before opening.
    if (!sqlite)
        LimitLockWaits(db, fields.ReadTimeout);
}

bool TDbConnection::Connected() const
{
    // Checks registration first, because Database() on an unknown name returns an invalid, closed
    // handle.
    return QSqlDatabase::contains(FName) && Database().isOpen();
}

bool TDbConnection::Answers() const
{
    QElapsedTimer waited;
    waited.start();
    QSqlQuery ping(Database());
    if (ping.exec(QStringLiteral("SELECT 1")))
        return true;
    const QString error = ping.lastError().text();
    // An ended session fails at once; a server that does not answer takes the read
    // time-out, and opening again would only wait once more.
    if (waited.elapsed() >= FReadTimeout * 1000 / 2)
        throw TDbOpenError(QStringLiteral("no answer from the database server within %1 s (%2)")
                               .arg(FReadTimeout)
                               .arg(error)
                               .toStdString());
    LogNotice(QStringLiteral("The database session had ended (%1); it is opened again").arg(error));
    return false;
}

void TDbConnection::Close()
{
    if (QSqlDatabase::contains(FName))
        Database().close();
}

QSqlDatabase TDbConnection::Database() const
{
    // Passing false looks up the connection without opening it.
    return QSqlDatabase::database(FName, false);
}

} // namespace lumocal
