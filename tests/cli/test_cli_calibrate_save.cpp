// lumocal-cli calibrate --save: the workbench's Save after the run, against the local
// MariaDB server and the SQLite demo database.
#include <QSqlQuery>
#include <QSqlRecord>
#include <gtest/gtest.h>

#include "CliCalibrateFixture.h"
#include "DbConnection.h"
#include "DbEngineFixture.h"
#include "DemoDatabase.h"
#include "QtPrint.h"

using namespace lumocal;
using namespace lumocal::test;

namespace {

// Registers the MariaDB environment with gtest at static initialisation, so the server is prepared
// once before any test runs; the pointer is kept only to force that registration.
const auto* const gServer = ::testing::AddGlobalTestEnvironment(new TMariaDbEnvironment);

// The settings section holding the connection fields that both the tool and Admin read.
const QString kSection = QStringLiteral("Database");

class CliCalibrateSave : public CliCalibrate {
protected:
    void UseSqlite() {
        // Points the settings at the demo SQLite database in the fixture's directory and saves
        // them, so the separate CLI process reads the same database.
        ASSERT_TRUE(UseDemoSqlite(GlobalSettings(), FDir.path()));
        SaveGlobalSettings();
    }

    void UseMariaDb() {
        TMariaDbServer* server = TMariaDbEnvironment::Server();
        ASSERT_NE(server, nullptr)
            << "MariaDB server: " << TMariaDbEnvironment::Error().toStdString();
        QString error;
        // The database is reset first, so each test starts from only the demo data loaded below.
        ASSERT_TRUE(server->ResetDatabase(QStringLiteral("jx_ostwerk"), &error))
            << error.toStdString();
        GlobalSettings().WriteString(kSection, QStringLiteral("Driver"), QStringLiteral("QMYSQL"));
        GlobalSettings().WriteString(kSection, QStringLiteral("Server"),
                                     QStringLiteral("127.0.0.1"));
        GlobalSettings().WriteInteger(kSection, QStringLiteral("Port"), server->Port());
        // The settings are saved before Admin is called, because Admin opens its connection from
        // those settings.
        SaveGlobalSettings();
        QSqlDatabase db = Admin().Database();
        ASSERT_TRUE(RunScript(db, DemoDataScript(), &error)) << error.toStdString();
    }

    TDbConnection& Admin() {
        // Opens the connection on the first call only, from whatever the settings hold then, so it
        // must come after UseSqlite or UseMariaDb.
        if (!FAdmin.Connected())
            FAdmin.Open(ReadConnectionFields(GlobalSettings()));
        return FAdmin;
    }

    // The saved rows, each column by name.
    std::vector<QSqlRecord> Rows() {
        std::vector<QSqlRecord> rows;
        QSqlQuery query(Admin().Database());
        // A failed query counts as a test failure and leaves the result empty.
        EXPECT_TRUE(query.exec(QStringLiteral("SELECT * FROM db_fb26_96_1")));
        while (query.next())
            rows.push_back(query.record());
        return rows;
    }

    // The factor of colour c in the bridge's block: "JXC", then factor x 10000 per colour.
    double StoredFactor(int c) const {
        const std::string block = FLumo->Bridge().Stored;
        // Colour c's low byte is at 3 + 2c, with the high byte after it. For c = 0 the bytes are 3
        // and 4, for c = 4 they are 11 and 12. Bytes 0x10, 0x27 give 10000, which is a factor of
        // 1.0.
        const size_t low = 3 + 2 * static_cast<size_t>(c);
        return (static_cast<uint8_t>(block.at(low)) | static_cast<uint8_t>(block.at(low + 1))
                                                          << 8) /
               10000.0;
    }

    TDbConnection FAdmin;
};

} // namespace

TEST_F(CliCalibrateSave, SaveOptionsGoTogether) {
    // Each set lacks --save or --head, or has --entree without --save, so each one is a usage
    // error.
    for (const QStringList& words :
         {QStringList{"--save"}, QStringList{"--head", "A"}, QStringList{"--entree"},
          QStringList{"--head", "A", "--entree"}}) {
        const auto r = Cli(QStringList{"calibrate", "--colours", "W"} + words);
        EXPECT_EQ(r.ExitCode, 2) << words.join(' ').toStdString();
        EXPECT_TRUE(r.Err.contains("--save --head NAME [--entree]")) << r.Err.toStdString();
    }
}

