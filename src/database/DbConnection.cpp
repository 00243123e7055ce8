#include "DbConnection.h"

#include <atomic>
#include <mutex>

#include <QDir>
#include <QFileInfo>
#include <QSqlError>

#include "XmlSettings.h"

namespace lumocal {

namespace {

const QString kSection = QStringLiteral("Database");
const QString kSqlite = QStringLiteral("QSQLITE");
// The server may be down: the UI thread waits at most this long for it.
const QString kMysqlOptions =
    QStringLiteral("MYSQL_OPT_CONNECT_TIMEOUT=5;MYSQL_OPT_READ_TIMEOUT=30;MYSQL_OPT_WRITE_TIMEOUT=30");

std::mutex gOverrideMutex;
std::optional<TDbConnectionFields> gOverride;

QString BesideSettings(const TJXxSettings& settings, const QString& file)
{
    if (file.isEmpty() || QDir::isAbsolutePath(file))
        return file;
    const QString base = settings.xmlFile.isEmpty() ? QDir::currentPath() : QFileInfo(settings.xmlFile).absolutePath();
    return QDir(base).filePath(file);
}

void OpenSqlite(QSqlDatabase& db, const TDbConnectionFields& fields)
{
    // Opening a missing file would create an empty database without the tables.
    if (!QFileInfo(fields.File).isFile())
        throw TDbOpenError(QStringLiteral("database file %1 does not exist").arg(fields.File).toStdString());
    db.setDatabaseName(fields.File);
}

void OpenServer(QSqlDatabase& db, const TDbConnectionFields& fields)
{
    db.setHostName(fields.Server);
    db.setPort(fields.Port);
    db.setDatabaseName(fields.Name);
    db.setUserName(fields.User);
    db.setPassword(fields.Password);
    db.setConnectOptions(kMysqlOptions);
}

} // namespace

TDbConnectionFields ReadConnectionFields(TJXxSettings& settings)
{
    {
        const std::lock_guard lock(gOverrideMutex);
        if (gOverride)
            return *gOverride;
    }
    TDbConnectionFields fields;
    fields.Driver = settings.RWString(kSection, QStringLiteral("Driver"), QStringLiteral("QMYSQL"));
    fields.Server = settings.RWString(kSection, QStringLiteral("Server"), QStringLiteral("localhost"));
    fields.Port = settings.RWInteger(kSection, QStringLiteral("Port"), 1337);
    fields.Name = settings.RWString(kSection, QStringLiteral("Name"), QStringLiteral("jx_ostwerk"));
    fields.User = settings.RWString(kSection, QStringLiteral("User"), QStringLiteral("Abgleich"));
    fields.Password = settings.RWString(kSection, QStringLiteral("Password"), QStringLiteral("bluemint"));
    if (qEnvironmentVariableIsSet("LUMOCAL_DB_PASSWORD"))
        fields.Password = qEnvironmentVariable("LUMOCAL_DB_PASSWORD");
    const QString file = settings.RWString(kSection, QStringLiteral("File"), QStringLiteral("jx_ostwerk.sqlite"));
    fields.File = BesideSettings(settings, file);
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
    FName = QStringLiteral("conDB%1").arg(++counter);
}

TDbConnection::~TDbConnection()
{
    if (QSqlDatabase::contains(FName)) {
        Database().close();
        QSqlDatabase::removeDatabase(FName);
    }
}

void TDbConnection::Open(const TDbConnectionFields& fields)
{
    if (QSqlDatabase::contains(FName))
        QSqlDatabase::removeDatabase(FName);
    QSqlDatabase db = QSqlDatabase::addDatabase(fields.Driver, FName);
    if (!db.isValid())
        throw TDbOpenError(QStringLiteral("database driver %1 is not available").arg(fields.Driver).toStdString());
    if (fields.Driver == kSqlite)
        OpenSqlite(db, fields);
    else
        OpenServer(db, fields);
    if (!db.open())
        throw TDbOpenError(db.lastError().text().toStdString());
}

bool TDbConnection::Connected() const
{
    return QSqlDatabase::contains(FName) && Database().isOpen();
}

void TDbConnection::Close()
{
    if (QSqlDatabase::contains(FName))
        Database().close();
}

QSqlDatabase TDbConnection::Database() const
{
    return QSqlDatabase::database(FName, false);
}

} // namespace lumocal
