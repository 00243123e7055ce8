/*
 * Tests the XML settings store, from the text form of single values up to the process-wide store.
 * Free functions format and parse reals, integers and booleans. The SettingsStore fixture supplies
 * `store`, its file `path` and its folder `dir`. Through these, sections are read with defaults,
 * written back, listed, copied, saved and loaded again. TJXxSection handles point into the store's
 * document and are checked after their store dies or the document is replaced. The GlobalSettings
 * tests call InitGlobalSettings before GlobalSettings() and SaveGlobalSettings. Saved text carries
 * a Last Edit comment in local time, which the helpers here predict or strip before comparing.
 */
#include "SettingsTestSupport.h"
#include "XmlSettings.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <functional>
#include <limits>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace lumocal;
using namespace lumocal::test;

namespace {

QString LastEditAt(const QDateTime& time)
{
    // This rebuilds the stamp text the store writes: the system locale's short date and long time
    // after "Last Edit ". The long time format gives the stamp a resolution of seconds.
    const QLocale locale = QLocale::system();
    return QStringLiteral("Last Edit ") +
           locale.toString(time, locale.dateFormat(QLocale::ShortFormat) + QLatin1Char(' ') +
                                     locale.timeFormat(QLocale::LongFormat));
}

QString WithoutStamp(QString text)
{
    // The stamp is removed so that two texts saved at different seconds can be compared whole.
    return text.remove(QRegularExpression(QStringLiteral("<!--Last Edit [^\n]*-->")));
}

// No stored value in these tests equals this default, so getting it back shows the key is absent.
const QString kMissing = QStringLiteral("<missing>");

using SettingsStore = TSettingsFileTest;

} // namespace

// ---- value encoding

TEST(SettingsValueText, RealsHaveSixSignificantDigits)
{
    // The cases show six significant digits with the leading zero dropped. 0.05 gives ".05", but
    // 0.005 switches to "5E-3". Up to eight integer digits are padded with zeros, so 1234567 gives
    // "1234570", while 123456789 gives "1.23457E8". 99999950 rounds to 1.00000E8 and so prints
    // "1E8".
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {1, "1"},
        {1.5, "1.5"},
        {0.5, ".5"},
        {0.05, ".05"},
        {0.005, "5E-3"},
        {0.000000002, "2E-9"},
        {1234567, "1234570"},
        {12345678, "12345700"},
        {123456789, "1.23457E8"},
        {115200, "115200"},
        {0, "0"},
        {-0.0, "0"},
        {-1.5, "-1.5"},
        {-0.005, "-5E-3"},
        {-123456789, "-1.23457E8"},
        {1000, "1000"},
        {0.0123456789, ".0123457"},
        {3.14159265, "3.14159"},
        {1e100, "1E100"},
        {1.5e-300, "1.5E-300"},
        // exact ties round to the even digit
        {1234565, "1234560"},
        {1234575, "1234580"},
        {100000.5, "100000"},
        {100001.5, "100002"},
        // rounding carries into the next decade and so into the other form
        {99999949, "99999900"},
        {99999950, "1E8"},
        {std::numeric_limits<double>::infinity(), "INF"},
        {-std::numeric_limits<double>::infinity(), "-INF"},
        {std::numeric_limits<double>::quiet_NaN(), "NAN"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatSettingsReal(c.value), QLatin1String(c.text)) << "value " << c.value;
}

TEST(SettingsValueText, RealsReadBackWithinSixDigits)
{
    // The factor 1.37 gives about 176 magnitudes across 24 decades, each tried with both signs.
    // The tolerance of 5e-6 times the value is half a unit in the sixth digit. Formatting the
    // parsed value must reproduce the same text.
    for (double value = 1e-12; value < 1e12; value *= 1.37) {
        for (const double signedValue : {value, -value}) {
            const QString text = FormatSettingsReal(signedValue);
            const std::optional<double> back = ParseSettingsReal(text);
            ASSERT_TRUE(back.has_value()) << text.toStdString();
            EXPECT_NEAR(*back, signedValue, std::fabs(signedValue) * 5e-6) << text.toStdString();
            EXPECT_EQ(FormatSettingsReal(*back), text);
        }
    }
    // value_or(0) makes a failed parse fail isinf or isnan instead of reading an empty optional.
    EXPECT_TRUE(std::isinf(ParseSettingsReal(FormatSettingsReal(INFINITY)).value_or(0)));
    EXPECT_TRUE(std::isnan(ParseSettingsReal(FormatSettingsReal(NAN)).value_or(0)));
}