// White calculated and tested, then saved against the MariaDB server: the row holds the
// product, head, serial, white's programs and factor, and the bridge holds the factor.
TEST_F(CliCalibrateSave, WhiteRunSavedToMariaDbAndIntoTheMeter) {
    UseMariaDb();
    AddBench();
    const auto r = Cli({"calibrate", "--colours", "W", "--save", "--head", "Kalibrierkopf B"});
    ASSERT_TRUE(r.Finished);
    EXPECT_EQ(r.ExitCode, 0) << r.Err.toStdString();
    EXPECT_TRUE(r.Out.contains("saved PID 102 HID 2 serial JX-LM4711\n")) << r.Out.toStdString();
    EXPECT_TRUE(r.Out.contains("Please remove USB, turn off Lumo and plug back in.\n"));
    const QStringList written = LinesStarting(r.Out, "factors written into the meter: ");
    ASSERT_EQ(written.size(), 1) << r.Out.toStdString();

    const std::vector<QSqlRecord> rows = Rows();
    ASSERT_EQ(rows.size(), 1u);
    const QSqlRecord& row = rows[0];
    EXPECT_EQ(row.value("PID").toInt(), 102);
    EXPECT_EQ(row.value("HID").toInt(), 2);
    EXPECT_EQ(row.value("S_Serial").toString(), "JX-LM4711");
    EXPECT_EQ(row.value("S_W_1").toString(), "30")
        << "the 25 cd/m² program is 30 on this stimulator";
    EXPECT_EQ(row.value("S_W_3").toString(), "450");
    EXPECT_EQ(row.value("C_W_2").toString(), "☒");
    EXPECT_FALSE(row.value("S_FTDI").toString().isEmpty());
    EXPECT_TRUE(row.value("F_B_F").isNull());
    const double factor = row.value("F_W_F").toDouble();
    const double expected = 1 / FLumo->Model().Sensitivity[0];
    EXPECT_NEAR(factor, expected, 0.01 * expected);
    EXPECT_NEAR(row.value("F_W_F_1").toDouble(), expected, 0.01 * expected);
    // 0.00005 is half of the bridge's 1/10000 step, so the bridge's copy must be the saved factor
    // rounded to that step.
    EXPECT_NEAR(StoredFactor(0), factor, 0.00005) << "white's factor in the bridge";
    // Index 4 is blue in the W G O K B R order, and the run did not touch it.
    EXPECT_EQ(StoredFactor(4), 1.0) << "blue as it was";
    EXPECT_TRUE(written[0].contains(" W " + QString::number(StoredFactor(0))));
}

// A meter that reads nothing in white: every program fails, so does the run, and
// nothing is saved or written into the meter.
TEST_F(CliCalibrateSave, AFailedRunIsNeitherSavedNorWrittenIntoTheMeter) {
    UseSqlite();
    sim::TLumoModel blind = sim::TLumoModel::Default();
    // Index 0 is white, so the meter reads nothing under white light.
    blind.Sensitivity[0] = 0;
    AddBench(sim::TStimulatorModel::K722(), blind);
    // Taken before the run so the test can show the bridge unchanged afterwards.
    const std::string before = FLumo->Bridge().Stored;
    const auto r =
        Cli({"calibrate", "--colours", "W", "--no-test", "--save", "--head", "Kalibrierkopf A"});
    ASSERT_TRUE(r.Finished);
    EXPECT_EQ(r.ExitCode, 1);
    EXPECT_FALSE(r.Out.contains("factor W")) << r.Out.toStdString();
    // One failure for each of white's three programs.
    EXPECT_EQ(r.Err.count(QRegularExpression("Calculate Factor White: program \\d+ \\(\\d+ cd/m²\\) failed")), 3)
        << r.Err.toStdString();
    EXPECT_TRUE(r.Err.contains("the run did not finish; nothing is saved")) << r.Err.toStdString();
    EXPECT_FALSE(r.Out.contains("saved PID"));
    EXPECT_EQ(FLumo->Bridge().Stored, before);
    EXPECT_TRUE(Rows().empty());
}
