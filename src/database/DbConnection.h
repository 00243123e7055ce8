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
    // Seconds the UI thread waits for the server; QSQLITE waits ReadTimeout for a lock.
    int ConnectTimeout = 5;
    int ReadTimeout = 10;
    int WriteTimeout = 10;
};

// Something the production database could not do. what() is the cause; Summary()
// says what failed, for the operator.
class TDbError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
    virtual QString Summary() const = 0;
};

// The database could not be opened (settings, server, file). Not caught by the
// routines: it leaves the operation and the user-interface event that started it.
class TDbOpenError : public TDbError {
public:
    using TDbError::TDbError;
    QString Summary() const override;
};

// A read failed (locked, not a database, connection lost): leaves the operation like
// an opening error, so that it never reads as an empty list or "no such serial".
class TDbReadError : public TDbError {
public:
    using TDbError::TDbError;
    QString Summary() const override;
};

// The fields from the settings section "Database" (defaults written back);
// $LUMOCAL_DB_PASSWORD replaces the stored password, and a relative File is taken
// beside the settings file. An override set below wins over both. A number that is
// not one, or out of its range, throws TDbOpenError naming the key; the settings
// keep it.
TDbConnectionFields ReadConnectionFields(TJXxSettings& settings);
// The station started on simulated instruments uses its own demo database.
void SetConnectionOverride(std::optional<TDbConnectionFields> fields);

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
    // Whether the open session still answers. False when the server has ended it
    // (idle time-out, restart, killed): opening again mends that. Throws TDbOpenError
    // when the server did not answer within the read time-out.
    bool Answers() const;
    void Close();
    QSqlDatabase Database() const;

private:
    QString FName;
    int FReadTimeout = 0;
};

} // namespace lumocal