TEST(SettingsValueText, ParsesWhatOperatorsWrite)
{
    // The cases show a comma accepted as the decimal point and "$" or "0x" as a hex prefix for
    // integers only. A 32-bit wrap makes "$FFFFFFFF" equal -1, and "$100000000" is too wide.
    // 2147483648 is a valid real but not a valid integer. A bool is any number (nonzero is true)
    // or true/false in any case. "yes", a thousands separator and the overflowing 1E400 are all
    // rejected.
    const struct {
        const char* text;
        std::optional<double> real;
        std::optional<int> integer;
        std::optional<bool> boolean;
    } cases[] = {
        {"0,25", 0.25, {}, true},
        {".5", 0.5, {}, true},
        {"-1,5E3", -1500, {}, true},
        {" 7 ", 7, 7, true},
        {"0", 0, 0, false},
        {"-12", -12, -12, true},
        {"$1F", {}, 31, {}},
        {"0x1f", {}, 31, {}},
        {"0X10", {}, 16, {}},
        {"-$10", {}, -16, {}},
        {"$FFFFFFFF", {}, -1, {}},
        {"$100000000", {}, {}, {}},
        {"2147483647", 2147483647, 2147483647, true},
        {"2147483648", 2147483648.0, {}, true},
        {"-2147483648", -2147483648.0, -2147483648, true},
        {"true", {}, {}, true},
        {"FALSE", {}, {}, false},
        {"TrUe", {}, {}, true},
        {"1,234.5", {}, {}, {}},
        {"12abc", {}, {}, {}},
        {"$", {}, {}, {}},
        {"0x", {}, {}, {}},
        {"$G1", {}, {}, {}},
        {"yes", {}, {}, {}},
        {"", {}, {}, {}},
        {"1E400", {}, {}, {}},
    };
    for (const auto& c : cases) {
        const QString text = QString::fromLatin1(c.text);
        EXPECT_EQ(ParseSettingsReal(text), c.real) << c.text;
        EXPECT_EQ(ParseSettingsInteger(text), c.integer) << c.text;
        EXPECT_EQ(ParseSettingsBool(text), c.boolean) << c.text;
    }
}

