// The production database on the UI thread: the result-row insert and the serial
// list of 10 000 products, against a private MariaDB server and an SQLite file.
#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

#include <QCoreApplication>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include "BenchSupport.h"
#include "DbScript.h"
#include "MariaDbServer.h"
#include "ProductionDB.h"
#include "XmlSettings.h"

using namespace lumocal;
using Clock = std::chrono::steady_clock;

namespace {

// The number of rows added before the serial-list benchmark. That benchmark fails if fewer come
// back.
constexpr int kProducts = 10000;
const QString kSection = QStringLiteral("Database");

// The benchmarks' range argument, labelled "mariadb" by ArgName: 0 runs SQLite and 1 runs MariaDB.
enum TEngineArg { kSQLite = 0, kMariaDB = 1 };

// Kept at namespace scope so one server outlives every TBenchDb across all benchmark cases.
std::unique_ptr<test::TMariaDbServer> gServer;

// One server for the whole run, started on first use and stopped with the application.
test::TMariaDbServer* Server()
{
    if (!gServer) {
        gServer = std::make_unique<test::TMariaDbServer>(QStringLiteral(LUMOCAL_BENCH_SCRATCH));
        QString error;
        // A server that cannot start ends the whole run, because every MariaDB case depends on it.
        if (!gServer->Start(&error))
            qFatal("%s", qPrintable(error));
        // qAddPostRoutine calls this while the QApplication created by RunUiBenchmarks is
        // destroyed.
        qAddPostRoutine([] { gServer.reset(); });
    }
    return gServer.get();
}

// A fresh database with the schema and the demo data on the engine, and settings for it.
struct TBenchDb {
    QTemporaryDir Dir;
    TJXxSettings Settings;

    // SQLite gets a new file in the temporary folder. MariaDB resets the named database on the
    // shared server, then loads the demo data script over a connection built from the same
    // settings the benchmark uses later.
    explicit TBenchDb(TEngineArg engine)
    {
        QString error;
        if (engine == kSQLite) {
            CreateSqliteDatabase(Dir.filePath(QStringLiteral("bench.sqlite")), true, &error);
            Settings.WriteString(kSection, QStringLiteral("Driver"), QStringLiteral("QSQLITE"));
            Settings.WriteString(kSection, QStringLiteral("File"), Dir.filePath(QStringLiteral("bench.sqlite")));
            return;
        }
        Server()->ResetDatabase(QStringLiteral("jx_ostwerk"), &error);
        Settings.WriteString(kSection, QStringLiteral("Driver"), QStringLiteral("QMYSQL"));
        Settings.WriteString(kSection, QStringLiteral("Server"), QStringLiteral("127.0.0.1"));
        Settings.WriteInteger(kSection, QStringLiteral("Port"), Server()->Port());
        TDbConnection connection;
        connection.Open(ReadConnectionFields(Settings));
        QSqlDatabase db = connection.Database();
        RunScript(db, DemoDataScript(), &error);
    }

