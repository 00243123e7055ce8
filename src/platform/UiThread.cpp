#include "UiThread.h"

#include <QCoreApplication>
#include <QMetaObject>

#include "Delay.h"

namespace lumocal {

void Synchronize(const std::function<void()>& fn)
{
    auto* app = QCoreApplication::instance();
    if (app == nullptr || IsUiThread()) {
        fn();
        return;
    }
    QMetaObject::invokeMethod(app, fn, Qt::BlockingQueuedConnection);
}

} // namespace lumocal