TEST(SettingsPath, NamedAfterTheExecutableWithoutItsExtension)
{
    // Every trailing extension is stripped, in any letter case, so "a.EXE.exe" becomes "a". A dot
    // in the folder name stays.
    const struct {
        const char* executable;
        const char* settings;
    } cases[] = {
        {"/opt/lumocal/lumocal", "/opt/lumocal/lumocalSettings.xml"},
        {"/opt/prog/station.exe", "/opt/prog/stationSettings.xml"},
        {"/opt/prog/a.exe.exe", "/opt/prog/aSettings.xml"},
        {"/opt/prog/a.EXE.exe", "/opt/prog/aSettings.xml"},
        {"/opt/prog.d/tool", "/opt/prog.d/toolSettings.xml"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DefaultSettingsPath(QLatin1String(c.executable)), QLatin1String(c.settings));
}

// ---- read-with-default-and-write-back

TEST_F(SettingsStore, SectionAccessorsReadWithDefaultAndWriteBack)
{
    using Call = std::function<QString(TJXxSection&)>;
    // Each accessor is wrapped to return its result as text, so one table can cover all four
    // types. QString::number prints 1234567.9 as "1.23457e+06".
    const auto rwInt = [](int def) {
        return Call([def](TJXxSection& s) { return QString::number(s.RWInteger("K", def)); });
    };
    const auto rwFloat = [](double def) {
        return Call([def](TJXxSection& s) { return QString::number(s.RWFloat("K", def)); });
    };
    const auto rwBool = [](bool def) {
        return Call([def](TJXxSection& s) { return s.RWBool("K", def) ? "true" : "false"; });
    };
    const auto rwString = [](QString def) {
        return Call([def](TJXxSection& s) { return s.RWString("K", def); });
    };
    // In these cases, a stored text that does not parse is replaced by the default: "abc" becomes
    // 5 and "yes" becomes "true". A value equal to the default is rewritten in canonical form, so
    // " 5 " becomes "5" and "0,25" becomes ".25". Any other valid text stays as typed, as with
    // "$1F" and "2". An empty string counts as present.
    const struct {
        const char* stored; // nullptr: no value element
        Call call;
        QString result;
        QString storedAfter;
    } cases[] = {
        {nullptr, rwInt(0), "0", "0"},
        {"abc", rwInt(5), "5", "5"},
        {"7", rwInt(5), "7", "7"},
        {"$1F", rwInt(0), "31", "$1F"},
        {" 5 ", rwInt(5), "5", "5"},
        {nullptr, rwFloat(1), "1", "1"},
        {"0,25", rwFloat(1), "0.25", "0,25"},
        {"0,25", rwFloat(0.25), "0.25", ".25"},
        {"1.0000000", rwFloat(1), "1", "1"},
        {"1234567.9", rwFloat(1234567.9), "1.23457e+06", "1234570"},
        {"TRUE", rwBool(false), "true", "TRUE"},
        {"2", rwBool(false), "true", "2"},
        {"0", rwBool(true), "false", "0"},
        {"yes", rwBool(true), "true", "true"},
        {nullptr, rwBool(false), "false", "false"},
        {nullptr, rwString("COM8"), "COM8", "COM8"},
        {"COM3", rwString("COM8"), "COM3", "COM3"},
        {"", rwString("COM8"), "", ""},
    };
    for (const auto& c : cases) {
        // A new document for each case means a case without a stored value finds no K left over
        // from the case before.
        store.Create("Settings", "Test");
        TJXxSection section = store.RWSection("Sec");
        if (c.stored)
            section.WriteString("K", QString::fromUtf8(c.stored));
        EXPECT_EQ(c.call(section), c.result) << (c.stored ? c.stored : "(missing)");
        EXPECT_EQ(section.ReadString("K", kMissing), c.storedAfter)
            << (c.stored ? c.stored : "(missing)");
    }
}

TEST_F(SettingsStore, PlainReadsNeverWriteAValue)
{
    EXPECT_EQ(store.ReadString("New", "Key", "dflt"), "dflt");
    EXPECT_EQ(store.ReadInteger("New", "Key", 4), 4);
    // A plain read of an absent section still adds the empty section element, but never the key.
    EXPECT_TRUE(store.ToText().contains("\t<New />\n")) << store.ToText().toStdString();
    EXPECT_FALSE(store.ToText().contains("Key"));

    store.WriteString("Sec", "K", "abc");
    // The stored "abc" does not parse as an integer. The read returns the default and leaves "abc"
    // in place.
    EXPECT_EQ(store.ReadInteger("Sec", "K", 5), 5);
    EXPECT_EQ(store.ReadString("Sec", "K", kMissing), "abc");
}

TEST_F(SettingsStore, NestedSubSectionsAreCreatedOnFirstUse)
{
    EXPECT_EQ(store.RWSection("Lightmeter").RWSubSection("ILT5000").RWInteger("SelectedCalFactor",
                                                                               0),
              0);
    // The one chained call creates both levels and the key with its default, indented one tab per
    // level.
    EXPECT_TRUE(store.ToText().contains("\t<Lightmeter>\n"
                                        "\t\t<ILT5000>\n"
                                        "\t\t\t<SelectedCalFactor>0</SelectedCalFactor>\n"
                                        "\t\t</ILT5000>\n"
                                        "\t</Lightmeter>\n"))
        << store.ToText().toStdString();
    store.RWSection("Lightmeter").RWSubSection("ILT5000").WriteInteger("SelectedCalFactor", 3);
    EXPECT_EQ(store.RWSection("Lightmeter").RWSubSection("ILT5000").RWInteger("SelectedCalFactor",
                                                                               0),
              3);
    // Later lookups reuse the element made by the first, so ILT5000 exists once.
    EXPECT_EQ(store.ToText().count("<ILT5000>"), 1);
}

TEST_F(SettingsStore, ValuesMayStandUnderTheRoot)
{
    // The empty section name addresses the root element itself.
    store.WriteFloat("", "Gain", 2.5);
    EXPECT_EQ(store.RWFloat("", "Gain", 1), 2.5);
    EXPECT_TRUE(store.ToText().contains("\n\t<Gain>2.5</Gain>\n"));
}

TEST_F(SettingsStore, AutoSaveSavesOnlyOnStoreLevelWrites)
{
    TJXxSection section = store.RWSection("Sec");
    // The file is deleted before each change, so its reappearing shows that the change saved.
    const auto savedBy = [&](const std::function<void()>& change) {
        QFile::remove(path);
        change();
        return QFile::exists(path);
    };

    // With AutoSave on, store-level RW and Write calls save. So do WriteSection and a plain read
    // that has to create its section. A read of an existing section does not save, and calls
    // through a TJXxSection handle never do.
    EXPECT_FALSE(savedBy([&] { store.RWInteger("Sec", "A", 1); }));
    store.AutoSave = true;
    EXPECT_TRUE(savedBy([&] { store.RWInteger("Sec", "A", 1); }));
    EXPECT_TRUE(savedBy([&] { store.RWString("", "B", "x"); }));
    EXPECT_TRUE(savedBy([&] { store.WriteBool("Sec", "C", true); }));
    EXPECT_TRUE(savedBy([&] { store.ReadInteger("Created", "D", 0); }));
    EXPECT_TRUE(savedBy([&] { store.WriteSection("Copy", section); }));
    EXPECT_FALSE(savedBy([&] { store.ReadInteger("Sec", "D", 0); }));
    EXPECT_FALSE(savedBy([&] { section.RWInteger("E", 2); }));
    EXPECT_FALSE(savedBy([&] { section.WriteInteger("E", 3); }));
    EXPECT_FALSE(savedBy([&] { section.RWSubSection("Sub").RWBool("F", true); }));
}

// ---- listing and copying sections

TEST_F(SettingsStore, ListsSectionsAndTheirValues)
{
    store.WriteString("Lumo", "COMPORT", "COM6");
    store.WriteString("Lumo", "Empty", "");
    store.WriteInteger("Lumo", "Rate", 9600);
    store.RWSection("Lumo").RWSubSection("Sub").WriteInteger("X", 1);
    store.RWSection("Bare");
    store.WriteInteger("", "RootValue", 1);

    QStringList list{"stale"};
    // The stale entry is replaced. Only "Lumo" is listed: the empty "Bare" section and the value
    // under the root are not.
    store.ReadSections(list);
    EXPECT_EQ(list, QStringList{"Lumo"});
    store.ReadSection("Lumo", list);
    // Values are listed by key and in order. The empty "Empty" value and the "Sub" subsection are
    // skipped.
    EXPECT_EQ(list, (QStringList{"COMPORT", "Rate"}));
    store.ReadSectionValues("Lumo", list);
    EXPECT_EQ(list, (QStringList{"COMPORT=COM6", "Rate=9600"}));
}

TEST_F(SettingsStore, WriteSectionReplacesChildrenInOrder)
{
    TJXxSection source = store.RWSection("Source");
    source.WriteInteger("One", 1);
    source.RWSubSection("Two").WriteInteger("Inner", 2);
    store.WriteInteger("Target", "Old", 9);

    // The target's children are replaced by copies of the source's, including the subsection, and
    // "Old" is gone.
    store.WriteSection("Target", source);
    QStringList list;
    store.ReadSection("Target", list);
    EXPECT_EQ(list, QStringList{"One"});
    EXPECT_EQ(store.RWSection("Target").RWSubSection("Two").ReadInteger("Inner", 0), 2);
    EXPECT_EQ(store.ReadInteger("Target", "Old", -1), -1);

    // Writing a section onto itself keeps it instead of emptying it first.
    store.WriteSection("Source", source);
    store.ReadSection("Source", list);
    EXPECT_EQ(list, QStringList{"One"});
}

TEST_F(SettingsStore, CopyAndCreateAndNameWorkOnElements)
{
    TJXxSettings other;
    TJXxSection from = other.RWSection("ILT5000");
    from.WriteFloat("W", 1.25);
    TJXxSection to = store.RWSection("Placeholder");
    to.WriteInteger("Gone", 1);

    // Copy works across two stores and also takes the source element's name, so "Placeholder" is
    // renamed to ILT5000. The old children are dropped.
    to.Copy(from);
    EXPECT_EQ(to.Name(), "ILT5000");
    EXPECT_EQ(store.ReadFloat("ILT5000", "W", 0), 1.25);
    EXPECT_EQ(to.ReadInteger("Gone", -1), -1);

    // The twin is a new element with the same name under the same parent, so the text now holds
    // two ILT5000 elements.
    TJXxSection twin = TJXxSection::CreateAndName(to);
    EXPECT_EQ(twin.Name(), "ILT5000");
    EXPECT_EQ(store.ToText().count("<ILT5000"), 2);
    // The root has no parent element to hold a twin, and it keeps its name.
    EXPECT_TRUE(TJXxSection::CreateAndName(store.GetSectionNode("")).IsNull());
    store.GetSectionNode("").Copy(from);
    EXPECT_EQ(store.GetSectionNode("").Name(), "Settings");
    // The export node carries the name given by MyNodeName.
    EXPECT_EQ(store.ExportSettings().Name(), TJXxExportSetting::MyNodeName());
}

// ---- unsafe input and handle lifetime

TEST_F(SettingsStore, NamesThatAreNotXmlNamesNeverReachTheFile)
{
    // Names with a space, a "<", an empty name, a slash or a leading digit are refused. RW calls
    // return the default and RWSection gives a null handle. Once the store is saved and reloaded,
    // "Sec" holds no keys.
    EXPECT_EQ(store.RWInteger("Sec", "bad name", 3), 3);
    EXPECT_EQ(store.RWInteger("a<b", "K", 4), 4);
    store.WriteString("Sec", "", "x");
    EXPECT_TRUE(store.RWSection("Lightmeter/ILT5000").IsNull());
    EXPECT_TRUE(store.RWSection("Sec").RWSubSection("1st").IsNull());
    ASSERT_TRUE(store.save());

    TJXxSettings reread;
    EXPECT_TRUE(reread.LoadFromFile(path));
    QStringList list;
    reread.ReadSection("Sec", list);
    EXPECT_TRUE(list.isEmpty());
}

TEST_F(SettingsStore, HandlesOutliveTheirStoreAndDieWithAReplacedDocument)
{
    TJXxSection orphan;
    {
        TJXxSettings temporary;
        // The handle still reads and writes after the store that made it has been destroyed.
        orphan = temporary.RWSection("A");
    }
    orphan.WriteInteger("K", 1);
    EXPECT_EQ(orphan.ReadInteger("K", 0), 1);

    TJXxSection section = store.RWSection("Sec");
    section.WriteInteger("K", 1);
    ASSERT_TRUE(store.save());
    // Loading replaces the document. The old handle turns null: reads give the default, and writes
    // are dropped, so the store keeps 1.
    ASSERT_TRUE(store.LoadFromFile(path));
    EXPECT_TRUE(section.IsNull());
    EXPECT_EQ(section.ReadInteger("K", 9), 9);
    section.WriteInteger("K", 2);
    EXPECT_EQ(store.ReadInteger("Sec", "K", 0), 1);
    EXPECT_TRUE(TJXxSection().IsNull());
    EXPECT_EQ(TJXxSection().RWInteger("K", 5), 5);
}

// ---- file layout, load and save

TEST_F(SettingsStore, TextValuesSurviveSaveAndLoad)
{
    // The texts include XML special characters, a tab, a newline, non-ASCII text, whitespace only
    // and the empty string.
    const QStringList texts{"a&b<c>d\"e'f", "tab\there", "two\nlines", "Grüße €", "  ", ""};
    for (int i = 0; i < texts.size(); ++i)
        store.WriteString("Text", QStringLiteral("T%1").arg(i), texts[i]);
    store.WriteFloat("Num", "F", 1.0 / 3);
    // The value is written as -2147483647 - 1 because the literal 2147483648 does not fit in an
    // int.
    store.WriteInteger("Num", "I", -2147483647 - 1);
    ASSERT_TRUE(store.save());

    TJXxSettings reread;
    ASSERT_TRUE(reread.LoadFromFile(path));
    for (int i = 0; i < texts.size(); ++i)
        EXPECT_EQ(reread.ReadString("Text", QStringLiteral("T%1").arg(i), kMissing), texts[i]);
    // 1/3 is stored with six significant digits and no leading zero.
    EXPECT_EQ(reread.ReadString("Num", "F", ""), ".333333");
    EXPECT_EQ(reread.ReadInteger("Num", "I", 0), -2147483647 - 1);
    EXPECT_EQ(WithoutStamp(reread.ToText()), WithoutStamp(store.ToText()));
}

TEST_F(SettingsStore, LoadedFileKeepsItsContentAndGetsOneLastEditComment)
{
    // The file is ISO-8859-1 with CR LF line ends. Its Latin-1 bytes are split before "e" for the
    // same hex-escape reason as the ü above.
    WriteFile(path, "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\r\n"
                    "<!--operator note-->\r\n"
                    "<Settings>\r\n"
                    "  <ID>Station 3</ID>\r\n"
                    "  <Sec><K>Gr\xfc\xdf"
                    "e</K></Sec>\r\n"
                    "  <Empty>\r\n  </Empty>\r\n"
                    "</Settings>\r\n"
                    "<!--Last Edit 1/1/20 10:00:00 AM-->\r\n"
                    "<!--Last Edit older-->\r\n");
    ASSERT_TRUE(store.LoadFromFile(path));
    store.RWSection("Empty").WriteInteger("K", 1);
    ASSERT_TRUE(store.save());

    const QByteArray saved = ReadFile(path);
    const QString text = QString::fromUtf8(saved);
    // After saving, the file is re-encoded as UTF-8 and the new stamp follows the declaration
    // directly. Both old stamps are gone.
    EXPECT_TRUE(text.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!--Last Edit "));
    EXPECT_EQ(text.count("Last Edit"), 1);
    EXPECT_FALSE(saved.contains('\r'));
    // The operator's comment stays before the root. Indentation becomes tabs, and no Desc is added
    // to a loaded file.
    EXPECT_TRUE(text.contains("<!--operator note-->\n<Settings>\n\t<ID>Station 3</ID>\n"));
    EXPECT_FALSE(text.contains("<Desc>"));
    EXPECT_TRUE(text.contains("\t<Sec>\n\t\t<K>Grüße</K>\n\t</Sec>\n"));
    EXPECT_TRUE(text.contains("\t<Empty>\n\t\t<K>1</K>\n\t</Empty>\n"));
}

TEST_F(SettingsStore, FailedLoadLeavesTheDocumentAsItWas)
{
    store.WriteInteger("Sec", "K", 7);
    WriteFile(path, "<Settings><Sec>");
    // An element left open, a wrong root name and a missing file each return false. None of them
    // disturbs the value 7 already in memory.
    EXPECT_FALSE(store.LoadFromFile(path));
    WriteFile(path, "<Other><Sec><K>1</K></Sec></Other>");
    EXPECT_FALSE(store.LoadFromFile(path));
    EXPECT_FALSE(store.LoadFromFile(dir.filePath("none.xml")));
    EXPECT_EQ(store.ReadInteger("Sec", "K", 0), 7);
}

TEST_F(SettingsStore, SaveThatRunsOutOfSpaceKeepsTheOldFile)
{
    store.WriteString("Sec", "K", "old");
    ASSERT_TRUE(store.save());
    const QByteArray before = ReadFile(path);
    store.WriteString("Sec", "Big", QString(256 * 1024, QLatin1Char('x')));

    // A file size limit fails the write like a full disk does, also for root.
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Going past RLIMIT_FSIZE raises SIGXFSZ, which would end the process. With the signal
    // ignored, the write fails instead.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = saved;
    // The limit allows the old size plus 1 KiB, well short of the 256 KiB value.
    limited.rlim_cur = rlim_t(before.size() + 1024);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    const bool savedOk = store.save();
    // The limit and handler are restored before any check, so a failure cannot leave later tests
    // writing under the limit.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_FALSE(savedOk);
    EXPECT_EQ(ReadFile(path), before);
    // The failed save leaves the old bytes in place and no other file behind in the folder.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"s.xml"});
}

// ---- the process-wide store

TEST(GlobalSettingsStartup, FirstStartCreatesTheFileWithDefaults)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("lumocalSettings.xml");
    const QDateTime before = QDateTime::currentDateTime();
    InitGlobalSettings(path);
    const QDateTime after = QDateTime::currentDateTime();
    ASSERT_TRUE(QFile::exists(path));
    EXPECT_FALSE(GlobalSettings().AutoSave);

    QString text = QString::fromUtf8(ReadFile(path));
    const QRegularExpression comment(QStringLiteral("<!--(Last Edit [^\n]*)-->"));
    const QString stamp = comment.match(text).captured(1);
    QStringList possible;
    // The stamp has whole seconds, so each second from the start time (cut to its second) up to
    // the end time gives one possible stamp.
    for (QDateTime t = before.addMSecs(-before.time().msec()); t <= after; t = t.addSecs(1))
        possible << LastEditAt(t);
    EXPECT_TRUE(possible.contains(stamp)) << stamp.toStdString();
    text.replace(stamp, QStringLiteral("STAMP"));
    EXPECT_EQ(text, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                    "<!--STAMP-->\n"
                    "<Settings>\n"
                    "\t<ID>Settings</ID>\n"
                    "\t<Desc>JX Program Settings file</Desc>\n"
                    "</Settings>\n");

    // The save adds ProgramSettings with the AutoSave flag as false.
    SaveGlobalSettings();
    EXPECT_TRUE(QString::fromUtf8(ReadFile(path)).endsWith(
        "\t<Desc>JX Program Settings file</Desc>\n"
        "\t<ProgramSettings>\n"
        "\t\t<AutoSaveSettingsFile>false</AutoSaveSettingsFile>\n"
        "\t</ProgramSettings>\n"
        "</Settings>\n"));
}

TEST(GlobalSettingsStartup, AutoSaveComesFromTheFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("lumocalSettings.xml");
    // The flag is read case-insensitively. With AutoSave on, a store-level write recreates the
    // removed file.
    WriteFile(path, "<Settings><ProgramSettings><AutoSaveSettingsFile>TRUE</AutoSaveSettingsFile>"
                    "</ProgramSettings></Settings>");
    InitGlobalSettings(path);
    EXPECT_TRUE(GlobalSettings().AutoSave);
    QFile::remove(path);
    GlobalSettings().WriteInteger("Sec", "K", 1);
    EXPECT_TRUE(QFile::exists(path));
}

TEST(GlobalSettingsStartup, DamagedFileIsKeptAsideAndDefaultsStart)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("lumocalSettings.xml");
    const QByteArray damaged = "<?xml version=\"1.0\"?>\n<Settings>\n\t<Lightmeter>\n\t\t<ILT";
    WriteFile(path, damaged);

    testing::internal::CaptureStderr();
    InitGlobalSettings(path);
    const std::string err = testing::internal::GetCapturedStderr();

    // The damaged file is renamed with a -YYYYMMDD-HHMMSS suffix and keeps its bytes. The stderr
    // report is checked for both paths.
    const QStringList aside = QDir(dir.path()).entryList({"lumocalSettings.xml.damaged-*"});
    ASSERT_EQ(aside.size(), 1);
    const QRegularExpression asideName(
        QStringLiteral("^lumocalSettings\\.xml\\.damaged-\\d{8}-\\d{6}$"));
    EXPECT_TRUE(asideName.match(aside[0]).hasMatch())
        << aside[0].toStdString();
    const QString asidePath = dir.filePath(aside[0]);
    EXPECT_EQ(ReadFile(asidePath), damaged);
    EXPECT_GT(LinesWith(err, asidePath, path + " "), 0) << err;

    TJXxSettings fresh;
    ASSERT_TRUE(fresh.LoadFromFile(path));
    // A new file with the defaults now stands at the original path, and nothing from the damaged
    // Lightmeter section is kept.
    EXPECT_EQ(fresh.ReadString("", "Desc", ""), "JX Program Settings file");
    EXPECT_EQ(GlobalSettings().xmlFile, path);
    EXPECT_EQ(GlobalSettings().RWInteger("Lightmeter", "K", 3), 3);
}

