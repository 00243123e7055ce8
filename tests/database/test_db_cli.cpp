// lumocal-cli's db verbs on a demo database it made itself.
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
        TJXxSettings settings;
        settings.xmlFile = FDir.filePath("cliSettings.xml");
        settings.WriteString("Database", "Driver", "QSQLITE");
        settings.WriteString("Database", "File", "demo.sqlite"); // beside the settings file
        settings.WriteString("Config", "Head", "Kalibrierkopf A");
        ASSERT_TRUE(settings.save());
    }

    TProgramResult Cli(const QStringList& words)
    {
        return RunProgram(BuiltProgram("lumocal-cli"), QStringList{"--settings", FDir.filePath("cliSettings.xml")} + words, 30000);
    }

    QTemporaryDir FDir;
};

TEST_F(DbCli, VerbsShowTheDemoDatabase)
{
    const auto init = Cli({"db", "init", "--sqlite", FDir.filePath("demo.sqlite"), "--demo"});
    ASSERT_EQ(init.ExitCode, 0) << init.Err.toStdString();
    struct Case {
        QStringList Words;
        int Exit;
        QString Out;
    };
    const Case cases[] = {
        {{"db", "heads"}, 0, "3\tLeuchtdichtekopf C\n1\tKalibrierkopf A\t*\n2\tKalibrierkopf B\n"},
        {{"db", "status", "--serial", "LM4711"}, 0, "in Abgleich\n"},
        {{"db", "status", "--serial", "LM999"}, 1, ""},
        {{"db", "check", "JX-LM4711"}, 0, "1\n"},
        {{"db", "check", "--serial", "240830"}, 0, "1\n"},
        {{"db", "check", "LM24%"}, 1, "2\n"},
        {{"db", "check", "a", "b"}, 2, ""},
        {{"db", "init", "--sqlite", FDir.filePath("demo.sqlite")}, 1, ""}, // exists already
        {{"db", "init"}, 2, ""},
    };
    for (const auto& c : cases) {
        const auto r = Cli(c.Words);
        ASSERT_TRUE(r.Finished) << c.Words.join(' ').toStdString();
        EXPECT_EQ(r.ExitCode, c.Exit) << c.Words.join(' ').toStdString() << r.Err.toStdString();
        EXPECT_EQ(r.Out, c.Out) << c.Words.join(' ').toStdString();
    }
}

TEST_F(DbCli, SerialsMarkEveryProductHoldingTheSerial)
{
    ASSERT_EQ(Cli({"db", "init", "--sqlite", FDir.filePath("demo.sqlite"), "--demo"}).ExitCode, 0);
    const auto r = Cli({"db", "serials", "--serial", "LM2408"});
    ASSERT_EQ(r.ExitCode, 0) << r.Err.toStdString();
    QStringList lines = r.Out.split('\n', Qt::SkipEmptyParts);
    lines.sort();
    EXPECT_EQ(lines, (QStringList{"101\tLM240801\t*", "102\tJX-LM4711", "103\tLM240822\t*", "104\tLM'240830", "106\tIL1700-NOTHING-01"}));
}

TEST_F(DbCli, AMissingDatabaseIsAFailure)
{
    const auto r = Cli({"db", "heads"});
    EXPECT_EQ(r.ExitCode, 1);
    EXPECT_TRUE(r.Err.contains("cannot open the production database")) << r.Err.toStdString();
}

} // namespace
