#pragma once
#include <optional>
#include <stdexcept>

#include <QSqlDatabase>
#include <QString>

namespace lumocal {

class TJXxSettings;

// Where the production database is: QMYSQL for the maker's MariaDB/MySQL server,
// QSQLITE for a database file.
struct TDbConnectionFields {
    QString Driver;
    QString Server;
    int Port = 0;
    QString Name;
    QString User;
    QString Password;
    QString File; // QSQLITE only; absolute
};

// The fields from the settings section "Database" (defaults written back);
// $LUMOCAL_DB_PASSWORD replaces the stored password, and a relative File is taken
// beside the settings file. An override set below wins over both.
TDbConnectionFields ReadConnectionFields(TJXxSettings& settings);
// The station started on simulated instruments uses its own demo database.
void SetConnectionOverride(std::optional<TDbConnectionFields> fields);

// The database could not be opened. Not caught by the routines: it leaves the
// operation and the user-interface event that started it.
class TDbOpenError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// conDB: one named connection, opened on demand and closed after each operation
// but the insert.
class TDbConnection {
public:
    TDbConnection();
    ~TDbConnection();
    TDbConnection(const TDbConnection&) = delete;
    TDbConnection& operator=(const TDbConnection&) = delete;

    // Sets the fields and opens; throws TDbOpenError when it cannot.
    void Open(const TDbConnectionFields& fields);
    bool Connected() const;
    void Close();
    QSqlDatabase Database() const;

private:
    QString FName;
};

} // namespace lumocal