TEST(GlobalSettingsStartup, DamagedFileThatCannotMoveIsNeverOverwritten)
{
    QTemporaryDir dir;
    // Too long a name to take the time-stamp suffix: the rename fails, also for root.
    const QString path = dir.filePath(QString(240, QLatin1Char('s')) + ".xml");
    const QByteArray damaged = "<Settings><Sec>";
    WriteFile(path, damaged);

    testing::internal::CaptureStderr();
    InitGlobalSettings(path);
    const std::string err = testing::internal::GetCapturedStderr();

    EXPECT_GT(LinesWith(err, path, "memory"), 0) << err;
    EXPECT_EQ(GlobalSettings().RWInteger("Sec", "K", 3), 3);
    // The store works in memory, but neither kind of save may replace the damaged file.
    EXPECT_FALSE(GlobalSettings().save());
    SaveGlobalSettings();
    EXPECT_EQ(ReadFile(path), damaged);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 1);
}

TEST(GlobalSettingsStartup, UnwritableFolderLeavesTheStoreInMemory)
{
    QTemporaryDir dir;
    // The folder does not exist, so no file can be created. Values still live in memory.
    const QString path = dir.filePath("missing/lumocalSettings.xml");

    testing::internal::CaptureStderr();
    InitGlobalSettings(path);
    const std::string err = testing::internal::GetCapturedStderr();

    EXPECT_GT(LinesWith(err, path, "memory"), 0) << err;
    EXPECT_FALSE(QFile::exists(path));
    GlobalSettings().WriteInteger("Sec", "K", 8);
    EXPECT_EQ(GlobalSettings().RWInteger("Sec", "K", 3), 8);
}

