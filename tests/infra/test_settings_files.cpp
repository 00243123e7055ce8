// The settings file against what a workstation's disk can hold: full disks, read-only folders,
// things that are not settings files, deep nesting and characters that XML cannot hold.
#include "XmlSettings.h"

#include "ChildRun.h"
#include "Log.h"
#include "LogCapture.h"
#include "QtPrint.h"
#include "SettingsTestSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <functional>

using namespace lumocal;
using namespace lumocal::test;

namespace {

const auto* const gLog = ::testing::AddGlobalTestEnvironment(new TLogCapture);

// Registered at static initialization, so log capture is in place before any test runs;
// CharactersXmlCannotHoldNeverReachTheFile reads the captured lines through
// TLogCapture::LinesBefore.
constexpr qint64 kReadLimit = 16 * 1024 * 1024;

// A settings document whose deepest element lies levels deep (the root is level 1).
QByteArray NestedFile(int levels)
{
    // The root is level 1, so levels - 1 <a> elements nest inside it: NestedFile(3) gives
    // "<Settings><a><a></a></a></Settings>".
    const int inner = levels - 1;
    return "<Settings>" + QByteArray("<a>").repeated(inner) + QByteArray("</a>").repeated(inner) +
           "</Settings>";
}

// Names, kinds, sizes and link targets of everything below folder.
QStringList Snapshot(const QString& folder)
{
    QStringList entries;
    // Hidden and system entries are included, and the walk recurses, so a FIFO, a device link or
    // any file created, removed or resized anywhere below the folder changes the list.
    QDirIterator it(folder, QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info(it.next());
        // A link's size is taken as 0 and its target is recorded instead, so the entry depends on
        // where the link points and not on what lies behind it.
        entries << QStringLiteral("%1 %2 %3 %4")
                       .arg(info.filePath(), info.isDir() ? "dir" : "file")
                       .arg(info.isSymLink() ? 0 : info.size())
                       .arg(info.symLinkTarget());
    }
    // The walk's order is not fixed, so the list is sorted to let two snapshots be compared with
    // ==.
    entries.sort();
    return entries;
}

// The file is only resized and no content is written. ASSERT_TRUE in this void helper returns from
// the helper, not from the calling test.
void MakeSparseFile(const QString& path, qint64 size)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_TRUE(file.resize(size));
}

using SettingsFiles = TSettingsFileTest;

} // namespace

// ---- saving

TEST_F(SettingsFiles, SaveThatRunsOutOfSpaceKeepsTheOldFileAndSaysSoOnce)
{
    // One value the save can hold in a buffer until the file is closed, and one that forces writes
    // during the save, so the size limit trips at two different points.
    const struct {
        const char* name;
        int valueBytes;
    } cases[] = {
        {"small enough to wait in the write buffer", 8 * 1024},
        {"larger than the write buffer", 256 * 1024},
    };
    for (const auto& c : cases) {
        // Each case starts from a freshly saved file holding only K=old, and that file's bytes are
        // what the failed saves must leave behind.
        store.Create("Settings", "Test");
        store.WriteString("Sec", "K", "old");
        ASSERT_TRUE(store.save());
        const QByteArray before = ReadFile(path);

        const TChildRun run = RunInChild([&] {
            store.WriteString("Sec", "Big", QString(c.valueBytes, QLatin1Char('x')));
            LimitFileSize(4096);
            // The child exits 0 only if both saves fail. `||` skips the second save when the first
            // succeeds, and that case exits 1.
            return store.save() || store.save() ? 1 : 0;
        });

        EXPECT_EQ(run.ExitCode, 0) << c.name;
        EXPECT_EQ(ReadFile(path), before) << c.name;
        // Only s.xml may be left, so any temporary file made by the failed save must be gone.
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"s.xml"}) << c.name;
        // One "cannot save" line for two failed saves: a repeated failure is not reported again.
        EXPECT_EQ(LinesWith(run.Err, "cannot save " + path, "File too large"), 1)
            << c.name << ": " << run.Err;
    }
}

TEST_F(SettingsFiles, SaveRefusesAFileTooLargeToBeReadBack)
{
    store.WriteString("Sec", "K", "old");
    ASSERT_TRUE(store.save());
    const QByteArray before = ReadFile(path);
    // kReadLimit characters of value alone make the document longer than kReadLimit bytes, so it
    // could not be loaded back.
    store.WriteString("Sec", "Big", QString(kReadLimit, QLatin1Char('x')));

    // The save runs in this process, not in a child, so stderr is captured here.
    testing::internal::CaptureStderr();
    EXPECT_FALSE(store.save());
    const std::string err = testing::internal::GetCapturedStderr();

    EXPECT_EQ(ReadFile(path), before);
    // The message must name the limit itself, 16777216.
    EXPECT_EQ(LinesWith(err, "cannot save " + path, QString::number(kReadLimit)), 1) << err;
}

