/*
 * Builds the database fixtures: one MariaDB server per test program, started once and kept
 * together with its error. Per test, it creates a fresh database on SQLite or MariaDB with
 * settings pointing at it, loads the demo data through an admin connection, and builds a
 * TProductionDB whose messages are collected. The helpers run SQL on that admin connection.
 */
#include "DbEngineFixture.h"

#include <QSqlError>
#include <QSqlQuery>

#include "DbScript.h"

namespace lumocal::test {

namespace {
const QString kSection = QStringLiteral("Database");
}

void TMariaDbEnvironment::SetUp()
{
    // Cleared from the process environment before the server starts, so no value set outside the
    // test run is present.
    qunsetenv("LUMOCAL_DB_PASSWORD");
    FServer = std::make_unique<TMariaDbServer>(QStringLiteral(LUMOCAL_TEST_SCRATCH));
    // A failed start is kept in FReady and FError rather than failing here, so Server() returns
    // null and each MariaDB test fails with the reason.
    FReady = FServer->Start(&FError);
}

void TMariaDbEnvironment::TearDown()
{
    FServer.reset();
    FReady = false;
}

TDbMeter LumoMeter(const QString& serial)
{
    TDbMeter meter;
    meter.Serial = serial;
    return meter;
}

std::string EngineName(const ::testing::TestParamInfo<TEngine>& info)
{
    return info.param == TEngine::SQLite ? "SQLite" : "MariaDB";
}

void TDbEngineTest::SetUp()
{
    ASSERT_TRUE(FDir.isValid());
    FSettings.xmlFile = FDir.filePath(QStringLiteral("testSettings.xml"));
    QString error;
    if (GetParam() == TEngine::SQLite) {
        ASSERT_TRUE(CreateSqliteDatabase(FDir.filePath(QStringLiteral("jx.sqlite")), false, &error)) << error.toStdString();
        FSettings.WriteString(kSection, QStringLiteral("Driver"), QStringLiteral("QSQLITE"));
        FSettings.WriteString(kSection, QStringLiteral("File"), QStringLiteral("jx.sqlite")); // beside the settings file
    } else {
        TMariaDbServer* server = TMariaDbEnvironment::Server();
        ASSERT_NE(server, nullptr) << "MariaDB server: " << TMariaDbEnvironment::Error().toStdString();
        // Each MariaDB test drops and recreates the database, so no rows survive from an earlier
        // test.
        ASSERT_TRUE(server->ResetDatabase(QStringLiteral("jx_ostwerk"), &error)) << error.toStdString();
        FSettings.WriteString(kSection, QStringLiteral("Driver"), QStringLiteral("QMYSQL"));
        FSettings.WriteString(kSection, QStringLiteral("Server"), QStringLiteral("127.0.0.1"));
        FSettings.WriteInteger(kSection, QStringLiteral("Port"), server->Port());
    }
    // The settings are complete at this point: the admin connection reads them, and the demo data
    // is in place before TProductionDB is built on the same settings.
    ASSERT_NO_THROW(FAdmin.Open(ReadConnectionFields(FSettings)));
    QSqlDatabase db = FAdmin.Database();
    ASSERT_TRUE(RunScript(db, DemoDataScript(), &error)) << error.toStdString();
    FDb = std::make_unique<TProductionDB>(FSettings);
    FDb->SetOnMessage([this](const QString& text) { FMessages << text; });
}

void TDbEngineTest::TearDown()
{
    FDb.reset();
    FAdmin.Close();
}

QString TDbEngineTest::Driver() const
{
    return GetParam() == TEngine::SQLite ? QStringLiteral("QSQLITE") : QStringLiteral("QMYSQL");
}

void TDbEngineTest::Exec(const QString& sql)
{
    QSqlQuery query(FAdmin.Database());
    EXPECT_TRUE(query.exec(sql)) << query.lastError().text().toStdString() << " in " << sql.toStdString();
}

void TDbEngineTest::AddProduct(qint64 pid, const QString& serial, const QString& status)
{
    QSqlQuery query(FAdmin.Database());
    query.prepare("INSERT INTO db_produkt (PID, VID, Seriennummer, status) VALUES (?, 186011, ?, ?)");
    query.addBindValue(pid);
    query.addBindValue(serial);
    query.addBindValue(status);
    EXPECT_TRUE(query.exec()) << query.lastError().text().toStdString() << " adding " << serial.toStdString();
}

void TDbEngineTest::ReopenAdmin()
{
    FAdmin.Close();
    ASSERT_NO_THROW(FAdmin.Open(ReadConnectionFields(FSettings)));
}

QVariant TDbEngineTest::Scalar(const QString& sql)
{
    QSqlQuery query(FAdmin.Database());
    // A failed statement and an empty result both give an invalid QVariant.
    if (!query.exec(sql) || !query.next())
        return {};
    return query.value(0);
}

} // namespace lumocal::test