    // All inserts share one transaction, so the rows are committed once rather than one by one.
    // Serials are zero-padded to six digits, e.g. i = 42 gives BX000042.
    void AddProducts(int count)
    {
        TDbConnection connection;
        connection.Open(ReadConnectionFields(Settings));
        QSqlDatabase db = connection.Database();
        db.transaction();
        QSqlQuery insert(db);
        insert.prepare(QStringLiteral("INSERT INTO db_produkt (VID, Seriennummer, status) VALUES (186012, :s, 'Bench')"));
        for (int i = 0; i < count; ++i) {
            insert.bindValue(QStringLiteral(":s"), QStringLiteral("BX%1").arg(i, 6, 10, QLatin1Char('0')));
            insert.exec();
        }
        db.commit();
    }
};

// Every colour calculated, with as many counting programs as it has columns.
TSaveInput FullRow()
{
    // One finished counting-program process per colour, plus five functional-test steps with
    // luminance 100, 50, 33.3, 25 and 20. Steps 0 to 2 enable every colour; steps 3 and 4 start at
    // colour 1.
    TSaveInput input;
    input.Serial = TDbItem{QStringLiteral("JX-LM4711"), 102};
    input.Head = TDbItem{QStringLiteral("Kalibrierkopf A"), 1};
    input.TestStation = QStringLiteral("Bench");
    input.Meter.Ident = QStringLiteral("Lumo-Monitor");
    input.Meter.FactorHex = QString(128, QLatin1Char('A'));
    input.Meter.Factors = {1.1, 1.2, 1.3, 1.4, 1.5, 1.6};
    for (int c = 0; c < kColorCount; ++c) {
        TProcess process;
        process.procType = ptLProg;
        process.color = static_cast<TColorList>(c);
        process.status = csFinished;
        input.Processes.push_back(process);
    }
    for (int step = 0; step < 5; ++step) {
        TK722FktTest entry;
        entry.testtype = ftTLBG;
        entry.luminance = 100.0 / (step + 1);
        for (int c = step < 3 ? 0 : 1; c < kColorCount; ++c) {
            entry.color[c].isEnabled = true;
            entry.color[c].state = ssAdjusted;
            entry.color[c].adj.Candela1 = entry.luminance * 1.01;
            entry.color[c].adj.Candela2 = entry.luminance * 0.98;
            entry.color[c].adj.Tolerance3 = 1.03;
        }
        input.FktTests.push_back(entry);
    }
    return input;
}

// Sorts the samples and reports the middle entry and the 95th-percentile entry; with 20 samples
// these are indices 10 and 19. An empty list reports nothing.
void ReportMedian(benchmark::State& state, std::vector<double>& ms)
{
    std::sort(ms.begin(), ms.end());
    if (ms.empty())
        return;
    state.counters["median_ms"] = ms[ms.size() / 2];
    state.counters["p95_ms"] = ms[ms.size() * 95 / 100];
}

void BM_SaveResultsToDB(benchmark::State& state)
{
    // The database, the connection settings and the row are built before the loop, so only
    // SaveResultsToDB is timed.
    TBenchDb bench(static_cast<TEngineArg>(state.range(0)));
    TProductionDB db(bench.Settings);
    const TSaveInput input = FullRow();
    std::vector<double> ms;
    for (auto _ : state) {
        const auto start = Clock::now();
        if (!db.SaveResultsToDB(input))
            state.SkipWithError("the insert failed");
        // Each call is also timed by hand, because the framework reports a mean while the median
        // and p95 need every sample.
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    ReportMedian(state, ms);
}
BENCHMARK(BM_SaveResultsToDB)->ArgName("mariadb")->Arg(kSQLite)->Arg(kMariaDB)->Unit(benchmark::kMillisecond);

void BM_GetSerialFromDB10000(benchmark::State& state)
{
    TBenchDb bench(static_cast<TEngineArg>(state.range(0)));
    // The rows are inserted before timing, so the query lists whatever the database already holds
    // plus 10 000 products.
    bench.AddProducts(kProducts);
    TProductionDB db(bench.Settings);
    TDbMeter meter;
    meter.Serial = QStringLiteral("LM4711");
    std::vector<double> ms;
    for (auto _ : state) {
        TDbList serials;
        QString productState;
        const auto start = Clock::now();
        db.GetSerialFromDB(meter, serials, productState);
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        // A short list or an empty product state marks the case as failed, so an incomplete query
        // is not reported as fast.
        if (serials.Items.size() < static_cast<size_t>(kProducts) || productState.isEmpty())
            state.SkipWithError("the list is incomplete");
    }
    ReportMedian(state, ms);
}
BENCHMARK(BM_GetSerialFromDB10000)->ArgName("mariadb")->Arg(kSQLite)->Arg(kMariaDB)->Unit(benchmark::kMillisecond);

} // namespace

// Runs under a QApplication so that the post routine registered in Server() stops the MariaDB
// server at exit.
int main(int argc, char** argv)
{
    return lumocal::bench::RunUiBenchmarks(argc, argv);
}