TEST_F(SettingsFiles, ReadOnlyFolderRewritesAWritableFileInPlace)
{
    const QFile::Permissions writable =
        QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther | QFile::WriteOther;
    const struct {
        const char* name;
        QFile::Permissions file;
        // With 0, the child sets no file-size limit.
        long sizeLimit; // 0: none
        bool saved;
    } cases[] = {
        {"writable file", writable, 0, true},
        {"read-only file", QFile::ReadOwner | QFile::ReadOther, 0, false},
        // Rewriting in place empties the file first: what would not fit is not begun.
        {"writable file, new text too large", writable, 4096, false},
    };
    const QFile::Permissions openFolder = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
    for (const auto& c : cases) {
        store.Create("Settings", "Test");
        ASSERT_TRUE(store.save());
        const QByteArray before = ReadFile(path);
        ASSERT_TRUE(QFile::setPermissions(path, c.file));
        // The folder loses its write bit, so no new file can be made beside the old one. Only the
        // file's own permissions decide whether a save can rewrite it.
        ASSERT_TRUE(QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::ExeOwner |
                                                          QFile::ReadOther | QFile::ExeOther));

        const TChildRun run = RunInChild([&] {
            // Root would pass the permission bits, so a child that cannot drop root exits 99,
            // which matches no expected code.
            if (!WithoutRoot())
                return 99;
            if (c.sizeLimit > 0)
                LimitFileSize(c.sizeLimit);
            store.WriteString("Sec", "K", QString(8 * 1024, QLatin1Char('n')));
            const bool first = store.save();
            const bool second = store.save();
            // 3 means both saves succeeded, 0 means both failed, and 1 or 2 means they differed.
            return (first ? 1 : 0) + (second ? 2 : 0);
        });
        // Permissions are restored before any check, so the next case and the temporary folder's
        // removal can write there again.
        QFile::setPermissions(dir.path(), openFolder);
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);

        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"s.xml"}) << c.name;
        if (c.saved) {
            EXPECT_EQ(run.ExitCode, 3) << c.name << ": " << run.Err;
            EXPECT_TRUE(ReadFile(path).contains("<K>nnnn")) << c.name;
            // The in-place rewrite is reported once across the two saves.
            EXPECT_EQ(LinesWith(run.Err, path, "in place"), 1) << c.name << ": " << run.Err;
        } else {
            EXPECT_EQ(run.ExitCode, 0) << c.name << ": " << run.Err;
            EXPECT_EQ(ReadFile(path), before) << c.name;
            EXPECT_EQ(LinesWith(run.Err, "cannot save " + path), 1) << c.name << ": " << run.Err;
        }
    }
}

// ---- loading

TEST_F(SettingsFiles, LoadTellsMissingUnusableAndDamagedApart)
{
    using Make = std::function<void(const QString&)>;
    // The bytes are captured by value, so each case keeps its own content after this helper
    // returns.
    const auto file = [](QByteArray bytes) {
        return Make([bytes](const QString& p) { WriteFile(p, bytes); });
    };
    // "the largest readable" is 10 + (kReadLimit − 21) + 11 bytes, exactly kReadLimit, while "too
    // large" is one byte past it. 64 levels load and 65 do not.
    const struct {
        const char* name;
        Make make;
        TFileState state;
    } cases[] = {
        {"missing", [](const QString&) {}, TFileState::Missing},
        {"a directory", [](const QString& p) { QDir().mkdir(p); }, TFileState::Unusable},
        {"a FIFO", [](const QString& p) { ::mkfifo(QFile::encodeName(p), 0600); },
         TFileState::Unusable},
        {"a device", [](const QString& p) { QFile::link("/dev/null", p); }, TFileState::Unusable},
        {"too large", [](const QString& p) { MakeSparseFile(p, kReadLimit + 1); },
         TFileState::Unusable},
        {"the largest readable",
         file("<Settings>" + QByteArray(kReadLimit - 21, ' ') + "</Settings>"),
         TFileState::Loaded},
        {"empty", file(""), TFileState::Damaged},
        {"cut short", file("<Settings><Sec>"), TFileState::Damaged},
        {"another root", file("<Other><Sec><K>1</K></Sec></Other>"), TFileState::Damaged},
        {"64 levels", file(NestedFile(64)), TFileState::Loaded},
        {"65 levels", file(NestedFile(65)), TFileState::Damaged},
        {"200000 levels", file(NestedFile(200000)), TFileState::Damaged},
    };
    for (const auto& c : cases) {
        // Each case gets its own path named after it, so makers from earlier cases do not collide.
        const QString target = dir.filePath(QString::fromLatin1(c.name));
        c.make(target);
        store.Create("Settings", "Test");
        // K=7 is set before loading, so a load that does not succeed can be seen to leave the
        // store as it was.
        store.WriteInteger("Sec", "K", 7);
        const TFileOutcome outcome = store.LoadFromFile(target);
        EXPECT_EQ(outcome.State, c.state) << c.name;
        // Only Unusable and Damaged carry a Problem text. Missing and Loaded carry none.
        const bool explained = c.state == TFileState::Unusable || c.state == TFileState::Damaged;
        EXPECT_EQ(outcome.Problem.isEmpty(), !explained) << c.name;
        if (c.state != TFileState::Loaded) {
            EXPECT_EQ(store.ReadInteger("Sec", "K", 0), 7) << c.name;
        }
    }
}

