#pragma once
#include <memory>

#include <QSqlDatabase>
#include <QString>
#include <QTemporaryDir>
#include <QVariant>
#include <gtest/gtest.h>

#include "DbConnection.h"
#include "MariaDbServer.h"
#include "ProductionDB.h"
#include "XmlSettings.h"

namespace lumocal::test {

enum class TEngine { SQLite, MariaDB };

// One private MariaDB server for every test of the program; started before the
// first test. A server that cannot start fails each MariaDB test with the reason.
class TMariaDbEnvironment : public ::testing::Environment {
public:
    void SetUp() override;
    void TearDown() override;
    static TMariaDbServer* Server() { return FReady ? FServer.get() : nullptr; }
    static const QString& Error() { return FError; }

private:
    static inline std::unique_ptr<TMariaDbServer> FServer;
    static inline bool FReady = false;
    static inline QString FError;
};

// A fresh production database with the demo data on the test's engine, settings
// that point at it, and the routines under test on them.
class TDbEngineTest : public ::testing::TestWithParam<TEngine> {
protected:
    void SetUp() override;
    void TearDown() override;

    // Runs a statement on a connection of the test's own; fails the test on an error.
    void Exec(const QString& sql);
    // The first column of the first row, or an invalid value.
    QVariant Scalar(const QString& sql);
    // A product of group 186, its serial bound as it is (no quoting rules of either engine).
    void AddProduct(qint64 pid, const QString& serial, const QString& status);
    // The test's own connection again, after the server ended every session.
    void ReopenAdmin();
    QString Driver() const;

    QTemporaryDir FDir;
    TJXxSettings FSettings;
    std::unique_ptr<TProductionDB> FDb;
    QStringList FMessages; // what the operator would see in message boxes

private:
    TDbConnection FAdmin;
};

// The luminance meter under calibration, as the routines see it.
TDbMeter LumoMeter(const QString& serial);

std::string EngineName(const ::testing::TestParamInfo<TEngine>& info);

#define LUMOCAL_ON_BOTH_ENGINES(suite) \
    INSTANTIATE_TEST_SUITE_P(Engines, suite, ::testing::Values(TEngine::SQLite, TEngine::MariaDB), EngineName)

} // namespace lumocal::test
