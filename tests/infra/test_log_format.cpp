// The log line, the message object and the logs.xml selection, as pure functions.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <functional>

#include <QDir>
#include <QFile>
#include <QFont>
#include <QTemporaryDir>

#include "LogConfig.h"
#include "MsgStyle.h"
#include "SysLog.h"

namespace lumocal {
namespace {

// Every case falls in 2024, and the time is local because the QDateTime is built without a zone.
QDateTime At(int month, int day, int hour, int minute, int second, int msec)
{
    return QDateTime(QDate(2024, month, day), QTime(hour, minute, second, msec));
}

// The message fields of one case and the exact line they must produce.
struct TLineCase {
    TSysLogSeverity Severity;
    QDateTime Time;
    TTag Tag;
    TScope Scope;
    QString Msg;
    QByteArray Line;
};

// PRI is facility times 8 plus severity, with local7 as 23: error gives 187, debug 191, notice
// 189, warning 188 and emergency 184. The tag shows its PID only when it is nonzero: 6700 becomes
// [0x1A2C], and 0x12345 keeps five digits. A nonzero scope thread follows the time as eight hex
// digits (8000 is 0x00001F40). File and function are joined by '-', and the line number follows
// only a function. The day is padded with a space.
TEST(LogLine, IsBuiltLetterForLetter)
{
    const QByteArray host = " station(1.0.0.5) ";
    const TLineCase cases[] = {
        {jxserror,
         At(12, 5, 3, 19, 7, 123),
         {"station", 6700},
         {{}, {}, 0, 8000},
         "Port lost",
         "<187>Dec  5 03:19:07" + host + "station[0x1A2C]: [03:19:07.123][0x00001F40]Port lost"},
        {jxsdebug,
         At(11, 25, 23, 5, 9, 4),
         {"DEV", 0x12345},
         {{}, {}, 0, 0},
         "x",
         "<191>Nov 25 23:05:09" + host + "DEV[0x12345]: [23:05:09.004]x"},
        {jxsnotice,
         At(1, 31, 0, 0, 0, 0),
         {"station", 0},
         {"unit.cpp", "Run", 42, 1},
         "",
         "<189>Jan 31 00:00:00" + host + "station: [00:00:00.000][0x00000001][unit.cpp-Run:42]"},
        {jxswarning,
         At(6, 1, 12, 0, 0, 999),
         {"station", 1},
         {{}, "Run", 7, 0},
         "m",
         "<188>Jun  1 12:00:00" + host + "station[0x0001]: [12:00:00.999][Run:7]m"},
        {jxsemergency,
         At(6, 1, 12, 0, 0, 0),
         {"station", 1},
         {"unit.cpp", {}, 7, 0},
         "m",
         "<184>Jun  1 12:00:00" + host + "station[0x0001]: [12:00:00.000][unit.cpp-]m"},
    };
    // Each case uses a fresh message, so no field carries over from the one before.
    for (const TLineCase& c : cases) {
        TRFC3164SysLog msg;
        msg.SetFacility(jxflocal7);
        msg.SetSeverity(c.Severity);
        msg.SetHostname("station(1.0.0.5)");
        msg.SetLogTime(c.Time);
        msg.SetTag(c.Tag);
        msg.SetScope(c.Scope);
        msg.SetMsg(c.Msg);
        EXPECT_EQ(msg.GetLogMsg(), c.Line);
    }
}

// Without SetLogTime the message yields an empty line rather than one lacking its timestamp.
TEST(LogLine, IsNotBuiltWithoutATime)
{
    TRFC3164SysLog msg;
    msg.SetMsg("text");
    EXPECT_TRUE(msg.GetLogMsg().isEmpty());
}

TEST(LogLine, TextIsTrimmedAndJoinedAcrossLineBreaks)
{
    // CR and LF are removed with nothing put in their place, and blanks at either end are trimmed.
    EXPECT_EQ(CleanLogText("  two\r\nwords  "), "twowords");
    EXPECT_EQ(CleanLogText("a\rb\nc"), "abc");
}

TEST(LogLine, TextGoesOutAsUtf8)
{
    TRFC3164SysLog msg;
    msg.SetLogTime(At(12, 5, 3, 19, 7, 123));
    msg.SetMsg(QStringLiteral("Eingangsprüfung"));
    // C3 BC is u-umlaut in UTF-8; the literal is split so the hex escape does not take in the
    // following 'f'.
    EXPECT_TRUE(msg.GetLogMsg().endsWith("]Eingangspr\xC3\xBC"
                                         "fung"));
}

TEST(LogLine, OverlongLineIsCutAtACharacterBoundary)
{
    // Split for the same reason, since 'c' is also a hex digit.
    const QByteArray line = "ab\xC3\xBC"
                            "c"; // a, b, u-umlaut (two bytes), c
    // A cut at 3 would split the two-byte character, so only 2 bytes remain. A cut at 4 keeps it
    // whole, and a limit past the end returns the line unchanged.
    EXPECT_EQ(TruncateUtf8(line, 3), "ab");
    EXPECT_EQ(TruncateUtf8(line, 4), "ab\xC3\xBC");
    EXPECT_EQ(TruncateUtf8(line, 10), line);
}

TEST(LogLine, HostnameFieldFromTheExecutable)
{
    // The title loses the folder and everything from the first dot, and has a capital first letter
    // and lowercase rest ('LUMOCAL' becomes 'Lumocal'). HostnameField turns spaces into
    // underscores and appends the version in parentheses.
    EXPECT_EQ(DefaultProgramTitle("/opt/bin/station.exe"), "station");
    EXPECT_EQ(DefaultProgramTitle("/opt/bin/LUMOCAL"), "Lumocal");
    EXPECT_EQ(DefaultProgramTitle("/opt/bin/My Cal Station.tool.bin"), "My cal station");
    EXPECT_EQ(HostnameField("My cal station", "1.0.0.5"), "My_cal_station(1.0.0.5)");
}

TEST(SyslogMessage, TextsOfSeverityAndFacility)
{
    TRFC3164SysLog msg;
    msg.SetFacility(jxflocal7);
    msg.SetSeverity(jxserror);
    EXPECT_EQ(msg.GetPri(), 187);
    EXPECT_EQ(msg.GetsFacility(), "local7");
    EXPECT_EQ(msg.GetsSeverrity(), "error");
    // The texts are the short syslog names, not the enumerator names.
    EXPECT_STREQ(FacilityText(jxfsecurity0), "sec0");
    EXPECT_STREQ(FacilityText(jxflog_audit), "logaudit");
    EXPECT_STREQ(SeverityText(jxsemergency), "emerg");
}

TEST(SyslogMessage, ClearEmptiesTheMessageAndResetsPri)
{
    TRFC3164SysLog msg;
    msg.SetSourceAddr("127.0.0.1");
    msg.SetSeverity(jxsdebug);
    msg.SetTag({"station", 5});
    msg.SetScope({"f", "g", 1, 2});
    msg.SetMsg("text");
    // After Clear, PRI reads -1, the same value that a rejected line leaves.
    msg.Clear();
    EXPECT_EQ(msg.GetPri(), -1);
    EXPECT_TRUE(msg.GetSourceAddr().isEmpty());
    EXPECT_TRUE(msg.GetMsg().isEmpty());
    EXPECT_TRUE(msg.GetTag().sProcess.isEmpty());
    EXPECT_EQ(msg.GetTag().iPID, 0u);
    EXPECT_EQ(msg.GetScope().iThread, 0u);
    EXPECT_TRUE(msg.GetScope().sFunction.isEmpty());
}

TEST(SyslogMessage, ReadsAReceivedLine)
{
    TRFC3164SysLog msg;
    // The second argument becomes the source address. The bracketed hex 0x1A2C is read back as PID
    // 6700, and the message is everything after 'tag: '.
    ASSERT_TRUE(msg.SetLogMsg("<187>Dec  5 03:19:07 station(1.0.0.5) station[0x1A2C]: "
                              "[03:19:07.123][0x00001F40]Port lost",
                              "127.0.0.1"));
    EXPECT_EQ(msg.GetFacility(), jxflocal7);
    EXPECT_EQ(msg.GetSeverity(), jxserror);
    EXPECT_EQ(msg.GetPri(), 187);
    EXPECT_EQ(msg.GetLogTime().date().month(), 12);
    EXPECT_EQ(msg.GetLogTime().date().day(), 5);
    EXPECT_EQ(msg.GetLogTime().time(), QTime(3, 19, 7));
    EXPECT_EQ(msg.GetHostname(), "station(1.0.0.5)");
    EXPECT_EQ(msg.GetTag().sProcess, "station");
    EXPECT_EQ(msg.GetTag().iPID, 6700u);
    EXPECT_EQ(msg.GetMsg(), "[03:19:07.123][0x00001F40]Port lost");
    EXPECT_EQ(msg.GetSourceAddr(), "127.0.0.1");
}

TEST(SyslogMessage, RejectsWhatIsNoSyslogLine)
{
    // 192 exceeds the largest valid PRI, 191. The other lines fail on an unknown month, 30
    // February, hour 25, a missing tag, a missing host or a non-numeric PRI.
    const QByteArray bad[] = {
        "",
        "hello",
        "<192>Dec  5 03:19:07 host tag: m",
        "<18>Foo  5 03:19:07 host tag: m",
        "<18>Feb 30 03:19:07 host tag: m",
        "<18>Dec  5 25:19:07 host tag: m",
        "<18>Dec  5 03:19:07 host-without-tag",
        "<18>Dec  5 03:19:07",
        "<x>Dec  5 03:19:07 h t: m",
    };
    for (const QByteArray& line : bad) {
        TRFC3164SysLog msg;
        EXPECT_FALSE(msg.SetLogMsg(line)) << line.constData();
        // A rejected line leaves PRI at -1, so a failed parse cannot pass for a partly read
        // message.
        EXPECT_EQ(msg.GetPri(), -1) << line.constData();
    }
}

// One logs.xml (or none) and what the selection then sends.
struct TSelectionCase {
    const char* Name;
    const char* Xml; // nullptr: no file
    // The expected thresholds for plain lines (Out) and for lines of a debug source (Deb).
    int Out;
    int Deb;
    std::vector<std::tuple<int, int, bool>> Sources; // source, severity, sent
    std::vector<std::pair<int, bool>> Plain;         // severity, sent
};

class LogSelection : public ::testing::Test {
protected:
    // Removes logs.xml before every read and writes it again only when xml is given, so no case
    // sees the previous case's file.
    TLogConfigRead Read(const char* xml)
    {
        const QString path = FDir.filePath("logs.xml");
        QFile::remove(path);
        if (xml) {
            QFile file(path);
            EXPECT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(xml);
        }
        return ReadLogConfig(path);
    }