// ---- start-up

TEST(GlobalSettingsFiles, WhatCannotBeReadIsLeftAloneAndTheStoreRunsInMemory)
{
    using Make = std::function<void(const QString&)>;
    const struct {
        const char* name;
        Make make;
    } cases[] = {
        {"a directory",
         [](const QString& p) {
             QDir().mkdir(p);
             WriteFile(p + "/inside.txt", "kept");
         }},
        {"a file without read permission",
         [](const QString& p) {
             WriteFile(p, "<Settings><Sec><K>5</K></Sec></Settings>");
             QFile::setPermissions(p, {});
         }},
        {"a device", [](const QString& p) { QFile::link("/dev/null", p); }},
        {"a FIFO", [](const QString& p) { ::mkfifo(QFile::encodeName(p), 0600); }},
        {"a file too large to read", [](const QString& p) { MakeSparseFile(p, kReadLimit + 1); }},
    };
    // Each case gets its own temporary folder, removed when the iteration ends.
    for (const auto& c : cases) {
        QTemporaryDir dir;
        // Writable for all, so that only the file itself keeps the unprivileged child out.
        ASSERT_TRUE(QFile::setPermissions(dir.path(), QFileDevice::Permissions(0x7777)));
        const QString path = dir.filePath("lumocalSettings.xml");
        c.make(path);
        // Taken before the child runs. The child must not create, remove, move or change anything
        // under the folder.
        const QStringList before = Snapshot(dir.path());

        const TChildRun run = RunInChild([&] {
            if (!WithoutRoot())
                return 99;
            // The store must still accept K=1, survive a save and read the value back, although
            // its file cannot be used.
            InitGlobalSettings(path);
            GlobalSettings().WriteInteger("Sec", "K", 1);
            SaveGlobalSettings();
            return GlobalSettings().ReadInteger("Sec", "K", 0) == 1 ? 0 : 1;
        });

        EXPECT_EQ(run.ExitCode, 0) << c.name << ": " << run.Err;
        // Exactly one line names the path, followed by a space, and mentions memory.
        EXPECT_EQ(LinesWith(run.Err, path + " ", "memory"), 1) << c.name << ": " << run.Err;
        EXPECT_EQ(Snapshot(dir.path()), before) << c.name;
    }
}

TEST(GlobalSettingsFiles, DamagedFileOnAFullDiskIsKeptAndNothingEmptyTakesItsPlace)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("lumocalSettings.xml");
    const QByteArray damaged = "<Settings><Sec>";
    WriteFile(path, damaged);

    const TChildRun run = RunInChild([&] {
        // The child can write at most 64 bytes to a file, and the test expects that to be too
        // little for a settings file to be written.
        LimitFileSize(64);
        InitGlobalSettings(path);
        SaveGlobalSettings();
        return 0;
    });

    EXPECT_EQ(run.ExitCode, 0) << run.Err;
    // The damaged file is moved aside, and no new file takes its place at the path.
    EXPECT_FALSE(QFileInfo::exists(path));
    const QStringList aside = QDir(dir.path()).entryList({"lumocalSettings.xml.damaged-*"});
    ASSERT_EQ(aside.size(), 1) << run.Err;
    // The aside copy holds the damaged bytes unchanged.
    EXPECT_EQ(ReadFile(dir.filePath(aside[0])), damaged);
    EXPECT_EQ(LinesWith(run.Err, path + " ", "cannot be written"), 1) << run.Err;
}

