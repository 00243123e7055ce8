#pragma once
#include <QString>
#include <QStringList>

class QSqlDatabase;

namespace lumocal {

// The shipped schema for the connection's engine (QMYSQL or QSQLITE), and the demo data.
QString SchemaScript(const QString& driver);
QString DemoDataScript();
// The statements of a script: each ends with ";" at the end of a line; lines
// starting with "--" are comments.
QStringList ScriptStatements(const QString& script);
// Runs the statements in one transaction; false with the failing statement's error.
bool RunScript(QSqlDatabase& db, const QString& script, QString* error);
// Creates a new SQLite database file with the schema, and the demo data if asked.
// Refuses an existing file; a failed creation leaves no file.
bool CreateSqliteDatabase(const QString& file, bool demo, QString* error);
// Creates the demo database in folder and makes every connection of the program use
// it instead of the configured one (the station on simulated instruments).
bool UseDemoDatabase(const QString& folder, QString* error);

} // namespace lumocal