    QTemporaryDir FDir;
};

TEST_F(LogSelection, FollowsTheThresholdsAndSources)
{
    // Sources named in deblvl, or with no file every source but DEB_ERR and DEB_OFF, pass up to
    // Deb; the others are refused at the highest severity tested yet pass a lower one. Unknown
    // numbers such as 99 and -1 are never selected. VCP enables DEB_VCOM and USB enables DEB_VSTR,
    // while an unknown name like NOPE is ignored.
    const TSelectionCase cases[] = {
        {"no file",
         nullptr,
         7,
         7,
         {{DEB_DEV0, 7, true},
          {DEB_ERR, 7, false},
          {DEB_ERR, 3, true},
          {DEB_8, 6, true},
          {DEB_OFF, 7, false},
          {DEB_DICOM, 7, true},
          {99, 3, false},
          {-1, 3, false}},
         {{7, true}, {0, true}}},
        {"out 3",
         "<logs><out severity=\"3\"/></logs>",
         3,
         7,
         {{DEB_DEV0, 7, false}, {DEB_DEV0, 2, true}},
         {{3, true}, {4, false}, {7, false}}},
        {"deb 4, only DEV",
         "<logs><deb severity=\"4\" filter=\"true\"/><deblvl><DEV/></deblvl></logs>",
         7,
         4,
         {{DEB_DEV0, 4, true},
          {DEB_DEV0, 7, false},
          {DEB_VCOM, 4, false},
          {DEB_VCOM, 3, true},
          {DEB_VCOM, 7, false},
          {DEB_INIS, 5, false}},
         {{7, true}}},
        {"out of range acts as 7",
         "<logs><out severity=\"9\"/><deb severity=\"-1\"/><deblvl><VCP/></deblvl></logs>",
         7,
         7,
         {{DEB_VCOM, 7, true}, {DEB_DEV0, 7, false}, {DEB_DEV0, 6, true}},
         {{7, true}}},
        {"not a number, or no attribute, acts as 7",
         "<logs><out severity=\"3x\"/><deb/></logs>",
         7,
         7,
         {{DEB_DEV0, 7, false}},
         {{7, true}}},
        {"found anywhere below the root",
         "<logs><a><out severity=\"2\"/></a><b><deblvl><c><DEV/><USB/><NOPE/></c></deblvl></b>"
         "</logs>",
         2,
         7,
         {{DEB_DEV0, 7, true}, {DEB_VSTR, 7, true}, {DEB_VCOM, 7, false}, {DEB_VCOM, 1, true}},
         {{2, true}, {3, false}}},
        {"damaged file acts as missing",
         "<logs><out severity=\"3\"></logs>",
         7,
         7,
         {{DEB_DEV0, 7, true}, {DEB_ERR, 7, false}},
         {{7, true}}},
    };
    for (const TSelectionCase& c : cases) {
        const TLogSelection s = Read(c.Xml).Selection;
        EXPECT_EQ(s.Out, c.Out) << c.Name;
        EXPECT_EQ(s.Deb, c.Deb) << c.Name;
        for (const auto& [source, severity, sent] : c.Sources)
            EXPECT_EQ(s.SelectsSource(source, severity), sent)
                << c.Name << ": source " << source << " severity " << severity;
        for (const auto& [severity, sent] : c.Plain)
            EXPECT_EQ(s.SelectsPlain(severity), sent) << c.Name << ": severity " << severity;
        // Pack followed by Unpack must give back a selection equal to the one read, for every
        // case.
        EXPECT_EQ(TLogSelection::Unpack(s.Pack()), s) << c.Name;
    }
}

TEST_F(LogSelection, FilterIsReadAndChangesNothing)
{
    // Filter is stored, but SelectsSource gives the same answer with and without it at all eight
    // severities.
    const TLogSelection on = Read("<l><deb severity=\"5\" filter=\"true\"/></l>").Selection;
    const TLogSelection off = Read("<l><deb severity=\"5\"/></l>").Selection;
    EXPECT_TRUE(on.Filter);
    EXPECT_FALSE(off.Filter);
    for (int severity = 0; severity < 8; ++severity)
        EXPECT_EQ(on.SelectsSource(DEB_DEV0, severity), off.SelectsSource(DEB_DEV0, severity));
}

TEST_F(LogSelection, OnlyADamagedFileReportsAProblem)
{
    // Neither a missing file nor an empty root is a problem.
    EXPECT_TRUE(Read(nullptr).Problem.isEmpty());
    EXPECT_TRUE(Read("<logs/>").Problem.isEmpty());
    EXPECT_EQ(Read("<logs/>").Selection.Enabled, 0u); // a file without deblvl enables none
    // Even an empty file counts as damaged, unlike a missing one, and any damage falls back to
    // Defaults.
    for (const char* damaged : {"", "<logs>", "<logs><out></logs>", "not xml at all"}) {
        const TLogConfigRead read = Read(damaged);
        EXPECT_FALSE(read.Problem.isEmpty()) << damaged;
        EXPECT_EQ(read.Selection, TLogSelection::Defaults()) << damaged;
    }
}

TEST_F(LogSelection, WhatMustNotBeParsedActsAsMissing)
{
    const QString path = FDir.filePath("logs.xml");
    // nested(n) makes exactly n element levels: logs, n-2 levels of 'a', and out. So 64 must be
    // accepted and 65 refused.
    const auto nested = [](int levels) {
        return "<logs>" + QByteArray("<a>").repeated(levels - 2) + "<out severity=\"3\"/>" +
               QByteArray("</a>").repeated(levels - 2) + "</logs>";
    };
    // Each maker holds path by reference and bytes by value, so it can run later inside the loop.
    const auto file = [&path](const QByteArray& bytes) {
        return std::function<void()>([&path, bytes] {
            QFile out(path);
            ASSERT_TRUE(out.open(QIODevice::WriteOnly));
            out.write(bytes);
        });
    };
    const struct {
        const char* Name;
        std::function<void()> Make;
        const char* Problem; // nullptr: the file is used
    } cases[] = {
        {"a directory", [&path] { QDir().mkdir(path); }, "a directory"},
        {"a FIFO", [&path] { ::mkfifo(QFile::encodeName(path), 0600); }, "not a regular file"},
        {"too large",
         [&path] {
             QFile out(path);
             // One byte over 1 MiB; resize grows the file without the test writing its contents.
             ASSERT_TRUE(out.open(QIODevice::WriteOnly) && out.resize(1024 * 1024 + 1));
         },
         "larger than"},
        {"65 levels", file(nested(65)), "nested deeper than 64"},
        {"100000 levels", file(nested(100000)), "nested deeper than 64"},
        {"64 levels", file(nested(64)), nullptr},
    };
    for (const auto& c : cases) {
        // The previous case may have left a file or a directory at path, so both removals run;
        // each simply fails on the other kind.
        QFile::remove(path);
        QDir().rmdir(path);
        c.Make();
        const TLogConfigRead read = ReadLogConfig(path);
        if (!c.Problem) {
            EXPECT_TRUE(read.Problem.isEmpty()) << c.Name << ": " << read.Problem.toStdString();
            EXPECT_EQ(read.Selection.Out, 3) << c.Name;
            continue;
        }
        // Every problem text must begin with the file's path.
        EXPECT_TRUE(read.Problem.startsWith(path)) << c.Name << ": " << read.Problem.toStdString();
        EXPECT_TRUE(read.Problem.contains(c.Problem)) << c.Name << ": " << read.Problem.toStdString();
        EXPECT_EQ(read.Selection, TLogSelection::Defaults()) << c.Name;
    }
}

TEST(LogConfigLocation, NevaNamesTheFolder)
{
    // NEVA is changed for the whole process, so the earlier value is put back afterwards. A NEVA
    // that was unset stays unset.
    const QByteArray saved = qgetenv("NEVA");
    qputenv("NEVA", "/data/neva/");
    // The trailing slash in NEVA is not doubled in the path.
    EXPECT_EQ(LogConfigPath(), "/data/neva/logs.xml");
    qunsetenv("NEVA");
    const QString fallback = LogConfigPath();
    // Without NEVA the folder depends on the machine, so any of three places is accepted.
    EXPECT_TRUE(fallback == "/logs.xml" || fallback == "/srv/neva10/logs.xml" ||
                fallback == "/etc/neva10/logs.xml")
        << fallback.toStdString();
    if (!saved.isNull())
        qputenv("NEVA", saved);
}

TEST(MsgStyle, LoadsSavesAndStylesAFont)
{
    const TMsgStyle fresh;
    // Colours are 24-bit integers; 16777215 is 0xFFFFFF.
    EXPECT_EQ(fresh.FTextColor, 0u);
    EXPECT_EQ(fresh.FBackgroundColor, 16777215u);
    EXPECT_FALSE(fresh.FbBold || fresh.FbItalic || fresh.FbUnderline);

    pugi::xml_document doc;
    pugi::xml_node node = doc.append_child("style");
    TMsgStyle loaded;
    // Loading an element with no children gives 65280 (0x00FF00) as text colour rather than the
    // constructor's 0, while the background keeps its default.
    loaded.Load(node);
    EXPECT_EQ(loaded.FTextColor, 65280u);
    EXPECT_EQ(loaded.FBackgroundColor, 16777215u);

    TMsgStyle saved;
    saved.FTextColor = 255;
    saved.FBackgroundColor = 0x123456;
    saved.FbBold = true;
    saved.FbUnderline = true;
    saved.Save(node);
    saved.Save(node); // rewriting keeps one element per value
    EXPECT_EQ(std::distance(node.children("bold").begin(), node.children("bold").end()), 1);
    loaded.Load(node);
    EXPECT_EQ(loaded.FTextColor, 255u);
    EXPECT_EQ(loaded.FBackgroundColor, 0x123456u);
    EXPECT_TRUE(loaded.FbBold);
    EXPECT_FALSE(loaded.FbItalic);
    EXPECT_TRUE(loaded.FbUnderline);

    // SetFontStyle applies all three flags from the style, so the italic set here beforehand is
    // turned off.
    QFont font;
    font.setItalic(true);
    loaded.SetFontStyle(font);
    EXPECT_TRUE(font.bold());
    EXPECT_FALSE(font.italic());
    EXPECT_TRUE(font.underline());
}

} // namespace
} // namespace lumocal
