// The process-wide settings store and its start-up: load, or create with defaults.
#include "XmlSettings.h"

#include "ProblemReport.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include <atomic>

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
        ReportProblem(QStringLiteral("Settings file %1 cannot be written; "
                                     "continuing with settings in memory")
                          .arg(settings.xmlFile));
}

// Whatever is at the path stays as it is: the store is never saved.
void KeepInMemory(TJXxSettings& settings, const QString& why)
{
    ReportProblem(QStringLiteral("Settings file %1 %2; continuing with default settings in "
                                 "memory, not saved")
                      .arg(settings.xmlFile, why));
    settings.xmlFile.clear();
}

void ReplaceDamaged(TJXxSettings& settings, const TFileOutcome& damaged)
{
    const QString path = settings.xmlFile;
    const QString aside = MoveAside(path);
    // Saving without the rename would overwrite the only copy of the damaged file.
    if (aside.isEmpty())
        return KeepInMemory(settings, damaged.Clause() + QStringLiteral(" and cannot be renamed"));
    ReportProblem(QStringLiteral("Settings file %1 %2; kept as %3, starting with default settings")
                      .arg(path, damaged.Clause(), aside));
    SaveFirstVersion(settings);
}

// Only a regular file that was read and did not parse counts as damaged; anything else that
// cannot be read (a directory, a device, no permission) is left alone.
void LoadOrCreate(TJXxSettings& settings)
{
    const TFileOutcome loaded = settings.LoadFromFile(settings.xmlFile);
    switch (loaded.State) {
    case TFileState::Loaded:
        return;
    case TFileState::Missing:
        return SaveFirstVersion(settings);
    case TFileState::Unusable:
        return KeepInMemory(settings, loaded.Clause());
    case TFileState::Damaged:
        return ReplaceDamaged(settings, loaded);
    }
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
