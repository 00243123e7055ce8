// The connection: its settings, sessions the server ended, a server that stops
// answering, and a database that is locked or not a database at all.
#include <csignal>
#include <functional>

#include <QElapsedTimer>
#include <QFile>
#include <gtest/gtest.h>

#include "DbEngineFixture.h"
#include "LogCapture.h"
#include "QtPrint.h"

using namespace lumocal;
using namespace lumocal::test;

namespace {

// Both environments are registered during static initialisation, so the log capture and the server
// exist before the first test. gtest takes ownership of each one.
const auto* const gLog = ::testing::AddGlobalTestEnvironment(new TLogCapture);
const auto* const gServer = ::testing::AddGlobalTestEnvironment(new TMariaDbEnvironment);

// What a failed operation may take beyond its time-out on a loaded machine.
constexpr qint64 kSlackMs = 2000;

// Only the serial, head and station are set. These tests count rows and never check columns.
TSaveInput SmallRow()
{
    TSaveInput input;
    input.Serial = TDbItem{"JX-LM4711", 102};
    input.Head = TDbItem{"Kalibrierkopf B", 2};
    input.TestStation = "Station 3";
    return input;
}

// Each case writes one key into fresh settings. A rejected value must throw TDbOpenError whose
// summary names the key and the raw value. 65536 + 1337 = 66873, and 66873 taken modulo 65536 is
// 1337; a 16-bit cast would therefore turn it into an accepted port. Both bounds, 1 and 65535,
// must pass.
TEST(DbSettings, ANumberThatIsNoneOrOutOfRangeIsAnErrorNamingItsKeyAndStays)
{
    struct Case {
        QString Key;
        QString Value;
        bool Accepted;
    };
    const Case cases[] = {
        {"Port", "0", false},
        {"Port", "65536", false},
        {"Port", QString::number(65536 + 1337), false}, // would wrap to 1337
        {"Port", "abc", false},
        {"Port", "", false},
        {"Port", "1", true},
        {"Port", "65535", true},
        {"ConnectTimeout", "0", false},
        {"ReadTimeout", "-3", false},
        {"WriteTimeout", "ten", false},
        {"ReadTimeout", "3600", true},
    };
    for (const auto& c : cases) {
        TJXxSettings settings;
        settings.WriteString("Database", c.Key, c.Value);
        const std::string what = (c.Key + "=\"" + c.Value + "\"").toStdString();
        try {
            ReadConnectionFields(settings);
            EXPECT_TRUE(c.Accepted) << what << " accepted";
        } catch (const TDbOpenError& e) {
            EXPECT_FALSE(c.Accepted) << what << ": " << e.what();
            const QString named = "Database/" + c.Key + " is \"" + c.Value + "\"";
            EXPECT_TRUE(e.Summary().contains(named)) << e.Summary().toStdString();
        }
        // The same check runs whether the value was accepted or rejected: a bad value is reported
        // but never replaced by a default.
        EXPECT_EQ(settings.ReadString("Database", c.Key, "missing"), c.Value) << what << ": the value stays";
    }
}

TEST(DbFile, AFileThatIsNoDatabaseIsAReadFailure)
{
    QTemporaryDir dir;
    QFile file(dir.filePath("notes.sqlite"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray("Kalibrierprotokoll, keine Datenbank.\n").repeated(40));
    file.close();
    TJXxSettings settings;
    settings.WriteString("Database", "Driver", "QSQLITE");
    settings.WriteString("Database", "File", file.fileName());
    // Constructing the object does not open the file, so the failure can only show on the first
    // read, as TDbReadError and not as an open error.
    TProductionDB db(settings);
    try {
        db.LoadHeadList();
        ADD_FAILURE() << "read a file that is no database";
    } catch (const TDbReadError& e) {
        EXPECT_TRUE(e.Summary().contains("could not be read: file is not a database")) << e.Summary().toStdString();
    }
    TDbList serials;
    QString state;
    // A second read method must fail the same way, not return an empty list.
    EXPECT_THROW(db.GetSerialFromDB(LumoMeter("LM4711"), serials, state), TDbReadError);
}

// The other session holds the database (SQLite) or its tables (MariaDB) locked.
class DbLocked : public TDbEngineTest {
protected:
    void Lock()
    {
        // Both statements run through the fixture's Exec, on a session other than FDb's. The lock
        // lasts until Unlock.
        if (GetParam() == TEngine::SQLite)
            Exec("BEGIN EXCLUSIVE");
        else
            Exec("LOCK TABLES db_head WRITE, db_produkt WRITE, db_fb26_96_1 WRITE");
    }
    void Unlock() { Exec(GetParam() == TEngine::SQLite ? "ROLLBACK" : "UNLOCK TABLES"); }
};
LUMOCAL_ON_BOTH_ENGINES(DbLocked);

TEST_P(DbLocked, ReadsFailAsReadsAndTheRowFailsWithinTheTimeOutThenAllWorksAgain)
{
    // Three operations each may wait the read time-out. The bound is 3 × (2 × 1000 + 2000) = 12000
    // ms.
    constexpr int kReadTimeout = 2;
    FSettings.WriteInteger("Database", "ReadTimeout", kReadTimeout);
    Lock();
    QElapsedTimer waited;
    waited.start();
    try {
        FDb->LoadHeadList();
        ADD_FAILURE() << "a locked database read as a head list";
    } catch (const TDbReadError& e) {
        EXPECT_TRUE(QString(e.what()).contains("lock", Qt::CaseInsensitive)) << e.what();
    }
    // The check must throw while the lock holds. Returning false would report the serial as
    // missing.
    EXPECT_THROW(FDb->CheckSerialInDB(LumoMeter(""), TDbItem{"JX-LM4711", 102}), TDbReadError)
        << "not \"geht nicht\"";
    EXPECT_FALSE(FDb->SaveResultsToDB(SmallRow()));
    EXPECT_LT(waited.elapsed(), 3 * (kReadTimeout * 1000 + kSlackMs));
    // The reads throw and send nothing to FMessages. Only the refused save adds one message.
    ASSERT_EQ(FMessages.size(), 1);
    EXPECT_TRUE(FMessages.first().contains("lock", Qt::CaseInsensitive)) << FMessages.first().toStdString();
    Unlock();

    // After the unlock the same FDb reads and saves again. The count is 1 because the refused save
    // inserted nothing.
    EXPECT_EQ(FDb->LoadHeadList().Items.size(), 3u);
    EXPECT_TRUE(FDb->SaveResultsToDB(SmallRow())) << FMessages.join('\n').toStdString();
    EXPECT_EQ(Scalar("SELECT count(*) FROM db_fb26_96_1").toInt(), 1);
}

// Only a server ends sessions or stops answering.
class DbServer : public TDbEngineTest {
protected:
    TMariaDbServer& Server() { return *TMariaDbEnvironment::Server(); }
};
// Only MariaDB is instantiated here; a SQLite file has no server to end sessions or stop.
INSTANTIATE_TEST_SUITE_P(Engines, DbServer, ::testing::Values(TEngine::MariaDB), EngineName);

TEST_P(DbServer, TheFirstOperationAfterTheServerEndedTheSessionWorks)
{
    struct Case {
        const char* How;
        std::function<bool(QString*)> End;
        bool Save; // else the serial check that opens Save
    };
    // This ends every session of the fixture's user. The one FDb left open after its insert is
    // among them, so the next call meets a dead session.
    const auto kill = [&](QString* e) { return Server().EndSessionsOf(TMariaDbServer::kUser, e); };
    const Case cases[] = {
        {"session killed, then the check", kill, false},
        {"session killed, then the row", kill, true},
        {"server restarted, then the row", [&](QString* e) { return Server().Restart(e); }, true},
    };
    // Every case saves once before ending the session, and the save cases save once more: 3 + 2 =
    // 5 rows in the end.
    int rows = 0;
    for (const auto& c : cases) {
        ASSERT_TRUE(FDb->SaveResultsToDB(SmallRow())) << c.How << FMessages.join('\n').toStdString();
        ++rows;
        ASSERT_TRUE(FDb->Connected()) << "the insert leaves the session open";
        QString error;
        ASSERT_TRUE(c.End(&error)) << c.How << ": " << error.toStdString();
        // Reopens the fixture's own session before the next step, since the end or restart may
        // have closed it too.
        ReopenAdmin();
        if (c.Save) {
            EXPECT_TRUE(FDb->SaveResultsToDB(SmallRow())) << c.How << FMessages.join('\n').toStdString();
            ++rows;
        } else {
            EXPECT_TRUE(FDb->CheckSerialInDB(LumoMeter(""), TDbItem{"JX-LM4711", 102})) << c.How;
        }
    }
    // The count must be exact: a retried insert must not write its row twice, and no row may be
    // lost.
    EXPECT_EQ(Scalar("SELECT count(*) FROM db_fb26_96_1").toInt(), rows) << "every row once";
    // The reconnection must pass silently, with no message shown.
    EXPECT_TRUE(FMessages.isEmpty()) << FMessages.join('\n').toStdString();
}

// SIGCONT whichever way the test leaves.
class TStoppedServer {
public:
    // SIGSTOP freezes the server process, and the destructor's SIGCONT also runs when an ASSERT
    // leaves the test early. Later tests therefore always get a server that answers.
    explicit TStoppedServer(TMariaDbServer& server) : FServer(server) { EXPECT_TRUE(FServer.Signal(SIGSTOP)); }
    ~TStoppedServer() { FServer.Signal(SIGCONT); }
    TStoppedServer(const TStoppedServer&) = delete;
    TStoppedServer& operator=(const TStoppedServer&) = delete;

private:
    TMariaDbServer& FServer;
};

TEST_P(DbServer, AServerThatStopsAnsweringFailsTheOperationWithinTheTimeOut)
{
    struct Case {
        const char* What;
        bool SessionOpen; // left open by an insert, else opened for the read
        int ConnectTimeout;
        int ReadTimeout;
        int WaitS; // its one time-out: after a session did not answer, opening again would be a second
        QString Says;
    };
    // In the first case no session is open, so the 1 s connect time-out bounds the wait. In the
    // second the insert left a session open, and the 2 s read time-out bounds it and is named in
    // the message. Both fail as TDbOpenError.
    const Case cases[] = {
        {"opening", false, 1, 3, 1, "Lost connection"},
        {"open session", true, 3, 2, 2, "no answer from the database server within 2 s"},
    };
    for (const auto& c : cases) {
        FSettings.WriteInteger("Database", "ConnectTimeout", c.ConnectTimeout);
        FSettings.WriteInteger("Database", "ReadTimeout", c.ReadTimeout);
        if (c.SessionOpen) {
            ASSERT_TRUE(FDb->SaveResultsToDB(SmallRow())) << FMessages.join('\n').toStdString();
        }
        {
            const TStoppedServer stopped(Server());
            QElapsedTimer waited;
            waited.start();
            try {
                FDb->CheckSerialInDB(LumoMeter(""), TDbItem{"JX-LM4711", 102});
                ADD_FAILURE() << c.What << ": a server that does not answer passed the check";
            } catch (const TDbOpenError& e) {
                EXPECT_TRUE(QString(e.what()).contains(c.Says)) << e.what();
            }
            // The bound is one time-out plus slack. It fails if the code waited a read time-out
            // and then a connect time-out on top.
            EXPECT_LT(waited.elapsed(), c.WaitS * 1000 + kSlackMs) << c.What;
        }
        // The stopped server is continued at the end of the block above. FDb must then read
        // through a fresh session, not keep failing.
        EXPECT_EQ(FDb->LoadHeadList().Items.size(), 3u) << c.What << ": answering again, it is read again";
    }
}

} // namespace
