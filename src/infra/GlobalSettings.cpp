// The process-wide settings store and its start-up: load, or create with defaults.
#include "XmlSettings.h"

#include "Log.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include <atomic>
#include <cstdio>

namespace lumocal {

namespace {

struct TGlobalStore {
    std::recursive_mutex mutex; // start-up sequence and path; GlobalSettings may run the start-up
    QString path;
    std::atomic<bool> initialised{false};
    TJXxSettings settings;
};

TGlobalStore& Global()
{
    static TGlobalStore store;
    return store;
}

QString ExecutablePath()
{
    if (QCoreApplication::instance())
        return QCoreApplication::applicationFilePath();
    return QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
}

// Start-up problems go to the log and to the console: the log may not be configured yet.
void ReportStartupError(const QString& text)
{
    LogError(text);
    std::fprintf(stderr, "%s\n", qPrintable(text));
    std::fflush(stderr);
}

// The damaged file is kept for inspection; gives the new name, or nothing if it cannot move.
QString MoveAside(const QString& path)
{
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    const QString base = path + QStringLiteral(".damaged-") + stamp;
    QString target = base;
    for (int n = 2; QFileInfo::exists(target) && n < 100; ++n)
        target = base + QLatin1Char('-') + QString::number(n);
    return QFile::rename(path, target) ? target : QString();
}

void SaveFirstVersion(TJXxSettings& settings)
{
    if (!settings.save())
        ReportStartupError(QStringLiteral("Settings file %1 cannot be written; "
                                          "continuing with settings in memory")
                               .arg(settings.xmlFile));
}

void LoadOrCreate(TJXxSettings& settings)
{
    const QString path = settings.xmlFile;
    if (!QFileInfo::exists(path))
        return SaveFirstVersion(settings);
    if (settings.LoadFromFile(path))
        return;
    const QString aside = MoveAside(path);
    if (aside.isEmpty()) {
        // Saving now would overwrite the only copy of the damaged file.
        ReportStartupError(QStringLiteral("Settings file %1 is damaged and cannot be renamed; "
                                          "continuing with default settings in memory, not saved")
                               .arg(path));
        settings.xmlFile.clear();
        return;
    }
    ReportStartupError(
        QStringLiteral("Settings file %1 is damaged; kept as %2, starting with default settings")
            .arg(path, aside));
    SaveFirstVersion(settings);
}

} // namespace

TJXxSettings& GlobalSettings()
{
    TGlobalStore& global = Global();
    if (!global.initialised.load(std::memory_order_acquire)) {
        std::lock_guard guard(global.mutex);
        if (!global.initialised.load(std::memory_order_relaxed))
            InitGlobalSettings(global.path);
    }
    return global.settings;
}

void InitGlobalSettings(const QString& path)
{
    TGlobalStore& global = Global();
    std::lock_guard guard(global.mutex);
    global.path = path.isEmpty() ? DefaultSettingsPath(ExecutablePath()) : path;
    TJXxSettings& settings = global.settings;
    auto lock = settings.Lock();
    settings.Create(QStringLiteral("Settings"), QStringLiteral("JX Program Settings file"));
    settings.xmlFile = global.path;
    settings.AutoSave = false;
    LoadOrCreate(settings);
    settings.AutoSave = settings.RWBool(QStringLiteral("ProgramSettings"),
                                        QStringLiteral("AutoSaveSettingsFile"), false);
    global.initialised.store(true, std::memory_order_release);
}

void SaveGlobalSettings()
{
    TGlobalStore& global = Global();
    std::lock_guard guard(global.mutex);
    if (global.initialised.load(std::memory_order_relaxed))
        global.settings.save();
}

} // namespace lumocal