TEST(GlobalSettingsThreads, ConcurrentCallersSeeTheirOwnWrites)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("lumocalSettings.xml");
    InitGlobalSettings(path);
    constexpr int kWriters = 3;
    constexpr int kRounds = 200;

    std::vector<std::thread> threads;
    for (int t = 0; t < kWriters; ++t) {
        // Each writer has a section of its own, so it must always read back its latest count. All
        // writers race on "Shared", where every call must see 1.5 whether it created F or found
        // it.
        threads.emplace_back([t] {
            const QString section = QStringLiteral("Thread%1").arg(t);
            for (int i = 0; i < kRounds; ++i) {
                GlobalSettings().WriteInteger(section, "Count", i);
                EXPECT_EQ(GlobalSettings().RWInteger(section, "Count", -1), i);
                EXPECT_EQ(GlobalSettings().RWSection("Shared").RWFloat("F", 1.5), 1.5);
                QStringList list;
                GlobalSettings().ReadSectionValues("Shared", list);
            }
        });
    }
    // Saves run alongside the writers to check that saving while values change neither fails them
    // nor loses a write.
    threads.emplace_back([] {
        for (int i = 0; i < 10; ++i)
            SaveGlobalSettings();
    });
    for (std::thread& thread : threads)
        thread.join();

    SaveGlobalSettings();
    TJXxSettings reread;
    ASSERT_TRUE(reread.LoadFromFile(path));
    for (int t = 0; t < kWriters; ++t)
        EXPECT_EQ(reread.ReadInteger(QStringLiteral("Thread%1").arg(t), "Count", -1), kRounds - 1);
    EXPECT_EQ(reread.ReadString("Shared", "F", ""), "1.5");
}
