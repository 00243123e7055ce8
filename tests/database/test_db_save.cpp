// The result row of db_fb26_96_1 on both engines.
#include <atomic>
#include <cmath>
#include <latch>
#include <limits>
#include <map>
#include <thread>

#include <QSqlField>
#include <QSqlQuery>
#include <QSqlRecord>
#include <gtest/gtest.h>

#include "DbEngineFixture.h"
#include "LogCapture.h"
#include "QtPrint.h"
#include "ResultRow.h"

using namespace lumocal;
using namespace lumocal::test;

namespace {

const auto* const gLog = ::testing::AddGlobalTestEnvironment(new TLogCapture);
const auto* const gServer = ::testing::AddGlobalTestEnvironment(new TMariaDbEnvironment);

// The column names as the result row's description builds them, from its pieces.
std::vector<std::pair<QString, TDbParamType>> DescribedColumns()
{
    using T = TDbParamType;
    // The five header columns come first, before any colour.
    std::vector<std::pair<QString, T>> columns{{"PID", T::UInt16}, {"HID", T::UInt16}, {"S_Serial", T::Text}, {"S_Ident", T::Text}, {"S_Teststation", T::Text}};
    // The colours are taken in the order of this string, which is also the statement order. White
    // has 3 steps per group and every other colour has 5. Each colour adds 6n + 1 columns: 19 for
    // white and 31 for each of the other five, so 5 + 19 + 155 + 1 = 180.
    for (const QChar x : QStringLiteral("WBROKG")) {
        const int n = x == 'W' ? 3 : 5;
        // Appends n numbered columns for one group, for example F_W_M_F_1 to F_W_M_F_3.
        const auto steps = [&](const QString& before, const QString& after, T type) {
            for (int k = 1; k <= n; ++k)
                columns.push_back({before + x + after + QString::number(k), type});
        };
        steps("S_", "_", T::Text);
        steps("F_", "_R_", T::Double);
        steps("F_", "_M_", T::Double);
        steps("F_", "_M_F_", T::Double);
        steps("F_", "_F_", T::Double);
        columns.push_back({QStringLiteral("F_") + x + "_F", T::Double});
        steps("C_", "_", T::Text);
    }
    columns.push_back({"S_FTDI", T::Text});
    return columns;
}

// A record whose readings tell where they came from: base + field number.
TCallbackRec Readings(double base, bool tolerable)
{
    // Each field is the base plus a tenth that marks it. For example 150.2 is Candela2 of a rec
    // built from 100 + 50.
    TCallbackRec rec;
    rec.Candela1 = base + 0.1;
    rec.Candela2 = base + 0.2;
    rec.Candela3 = base + 0.3;
    rec.Tolerance3 = base + 0.4;
    rec.tolerableDev = tolerable;
    return rec;
}

TK722FktTest Entry(TFktTestType type, double luminance)
{
    TK722FktTest entry;
    entry.testtype = type;
    entry.luminance = luminance;
    return entry;
}

// Colour c of the entry enabled in the given state, adj from base, rec from base + 50.
void Measured(TK722FktTest& entry, TColorList c, TStepState state, double base, bool tolerable = true)
{
    // adj always has tolerableDev false, and only rec carries the tolerable flag. The two sets
    // differ by 50, so every saved value shows which set it came from.
    entry.color[c].isEnabled = true;
    entry.color[c].state = state;
    entry.color[c].adj = Readings(base, false);
    entry.color[c].rec = Readings(base + 50, tolerable);
}

TProcess Process(TProcessType type, TColorList c, TProcessState state)
{
    TProcess process;
    process.procType = type;
    process.color = c;
    process.status = state;
    return process;
}

class DbSave : public TDbEngineTest {
protected:
    // White: three counting programs among others that do not count; blue: one;
    // red: its calculation not run; green: run without a counting program.
    TSaveInput Input()
    {
        TSaveInput input;
        input.Serial = TDbItem{"JX-LM4711", 102};
        input.Head = TDbItem{"Kalibrierkopf B", 2};
        input.TestStation = "Station 3";
        input.Meter.Ident = "Lumo-Monitor V2.1";
        input.Meter.FactorHex = "4A5843 0F27";
        input.Meter.Factors = {1.5, 2.5, 3.5, 4.5, 5.5, 6.5};
        for (const auto type : {ptInfo, ptInfo, ptInfo})
            input.Processes.push_back(Process(type, clW, csDisabled));
        input.Processes.push_back(Process(ptLProg, clW, csFinished));
        input.Processes.push_back(Process(ptLProg, clB, csFailed));
        input.Processes.push_back(Process(ptLProg, clR, csEnabled));
        input.Processes.push_back(Process(ptLProg, clG, csFinished));
        input.Processes.push_back(Process(ptTLProg, clW, csFinished));
        input.Processes.push_back(Process(ptTLProg, clB, csEnabled));

        auto& t = input.FktTests;
        // The flash entry's values use base 900, and none of them appear in the expected rows.
        t.push_back(Entry(ftTLF, 999));
        Measured(t.back(), clW, ssAdjusted, 900); // a flash program
        t.push_back(Entry(ftTLBG, 100));
        Measured(t.back(), clW, ssAdjusted, 100);
        Measured(t.back(), clB, ssTested, 110);
        t.push_back(Entry(ftTLBG, 50));
        Measured(t.back(), clW, ssFailed, 200);
        t.push_back(Entry(ftTLBG, 25.5));
        Measured(t.back(), clW, ssNotTol, 300, false);
        Measured(t.back(), clB, ssAdjusted, 310);
        // Blue is measured here, then disabled, so this entry does not count for blue.
        t.back().color[clB].isEnabled = false;
        t.push_back(Entry(ftTLBG, 10));
        Measured(t.back(), clW, ssTested, 400);
        Measured(t.back(), clR, ssAdjusted, 410);
        return input;
    }