TEST(GlobalSettingsFiles, DeeplyNestedFileIsKeptAsideAndNotSavedAgain)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("lumocalSettings.xml");
    // 200000 levels, far past the 64 that load.
    const QByteArray deep = NestedFile(200000);
    WriteFile(path, deep);

    const TChildRun run = RunInChild([&] {
        InitGlobalSettings(path);
        SaveGlobalSettings();
        return 0;
    });

    EXPECT_EQ(run.ExitCode, 0) << run.Err;
    const QStringList aside = QDir(dir.path()).entryList({"lumocalSettings.xml.damaged-*"});
    ASSERT_EQ(aside.size(), 1) << run.Err;
    EXPECT_EQ(ReadFile(dir.filePath(aside[0])), deep);
    // A small file stands at the path afterwards, so the deep document was not written back.
    EXPECT_LT(QFileInfo(path).size(), 1024);
    EXPECT_EQ(LinesWith(run.Err, path + " ", "nested deeper than 64"), 1) << run.Err;
}

// ---- characters

TEST(SettingsValueText, DropsWhatXmlCannotHold)
{
    // Tab, LF, CR and characters from U+0020 up are kept, DEL, C1 controls and U+FFFD included.
    // Other controls, unpaired surrogates of either kind, U+FFFE and U+FFFF are dropped and
    // counted one each. A proper surrogate pair stays.
    const struct {
        const char16_t* text;
        const char16_t* kept;
        qsizetype dropped;
    } cases[] = {
        {u"K720 V1.2 Grüße", u"K720 V1.2 Grüße", 0},
        {u"tab\tLF\nCR\r", u"tab\tLF\nCR\r", 0},
        {u"V\x1e" u"1.2\x03", u"V1.2", 2},
        {u"\x01\x08\x0b\x0c\x1f", u"", 5},
        {u"DEL\x7f C1\x85", u"DEL\x7f C1\x85", 0},
        {u"a\xd800" u"b", u"ab", 1},
        {u"a\xdc00", u"a", 1},
        {u"end\xd800", u"end", 1},
        {u"\xdc00\xd800", u"", 2},
        {u"pair \xd83d\xde00", u"pair \xd83d\xde00", 0},
        {u"\xfffe\xffff\xfffd", u"\xfffd", 2},
    };
    for (const auto& c : cases) {
        // -1 must be overwritten, since every case expects 0 or more.
        qsizetype dropped = -1;
        // Not fromUtf16: it takes a leading U+FFFE for a byte-order mark.
        const QString text = QStringView(c.text).toString();
        EXPECT_EQ(WithoutNonXmlChars(text, dropped), QStringView(c.kept)) << text.toStdString();
        EXPECT_EQ(dropped, c.dropped) << text.toStdString();
    }
    qsizetype dropped = -1;
    // NUL is tested apart because a char16_t literal would end at it.
    EXPECT_EQ(WithoutNonXmlChars(QStringLiteral("a") + QChar(0) + "b", dropped), "ab");
    EXPECT_EQ(dropped, 1);
}

TEST_F(SettingsFiles, CharactersXmlCannotHoldNeverReachTheFile)
{
    // The value carries U+001E and U+0003, and the name below carries U+0001.
    store.WriteString("K720", "Ver", QStringView(u"V\x1e" u"1.2\x03").toString());
    const QString name = QStringView(u"\x01Lumo").toString();
    // RWString must return the text as passed, control character included. The reread below shows
    // the file holds it without that character.
    EXPECT_EQ(store.RWString("K720", "Name", name), name);
    store.WriteString("K720", "Clean", "ok");
    // The marker bounds the log lines counted below to the writes above.
    LogNotice("characters written");
    ASSERT_TRUE(store.save());

    const QByteArray saved = ReadFile(path);
    // Dropped characters must not reappear as numeric character references.
    EXPECT_FALSE(saved.contains("&#")) << saved.constData();
    for (const char byte : saved)
        EXPECT_TRUE(byte == '\t' || byte == '\n' || static_cast<unsigned char>(byte) >= 0x20)
            << int(byte);
    TJXxSettings reread;
    ASSERT_TRUE(reread.LoadFromFile(path));
    EXPECT_EQ(reread.ReadString("K720", "Ver", ""), "V1.2");
    EXPECT_EQ(reread.ReadString("K720", "Name", ""), "Lumo");

    // The "Ver" and "Name" writes dropped characters and the "Clean" write did not.
    int reports = 0;
    for (const QByteArray& line : TLogCapture::LinesBefore("characters written"))
        reports += line.contains("Settings: ") && line.contains("cannot hold") ? 1 : 0;
    EXPECT_EQ(reports, 2); // one per write that dropped characters
}
