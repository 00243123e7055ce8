/*
 * Registers the one engine that is stopped when the application ends. Stopping is reached through
 * Qt's aboutToQuit signal and through a post routine run when the application object is destroyed.
 */
#include "ProgramEngine.h"

#include <atomic>

#include <QCoreApplication>

#include "Log.h"

namespace lumocal {

namespace {

// Null until the first engine registers; later registrations leave it unchanged.
std::atomic<TK720Thread*> gProgramEngine{nullptr};

void StopProgramEngine()
{
    if (TK720Thread* engine = gProgramEngine.load())
        engine->Stop();
}

} // namespace

void detail::StopAtProgramEnd(TK720Thread* engine)
{
    TK720Thread* none = nullptr;
    // The exchange succeeds only while no engine is set, so a second engine is logged and left
    // unregistered.
    if (!gProgramEngine.compare_exchange_strong(none, engine)) {
        LogError(QStringLiteral("A second program engine was made; only the first is stopped at program end"));
        return;
    }
    if (auto* app = QCoreApplication::instance())
        QObject::connect(app, &QCoreApplication::aboutToQuit, app, &StopProgramEngine);
    // Both this routine and the aboutToQuit connection call StopProgramEngine, so Stop may be
    // called on both paths.
    qAddPostRoutine(&StopProgramEngine);
}

} // namespace lumocal