    // Counted through the fixture's Scalar on its own session.
    int Rows() { return Scalar("SELECT count(*) FROM db_fb26_96_1").toInt(); }

    // Every column of the one saved row: the expected ones as given, all others NULL.
    void ExpectRow(const std::map<QString, QVariant>& expected)
    {
        ASSERT_EQ(Rows(), 1);
        QSqlRecord row;
        {
            // A separate connection opened from the same settings reads the row. It is closed at
            // the end of the block.
            TDbConnection reader;
            ASSERT_NO_THROW(reader.Open(ReadConnectionFields(FSettings)));
            QSqlQuery select(reader.Database());
            ASSERT_TRUE(select.exec("SELECT * FROM db_fb26_96_1") && select.next());
            row = select.record();
        }
        // Every one of the 180 described columns is checked. A column missing from the expected
        // map must be NULL. Doubles are compared as numbers and all other types as text, so the
        // luminance 25.5 must read back as "25.5".
        for (const auto& [name, type] : DescribedColumns()) {
            const QVariant value = row.value(name);
            const auto found = expected.find(name);
            if (found == expected.end())
                EXPECT_TRUE(value.isNull()) << name.toStdString() << " = " << value.toString().toStdString();
            else if (type == TDbParamType::Double)
                EXPECT_EQ(value.toDouble(), found->second.toDouble()) << name.toStdString();
            else
                EXPECT_EQ(value.toString(), found->second.toString()) << name.toStdString();
        }
    }
};
LUMOCAL_ON_BOTH_ENGINES(DbSave);

TEST(ResultRowColumns, AreTheDescribedOnesInStatementOrder)
{
    const auto described = DescribedColumns();
    const auto& params = ResultRowParams();
    // 180 parameters, the same number the described columns give.
    ASSERT_EQ(params.size(), 180u);
    ASSERT_EQ(described.size(), params.size());
    for (size_t i = 0; i < params.size(); ++i) {
        EXPECT_EQ(params[i].Name, described[i].first) << i;
        EXPECT_EQ(params[i].Type, described[i].second) << described[i].first.toStdString();
    }
    const QStringList lines = InsertLines();
    ASSERT_EQ(lines.size(), 361);
    EXPECT_EQ(lines[0], "INSERT INTO db_fb26_96_1 (");
    EXPECT_EQ(lines[1], "PID,");
    EXPECT_EQ(lines[180], "S_FTDI) Values (");
    EXPECT_EQ(lines[181], ":PID,");
    EXPECT_EQ(lines[360], ":S_FTDI)");
}

TEST_P(DbSave, TheShippedSchemaHoldsTheColumnsInOrder)
{
    TDbConnection connection;
    ASSERT_NO_THROW(connection.Open(ReadConnectionFields(FSettings)));
    const QSqlRecord record = connection.Database().record("db_fb26_96_1");
    const auto described = DescribedColumns();
    // The table has two columns, ID and saved, before the 180 described ones. Field i + 2 must be
    // described column i.
    ASSERT_EQ(record.count(), static_cast<int>(described.size()) + 2) << "ID and saved first";
    for (size_t i = 0; i < described.size(); ++i)
        EXPECT_EQ(record.fieldName(static_cast<int>(i) + 2), described[i].first);
}

TEST_P(DbSave, CalibrationResultsFillTheCountingStepsInOrder)
{
    TSaveInput input = Input();
    // A NaN in this entry's adj Candela2 must leave that column NULL.
    input.FktTests[4].color[clW].adj.Candela2 = std::numeric_limits<double>::quiet_NaN();
    ASSERT_TRUE(FDb->SaveResultsToDB(input)) << FMessages.join('\n').toStdString();
    EXPECT_TRUE(FDb->Connected()) << "the insert leaves the connection open";
    // Of the white entries, the failed luminance-50 one does not count, which leaves 100, 25.5 and
    // 10. R is adj Candela1, M is adj Candela2, M_F is rec Candela2 and F is adj Tolerance3. Blue
    // counts one entry. Red's values are absent, and green has only its factor.
    ExpectRow({
        {"PID", 102}, {"HID", 2}, {"S_Serial", "JX-LM4711"}, {"S_Ident", "Lumo-Monitor V2.1"}, {"S_Teststation", "Station 3"},
        {"S_W_1", "100"}, {"S_W_2", "25.5"}, {"S_W_3", "10"},
        {"F_W_R_1", 100.1}, {"F_W_R_2", 300.1}, {"F_W_R_3", 400.1},
        {"F_W_M_1", 100.2}, {"F_W_M_2", 300.2}, // the third is not a number: saved empty
        {"F_W_M_F_1", 150.2}, {"F_W_M_F_2", 350.2}, {"F_W_M_F_3", 450.2},
        {"F_W_F_1", 100.4}, {"F_W_F_2", 300.4}, {"F_W_F_3", 400.4},
        {"F_W_F", 1.5},
        {"C_W_1", "☐"}, {"C_W_2", "☐"}, {"C_W_3", "☒"}, // only a tested program within its limit passed
        {"S_B_1", "100"}, {"F_B_R_1", 110.1}, {"F_B_M_1", 110.2}, {"F_B_M_F_1", 160.2}, {"F_B_F_1", 110.4}, {"F_B_F", 5.5}, {"C_B_1", "☒"},
        {"F_G_F", 2.5},
        {"S_FTDI", "4A5843 0F27"},
    });
}

TEST_P(DbSave, IncomingInspectionTakesTheTestRecords)
{
    TSaveInput input = Input();
    input.Entree = true;
    ASSERT_TRUE(FDb->SaveResultsToDB(input)) << FMessages.join('\n').toStdString();
    // With Entree set, R, M, M_F and F come from rec's Candela1, Candela2, Candela3 and
    // Tolerance3. No blue column or blue factor is filled.
    ExpectRow({
        {"PID", 102}, {"HID", 2}, {"S_Serial", "JX-LM4711"}, {"S_Ident", "Lumo-Monitor V2.1"}, {"S_Teststation", "Station 3"},
        {"S_W_1", "100"}, {"S_W_2", "25.5"}, {"S_W_3", "10"},
        {"F_W_R_1", 150.1}, {"F_W_R_2", 350.1}, {"F_W_R_3", 450.1},
        {"F_W_M_1", 150.2}, {"F_W_M_2", 350.2}, {"F_W_M_3", 450.2},
        {"F_W_M_F_1", 150.3}, {"F_W_M_F_2", 350.3}, {"F_W_M_F_3", 450.3},
        {"F_W_F_1", 150.4}, {"F_W_F_2", 350.4}, {"F_W_F_3", 450.4},
        {"F_W_F", 1.5},
        {"C_W_1", "☐"}, {"C_W_2", "☐"}, {"C_W_3", "☒"}, // only a tested program within its limit passed
        {"S_FTDI", "4A5843 0F27"},
    });
}

TEST_P(DbSave, TheIL1700SavesNoIdentityAndNoChipData)
{
    TSaveInput input = Input();
    input.Meter.IL1700 = true;
    ASSERT_TRUE(FDb->SaveResultsToDB(input));
    TDbConnection reader;
    ASSERT_NO_THROW(reader.Open(ReadConnectionFields(FSettings)));
    QSqlQuery select(reader.Database());
    ASSERT_TRUE(select.exec("SELECT S_Ident, S_FTDI FROM db_fb26_96_1") && select.next());
    // toString gives "" for both NULL and an empty string, so either passes.
    EXPECT_EQ(select.value(0).toString(), "");
    EXPECT_EQ(select.value(1).toString(), "");
}

TEST_P(DbSave, TheStatementIsLoggedInOneLine)
{
    ASSERT_TRUE(FDb->SaveResultsToDB(Input()));
    // The statement's last placeholders, looked up by the end of the logged line. Both parts below
    // must be in that same line.
    const QByteArray line = TLogCapture::NextEndingWith(":C_G_3,:C_G_4,:C_G_5,:S_FTDI)");
    EXPECT_TRUE(line.contains("INSERT INTO db_fb26_96_1 (PID,HID,S_Serial,S_Ident,S_Teststation,S_W_1,")) << line.toStdString();
    EXPECT_TRUE(line.contains("C_G_5,S_FTDI) Values (:PID,:HID,")) << line.toStdString();
}

TEST_P(DbSave, RefusedRowsInsertNothing)
{
    struct Case {
        const char* What;
        std::function<void(TSaveInput&)> Change;
        QString Message;
    };
    // The fourth counting white entry needs S_W_4, but white has only 3 columns. The existing blue
    // entry plus 5 more make 6, over blue's 5. Ids outside 0 to 65535 are refused before any
    // insert.
    const Case cases[] = {
        {"a fourth counting white program", [](TSaveInput& in) { in.FktTests.push_back(Entry(ftTLBG, 5)); Measured(in.FktTests.back(), clW, ssTested, 500); },
         "Parameter S_W_4 not found"},
        {"a sixth counting blue program", [](TSaveInput& in) { for (int i = 0; i < 5; ++i) { in.FktTests.push_back(Entry(ftTLBG, i)); Measured(in.FktTests.back(), clB, ssTested, 600); } },
         "Parameter S_B_6 not found"},
        {"no head", [](TSaveInput& in) { in.Head.reset(); }, TProductionDB::kNoSerialOrHead},
        {"no serial", [](TSaveInput& in) { in.Serial.reset(); }, TProductionDB::kNoSerialOrHead},
        {"a PID beyond 16 bits", [](TSaveInput& in) { in.Serial->Id = 70000; }, "PID 70000 does not fit its 16-bit column (0 to 65535); nothing is saved."},
        {"a negative HID", [](TSaveInput& in) { in.Head->Id = -1; }, "HID -1 does not fit its 16-bit column (0 to 65535); nothing is saved."},
    };
    for (const auto& c : cases) {
        // Cleared per case, so each case must give exactly its one message.
        FMessages.clear();
        TSaveInput input = Input();
        c.Change(input);
        EXPECT_FALSE(FDb->SaveResultsToDB(input)) << c.What;
        EXPECT_EQ(FMessages, QStringList{c.Message}) << c.What;
        EXPECT_EQ(Rows(), 0) << c.What;
    }
    EXPECT_NE(TLogCapture::NextEndingWith("Parameter S_W_4 not found"), "") << "logged under DEB_VIDEO";
}

TEST_P(DbSave, AServerErrorIsShownAndNothingSaved)
{
    Exec("DROP TABLE db_fb26_96_1");
    // The replaced table has no HID column, so the server refuses the insert. Its error must reach
    // FMessages.
    Exec("CREATE TABLE db_fb26_96_1 (PID INTEGER NOT NULL)");
    EXPECT_FALSE(FDb->SaveResultsToDB(Input()));
    ASSERT_EQ(FMessages.size(), 1);
    EXPECT_TRUE(FMessages.first().contains("HID")) << FMessages.first().toStdString();
    EXPECT_EQ(Rows(), 0);
}

// Stations are separate programs, each with its own session; only a server has many.
class DbSaveStations : public DbSave {};
INSTANTIATE_TEST_SUITE_P(Engines, DbSaveStations, ::testing::Values(TEngine::MariaDB), EngineName);

TEST_P(DbSaveStations, TwentySavingAtOnceLoseAndDoubleNothing)
{
    constexpr int kStations = 20;
    // Each thread gets its own settings copy of the Database section. unique_ptr keeps each object
    // at a fixed address while the vector grows.
    std::vector<std::unique_ptr<TJXxSettings>> settings;
    for (int i = 0; i < kStations; ++i) {
        settings.push_back(std::make_unique<TJXxSettings>());
        settings.back()->WriteSection("Database", FSettings.RWSection("Database"));
    }
    std::latch ready(kStations);
    std::atomic<int> saved{0};
    std::vector<std::thread> stations;
    for (int i = 0; i < kStations; ++i) {
        stations.emplace_back([&, i] {
            TProductionDB db(*settings[static_cast<size_t>(i)]);
            TSaveInput input = Input();
            input.TestStation = QStringLiteral("Station %1").arg(i);
            // The latch lets no thread save until all 20 are built, so the inserts overlap.
            ready.arrive_and_wait();
            if (db.SaveResultsToDB(input))
                ++saved;
        });
    }
    for (std::thread& station : stations)
        station.join();
    EXPECT_EQ(saved.load(), kStations);
    EXPECT_EQ(Rows(), kStations);
    // Each thread saved under its own station name, so 20 distinct names show that no row was lost
    // or written twice.
    EXPECT_EQ(Scalar("SELECT count(DISTINCT S_Teststation) FROM db_fb26_96_1").toInt(), kStations);
}

} // namespace
