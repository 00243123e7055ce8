// lumocal-cli's db verbs on a demo database it made itself.
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "QtPrint.h"
#include "RunProgram.h"
#include "XmlSettings.h"

using namespace lumocal;
using namespace lumocal::test;

namespace {

class DbCli : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        // Rewriting File with its base value leaves the base settings as they are. The relative
        // name must resolve to the same path that each test's init passes with --sqlite, or the
        // CLI would not find the database that init made.
        ASSERT_TRUE(WriteSettings("File", "demo.sqlite")); // beside the settings file
    }

    // Rebuilds the whole file on every call: the base keys first, then one Database key
    // overwritten. A later call therefore drops the previous case's override, and only one key
    // differs from the base at a time. Returns whether the save succeeded.
    bool WriteSettings(const QString& key, const QString& value)
    {
        TJXxSettings settings;
        settings.xmlFile = FDir.filePath("cliSettings.xml");
        settings.WriteString("Database", "Driver", "QSQLITE");
        settings.WriteString("Database", "File", "demo.sqlite");
        settings.WriteString("Config", "Head", "Kalibrierkopf A");
        settings.WriteString("Database", key, value);
        return settings.save();
    }

    // The settings file goes before the verbs on every call, and each run gets 30000 ms. The
    // result carries Finished, ExitCode, Out and Err, which the tests check separately.
    TProgramResult Cli(const QStringList& words)
    {
        return RunProgram(BuiltProgram("lumocal-cli"), QStringList{"--settings", FDir.filePath("cliSettings.xml")} + words, 30000);
    }

    QTemporaryDir FDir;
};

TEST_F(DbCli, VerbsShowTheDemoDatabase)
{
    // With --demo the database is filled with demo data at the path the settings name, and every
    // case below reads it.
    const auto init = Cli({"db", "init", "--sqlite", FDir.filePath("demo.sqlite"), "--demo"});
    ASSERT_EQ(init.ExitCode, 0) << init.Err.toStdString();
    struct Case {
        QStringList Words;
        int Exit;
        QString Out;
    };
    // Exit 0 comes with the expected output. An unknown serial or an existing file gives 1, and
    // wrong arguments give 2 with nothing on standard output. In the head list a tab follows each
    // name that is not the last column, and * marks the head stored under Config/Head.
    const Case cases[] = {
        {{"db", "heads"}, 0, "3\tLeuchtdichtekopf C\n1\tKalibrierkopf A\t*\n2\tKalibrierkopf B\n"},
        {{"db", "status", "--serial", "LM4711"}, 0, "in Abgleich\n"},
        {{"db", "status", "--serial", "LM999"}, 1, ""},
        {{"db", "check", "JX-LM4711"}, 0, "1\n"},
        {{"db", "check", "--serial", "240830"}, 0, "1\n"},
        {{"db", "check", "LM24%"}, 1, "0\n"}, // its own % is no wildcard
        {{"db", "check", "a", "b"}, 2, ""},
        {{"db", "init", "--sqlite", FDir.filePath("demo.sqlite")}, 1, ""}, // exists already
        {{"db", "init"}, 2, ""},
    };
    for (const auto& c : cases) {
        const auto r = Cli(c.Words);
        // Finished is false when the program did not end within the time-out. Its exit code and
        // output would then mean nothing.
        ASSERT_TRUE(r.Finished) << c.Words.join(' ').toStdString();
        EXPECT_EQ(r.ExitCode, c.Exit) << c.Words.join(' ').toStdString() << r.Err.toStdString();
        EXPECT_EQ(r.Out, c.Out) << c.Words.join(' ').toStdString();
    }
}

TEST_F(DbCli, SerialsMarkEveryProductHoldingTheSerial)
{
    ASSERT_EQ(Cli({"db", "init", "--sqlite", FDir.filePath("demo.sqlite"), "--demo"}).ExitCode, 0);
    // Every product whose serial contains the text is listed, and * marks each one holding it. The
    // lines are sorted because the output order is not what is checked.
    const auto r = Cli({"db", "serials", "--serial", "LM2408"});
    ASSERT_EQ(r.ExitCode, 0) << r.Err.toStdString();
    QStringList lines = r.Out.split('\n', Qt::SkipEmptyParts);
    lines.sort();
    // The rows marked * are 101 and 103. The rows for 102, 104 and 106 are listed without *, and
    // 104's quote means its serial does not contain the text.
    EXPECT_EQ(lines, (QStringList{"101\tLM240801\t*", "102\tJX-LM4711", "103\tLM240822\t*", "104\tLM'240830", "106\tIL1700-NOTHING-01"}));
}

TEST_F(DbCli, ADatabaseThatCannotBeOpenedOrReadIsAFailureThatSaysWhich)
{
    QFile notes(FDir.filePath("notes.sqlite"));
    ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
    // 1600 bytes of plain text in a file with the .sqlite ending.
    notes.write(QByteArray("keine Datenbank\n").repeated(100));
    notes.close();
    struct Case {
        QString Key;
        QString Value;
        QString Error;
    };
    // The first case is a missing file, which is an open error. The second is a text file, which
    // opens but fails on the first read. The third is a port that is not a number, which is
    // rejected before opening and named with its key and value. Each must exit with 1.
    const Case cases[] = {
        {"File", "demo.sqlite", "Cannot open the production database: database file"}, // not made yet
        {"File", "notes.sqlite", "The production database could not be read: file is not a database"},
        {"Port", "abc", "Cannot open the production database: setting Database/Port is \"abc\""},
    };
    for (const auto& c : cases) {
        // The settings are rewritten per case, so the Port case still points File at the demo
        // name.
        ASSERT_TRUE(WriteSettings(c.Key, c.Value));
        const auto r = Cli({"db", "heads"});
        EXPECT_EQ(r.ExitCode, 1) << c.Value.toStdString();
        EXPECT_TRUE(r.Err.contains(c.Error)) << r.Err.toStdString();
    }
}

} // namespace
