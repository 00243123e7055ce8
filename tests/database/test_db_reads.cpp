// Heads, serial numbers, product state and the serial check on both engines.
#include <algorithm>
#include <tuple>

#include <QFileInfo>
#include <gtest/gtest.h>

#include "DbEngineFixture.h"
#include "DbScript.h"
#include "Log.h"
#include "LogCapture.h"
#include "QtPrint.h"

using namespace lumocal;
using namespace lumocal::test;

namespace {

const auto* const gLog = ::testing::AddGlobalTestEnvironment(new TLogCapture);
const auto* const gServer = ::testing::AddGlobalTestEnvironment(new TMariaDbEnvironment);

// The meter's serial is only part of the stored one, so lookups match it as a substring.
const QString kMeterSerial = QStringLiteral("LM4711"); // in the demo data as "JX-LM4711"

// The serial is set so a match on it would show. The expected product differs from the one this
// serial would select.
TDbMeter IL1700Meter()
{
    TDbMeter meter;
    meter.IL1700 = true;
    meter.Serial = kMeterSerial; // not used with the IL1700
    return meter;
}

class DbReads : public TDbEngineTest {};
LUMOCAL_ON_BOTH_ENGINES(DbReads);

// The list holds the three active heads in the order 3, 1, 2. Selected is the list index of the
// head whose name equals Config/Head exactly. "null", a retired head and a name in other case each
// give -1. The connection is closed after every read.
TEST_P(DbReads, HeadListHoldsTheActiveSortedHeadsAndSelectsTheStoredOne)
{
    struct Case {
        QString Stored;
        int Selected;
    };
    const Case cases[] = {
        {"null", -1},
        {"Kalibrierkopf B", 2},
        {"Alter Kopf (ausgemustert)", -1}, // inactive
        {"kalibrierkopf b", -1},
    };
    for (const auto& c : cases) {
        FSettings.WriteString("Config", "Head", c.Stored);
        const TDbList heads = FDb->LoadHeadList();
        const std::vector<TDbItem> expected{{"Leuchtdichtekopf C", 3}, {"Kalibrierkopf A", 1}, {"Kalibrierkopf B", 2}};
        EXPECT_EQ(heads.Items, expected);
        EXPECT_EQ(heads.Selected, c.Selected) << c.Stored.toStdString();
        EXPECT_FALSE(FDb->Connected()) << "closed after the read";
    }
}

TEST_P(DbReads, HeadListWritesTheDefaultHeadBack)
{
    FDb->LoadHeadList();
    // With no head stored, LoadHeadList stores "null".
    EXPECT_EQ(FSettings.ReadString("Config", "Head", "unset"), "null");
}

TEST_P(DbReads, SerialListHoldsOneEntryPerProductOfTheGroup)
{
    // Product 107 repeats 101's serial under a version of the same group, so the same serial must
    // appear twice in the list. Product 105 stays out.
    Exec("INSERT INTO db_artikel_z4versionen (VID, BID) VALUES (186013, 18601)");
    Exec("INSERT INTO db_produkt (PID, VID, Seriennummer, status) VALUES (107, 186013, 'LM240801', 'Doppelt')");
    TDbList serials;
    QString state = "before";
    FDb->GetSerialFromDB(LumoMeter(""), serials, state);
    std::vector<qint64> pids;
    for (const auto& item : serials.Items)
        pids.push_back(item.Id);
    std::sort(pids.begin(), pids.end());
    EXPECT_EQ(pids, (std::vector<qint64>{101, 102, 103, 104, 106, 107})) << "no NULL serial, no other group, a twice-used serial twice";
    EXPECT_EQ(serials.Selected, -1);
    // No item is selected, so state keeps the value it had before the call.
    EXPECT_EQ(state, "before") << "no serial selected: no state read";
    EXPECT_FALSE(FDb->Connected());
}

TEST_P(DbReads, TheMetersSerialSelectsEveryProductThatContainsIt)
{
    struct Case {
        TDbMeter Meter;
        QString SelectedText;
        QString State;
    };
    // The cases match by substring, through a quote, and for the IL1700 without its serial. A miss
    // leaves no selection and empties state.
    const Case cases[] = {
        {LumoMeter(kMeterSerial), "JX-LM4711", "in Abgleich"}, // inside a longer one
        {LumoMeter("240822"), "LM240822", "Wareneingang"},
        {LumoMeter("LM'240830"), "LM'240830", "Reparatur"},
        {IL1700Meter(), "IL1700-NOTHING-01", "Fremdgerät"},
        {LumoMeter("NOSUCH"), "", ""},
    };
    for (const auto& c : cases) {
        TDbList serials;
        QString state;
        FDb->GetSerialFromDB(c.Meter, serials, state);
        const auto selected = serials.SelectedItem();
        EXPECT_EQ(selected ? selected->Text : QString(), c.SelectedText) << c.Meter.Serial.toStdString();
        EXPECT_EQ(state, c.State) << c.Meter.Serial.toStdString();
    }
    EXPECT_TRUE(FMessages.isEmpty()) << FMessages.join('\n').toStdString();
}

// "LM2408" is in more than one serial. Selected must be the index of the last item in list order
// that contains it, and there must be such an item.
TEST_P(DbReads, SeveralMatchesLeaveTheLastSelected)
{
    TDbList serials;
    QString state;
    FDb->GetSerialFromDB(LumoMeter("LM2408"), serials, state);
    int last = -1;
    for (size_t i = 0; i < serials.Items.size(); ++i)
        if (serials.Items[i].Text.contains("LM2408"))
            last = static_cast<int>(i);
    EXPECT_EQ(serials.Selected, last);
    EXPECT_NE(last, -1);
}

// With no selection, the status lookup matches on the meter's serial. A miss empties state instead
// of keeping the old value.
TEST_P(DbReads, StatusWithoutSelectionTakesThePatternAlone)
{
    QString state = "old";
    FDb->GetStatusFromDB(LumoMeter("240822"), std::nullopt, state);
    EXPECT_EQ(state, "Wareneingang");
    FDb->GetStatusFromDB(LumoMeter("NOSUCH"), std::nullopt, state);
    EXPECT_EQ(state, "") << "emptied first";
}

// A selected item is matched by its own text. With no selection the pattern is "%" followed by the
// meter serial. CheckSerialInDB is true only when exactly one product matches, so a count of 0
// gives false.
TEST_P(DbReads, CheckCountsTheProductsMatchingThePattern)
{
    struct Case {
        std::optional<TDbItem> Selected;
        QString MeterSerial;
        int Count;
    };
    const Case cases[] = {
        {TDbItem{"JX-LM4711", 102}, "", 1},
        {std::nullopt, kMeterSerial, 1}, // "%LM4711": the other group's product is not counted
        {TDbItem{"LM'240830", 104}, "", 1},
        {TDbItem{"LM999", 0}, "", 0},
    };
    for (const auto& c : cases) {
        const TDbMeter meter = LumoMeter(c.MeterSerial);
        EXPECT_EQ(FDb->CountSerialInDB(meter, c.Selected), c.Count) << (c.Selected ? c.Selected->Text : c.MeterSerial).toStdString();
        EXPECT_EQ(FDb->CheckSerialInDB(meter, c.Selected), c.Count == 1);
        EXPECT_FALSE(FDb->Connected());
    }
}

// These serials hold LIKE's wildcards, the '!' escape character and a backslash, each next to a
// serial it would match if not escaped. "M_1" would also match "LMX1", "50%" would match "5000"
// and "A!B" would match "AB". Every count must be 1.
TEST_P(DbReads, ASerialsOwnPercentUnderscoreAndBackslashMatchOnlyThemselves)
{
    AddProduct(120, "LM_1", "Unterstrich");
    AddProduct(121, "LMX1", "X");
    AddProduct(122, R"(A\B)", "Backslash");
    AddProduct(123, "50%", "Prozent");
    AddProduct(124, "5000", "fünftausend");
    AddProduct(125, "A!B", "Ausrufezeichen");
    AddProduct(126, "AB", "ohne");
    struct Case {
        std::optional<TDbItem> Selected;
        QString MeterSerial; // the check's pattern is "%" and it when nothing is selected
        int Count;
        QString State;
    };
    const Case cases[] = {
        {std::nullopt, "M_1", 1, "Unterstrich"},
        {std::nullopt, R"(A\B)", 1, "Backslash"},
        {std::nullopt, "50%", 1, "Prozent"},
        {std::nullopt, "A!B", 1, "Ausrufezeichen"},
        {TDbItem{"LM_1", 120}, "", 1, ""},
        {TDbItem{"LM24%", 0}, "", 0, ""},
        {TDbItem{R"(A\B)", 122}, "", 1, ""},
    };
    for (const auto& c : cases) {
        const std::string what = (c.Selected ? c.Selected->Text : c.MeterSerial).toStdString();
        EXPECT_EQ(FDb->CountSerialInDB(LumoMeter(c.MeterSerial), c.Selected), c.Count) << what;
        if (c.Selected)
            continue;
        QString state;
        FDb->GetStatusFromDB(LumoMeter(c.MeterSerial), std::nullopt, state);
        EXPECT_EQ(state, c.State) << what;
    }
}

TEST_P(DbReads, CheckLogsTheStatementWithTheQuoteDoubled)
{
    FDb->CheckSerialInDB(LumoMeter(""), TDbItem{"LM'240830", 104});
    // The logged statement ends with the serial in quotes with its own quote doubled, and with
    // ESCAPE '!'. The check waits for that ending in the log.
    const QByteArray line = TLogCapture::NextEndingWith(
        " WHERE db_artikel_z1produktgruppen.PGID = 186 AND db_produkt.Seriennummer IS NOT NULL AND db_produkt.Seriennummer LIKE 'LM''240830' ESCAPE '!'");
    EXPECT_TRUE(line.contains("SELECT count(*) as count FROM db_artikel_z1produktgruppen Inner Join")) << line.toStdString();
}

TEST_P(DbReads, ASerialReadFromAMeterStaysData)
{
    // The text holds a quote, a backslash, a % and a second statement. It must reach the database
    // as a plain value.
    const QString hostile = R"(A'B\'%'; DROP TABLE db_produkt; --)";
    const QString quoted = R"(Q'R%'; DROP TABLE db_produkt; --)";
    Exec("INSERT INTO db_produkt (PID, VID, Seriennummer, status) VALUES (110, 186011, 'Q''R%''; DROP TABLE db_produkt; --', 'zitiert')");
    const int products = Scalar("SELECT count(*) FROM db_produkt").toInt();

    QString state = "old";
    FDb->GetStatusFromDB(LumoMeter(hostile), std::nullopt, state);
    EXPECT_EQ(FDb->CountSerialInDB(LumoMeter(hostile), std::nullopt), 0);
    // A selected item is matched without the leading %. The trailing backslash must not escape the
    // closing quote.
    EXPECT_EQ(FDb->CountSerialInDB(LumoMeter(""), TDbItem{hostile + R"(\)", 0}), 0);
    FDb->GetStatusFromDB(LumoMeter(quoted), std::nullopt, state);
    EXPECT_EQ(state, "zitiert");
    // Product 110's serial is the whole quoted text, so it matches exactly one product and its
    // state is read.
    EXPECT_EQ(FDb->CountSerialInDB(LumoMeter(quoted), std::nullopt), 1);

    EXPECT_TRUE(FMessages.isEmpty()) << FMessages.join('\n').toStdString();
    // The product count is unchanged, so no text was run as a statement.
    EXPECT_EQ(Scalar("SELECT count(*) FROM db_produkt").toInt(), products);
}

TEST_P(DbReads, AQueryErrorIsThrownAndLoggedAndTheConnectionClosed)
{
    // With the versions table gone, every statement that joins it fails.
    Exec("DROP TABLE db_artikel_z4versionen");
    TDbList serials;
    QString state;
    EXPECT_THROW(FDb->GetSerialFromDB(LumoMeter(kMeterSerial), serials, state), TDbReadError);
    EXPECT_THROW(FDb->CountSerialInDB(LumoMeter(kMeterSerial), std::nullopt), TDbReadError);
    LogNotice("reads done");
    // LinesBefore takes the lines logged up to the marker. Lines holding "Inner Join" are the
    // statements themselves; the others that name the table are error lines, and there must be one
    // for each of the two calls.
    const auto lines = TLogCapture::LinesBefore("reads done");
    EXPECT_GE(std::count_if(lines.begin(), lines.end(), [](const QByteArray& line) {
                  return line.contains("db_artikel_z4versionen") && !line.contains("Inner Join"); // not the statement
              }), 2)
        << "the list's and the check's errors are logged";
    EXPECT_FALSE(FDb->Connected());

    // The status read fails on the products table. Its exception names the table and adds nothing
    // to FMessages.
    Exec("DROP TABLE db_produkt");
    try {
        FDb->GetStatusFromDB(LumoMeter(kMeterSerial), std::nullopt, state);
        ADD_FAILURE() << "no state read, and no error";
    } catch (const TDbReadError& e) {
        EXPECT_TRUE(QString(e.what()).contains("db_produkt")) << e.what();
    }
    EXPECT_TRUE(FMessages.isEmpty()) << "the caller shows it";
    EXPECT_FALSE(FDb->Connected());
}

TEST_P(DbReads, AnOpeningThatFailsLeavesTheOperation)
{
    if (GetParam() == TEngine::SQLite)
        FSettings.WriteString("Database", "File", FDir.filePath("missing.sqlite"));
    else
        FSettings.WriteString("Database", "Password", "wrong");
    EXPECT_THROW(FDb->LoadHeadList(), TDbOpenError);
    EXPECT_THROW(FDb->CheckSerialInDB(LumoMeter(kMeterSerial), std::nullopt), TDbOpenError);
    EXPECT_FALSE(QFileInfo::exists(FDir.filePath("missing.sqlite"))) << "no empty database made";
}

TEST_P(DbReads, ThePasswordFromTheEnvironmentWins)
{
    if (GetParam() == TEngine::SQLite)
        GTEST_SKIP() << "a database file has no password";
    FSettings.WriteString("Database", "Password", "wrong");
    // The variable must win over the wrong password in the settings. It is cleared after the
    // check, which an EXPECT does not stop.
    qputenv("LUMOCAL_DB_PASSWORD", TMariaDbServer::kPassword);
    EXPECT_EQ(FDb->LoadHeadList().Items.size(), 3u);
    qunsetenv("LUMOCAL_DB_PASSWORD");
}

TEST(DemoDatabase, ReplacesTheConfiguredOneForTheWholeProgram)
{
    QTemporaryDir dir;
    TJXxSettings settings; // the server by default, which is not there
    QString error;
    // UseDemoDatabase makes a demo database in dir and sets a connection override for the whole
    // process. The default settings point at a server that is absent, so a read that succeeds
    // proves the override was used.
    ASSERT_TRUE(UseDemoDatabase(dir.path(), &error)) << error.toStdString();
    TProductionDB db(settings);
    TDbList serials;
    QString state;
    db.GetSerialFromDB(LumoMeter(kMeterSerial), serials, state);
    // The override is cleared before the assertions, so a failing ASSERT cannot leave it set for
    // later tests.
    SetConnectionOverride(std::nullopt);
    ASSERT_TRUE(serials.SelectedItem());
    EXPECT_EQ(serials.SelectedItem()->Text, "JX-LM4711");
    EXPECT_EQ(state, "in Abgleich");
    EXPECT_EQ(ReadConnectionFields(settings).Driver, "QMYSQL") << "the settings are left alone";
}

TEST(DbSettings, DefaultsAreWrittenBackAndTheFileIsTakenBesideTheSettings)
{
    TJXxSettings settings;
    // Only the settings file's folder is used: File defaults to the database name with .sqlite in
    // that folder.
    settings.xmlFile = "/srv/station/lumocalSettings.xml";
    const TDbConnectionFields fields = ReadConnectionFields(settings);
    EXPECT_EQ(fields.Driver, "QMYSQL");
    EXPECT_EQ(fields.Server, "localhost");
    EXPECT_EQ(fields.Port, 1337);
    EXPECT_EQ(fields.Name, "jx_ostwerk");
    EXPECT_EQ(fields.User, "Abgleich");
    EXPECT_EQ(fields.Password, "bluemint");
    EXPECT_EQ(fields.File, "/srv/station/jx_ostwerk.sqlite");
    EXPECT_EQ(std::tuple(fields.ConnectTimeout, fields.ReadTimeout, fields.WriteTimeout), std::tuple(5, 10, 10));
    // The defaults are stored into the settings, not only returned.
    EXPECT_EQ(settings.ReadInteger("Database", "Port", 0), 1337) << "written back";
    EXPECT_EQ(settings.ReadString("Database", "Password", ""), "bluemint");
    EXPECT_EQ(settings.ReadInteger("Database", "ReadTimeout", 0), 10);
}

} // namespace
