/*
 * Hands blocks of the main dispatch queue to Qt's event loop; once the application object is gone,
 * they are dropped.
 */
#include "QtMainQueue.h"

#include "Dispatch.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>

namespace zs {

void installQtMainQueue() {
    QPointer<QCoreApplication> app = QCoreApplication::instance();
    DispatchQueue::setMainExecutor([app](std::function<void()> fn) {
        if (app)
            QMetaObject::invokeMethod(app.data(), std::move(fn), Qt::QueuedConnection);
    });
}

} // namespace zs
