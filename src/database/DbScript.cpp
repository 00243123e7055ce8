/*
 * Creates and fills SQLite databases from SQL scripts stored as Qt resources under :/db/.
 * ScriptStatements splits a script at lines ending in a semicolon and skips blank and -- comment
 * lines; RunScript runs the statements in one transaction. CreateSqliteDatabase builds a new file
 * with the schema and, optionally, the demo rows, and deletes the file when any step fails.
 * UseDemoDatabase makes such a file and points ReadConnectionFields at it through the override.
 */
#include "DbScript.h"

#include "DbConnection.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

namespace lumocal {

namespace {

QString ResourceText(const QString& name)
{
    QFile file(QStringLiteral(":/db/") + name);
    // A missing resource yields empty text, which RunScript then rejects as holding no statements.
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

bool RunStatements(QSqlDatabase& db, const QStringList& statements, QString* error)
{
    QSqlQuery query(db);
    for (const QString& statement : statements) {
        if (!query.exec(statement)) {
            *error = query.lastError().text() + QStringLiteral(" in: ") + statement.left(200);
            return false;
        }
    }
    return true;
}

bool FillSqlite(const QString& connection, const QString& file, bool demo, QString* error)
{
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
    db.setDatabaseName(file);
    if (!db.open()) {
        *error = db.lastError().text();
        return false;
    }
    // The demo rows run only after the schema succeeds, each script in its own transaction.
    const bool done = RunScript(db, SchemaScript(QStringLiteral("QSQLITE")), error)
                      && (!demo || RunScript(db, DemoDataScript(), error));
    db.close();
    return done;
}

} // namespace

QString SchemaScript(const QString& driver)
{
    const bool sqlite = driver == QLatin1String("QSQLITE");
    return ResourceText(sqlite ? QStringLiteral("schema-sqlite.sql") : QStringLiteral("schema-mariadb.sql"));
}

QString DemoDataScript()
{
    return ResourceText(QStringLiteral("demo-data.sql"));
}

QStringList ScriptStatements(const QString& script)
{
    QStringList statements;
    QString current;
    for (const QString& line : script.split(QLatin1Char('\n'))) {
        const QString trimmed = line.trimmed();
        if (trimmed.isEmpty() || trimmed.startsWith(QLatin1String("--")))
            continue;
        // A semicolon splits only at the end of a line, so "a; b;" on one line becomes the single
        // statement "a; b". Text after the last semicolon is dropped.
        current += line + QLatin1Char('\n');
        if (trimmed.endsWith(QLatin1Char(';'))) {
            // Cuts the final semicolon, so "CREATE TABLE t (x);" becomes "CREATE TABLE t (x)".
            statements << current.trimmed().chopped(1);
            current.clear();
        }
    }
    return statements;
}

bool RunScript(QSqlDatabase& db, const QString& script, QString* error)
{
    const QStringList statements = ScriptStatements(script);
    if (statements.isEmpty()) {
        *error = QStringLiteral("the script holds no statements");
        return false;
    }
    // MariaDB commits each CREATE TABLE at once; the transaction keeps the rows together.
    db.transaction();
    if (RunStatements(db, statements, error)) {
        if (db.commit())
            return true;
        *error = db.lastError().text();
    }
    // A failing statement or commit rolls back the rows that the script had written.
    db.rollback();
    return false;
}

bool CreateSqliteDatabase(const QString& file, bool demo, QString* error)
{
    // An existing file is never overwritten or deleted.
    if (QFileInfo::exists(file)) {
        *error = file + QStringLiteral(" exists already");
        return false;
    }
    const QString connection = QStringLiteral("create:") + file;
    const bool done = FillSqlite(connection, file, demo, error);
    // Removed only once FillSqlite's QSqlDatabase has gone out of scope.
    QSqlDatabase::removeDatabase(connection);
    // A partly built file is deleted so that a retry does not stop at the exists check.
    if (!done)
        QFile::remove(file);
    return done;
}

bool UseDemoDatabase(const QString& folder, QString* error)
{
    TDbConnectionFields fields;
    fields.Driver = QStringLiteral("QSQLITE");
    fields.File = QDir(folder).filePath(QStringLiteral("jx_ostwerk-demo.sqlite"));
    if (!CreateSqliteDatabase(fields.File, true, error))
        return false;
    // Set only after the file is built, so a failure leaves any earlier override in place.
    SetConnectionOverride(fields);
    return true;
}

} // namespace lumocal
