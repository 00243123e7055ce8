#include "UiThread.h"

#include <QCoreApplication>

#include "Delay.h"
#include "ThreadDispatcher.h"

namespace lumocal {

void Synchronize(const std::function<void()>& fn)
{
    auto* app = QCoreApplication::instance();
    if (app == nullptr || IsUiThread()) {
        fn();
        return;
    }
    // Created on first use, then moved to the UI thread, so its calls run there.
    static auto* dispatcher = [app] {
        auto* d = new TThreadDispatcher;
        d->moveToThread(app->thread());
        return d;
    }();
    dispatcher->Run(fn);
}

} // namespace lumocal
