/*
 * Hands main-queue blocks to the application's event loop as queued calls, once it has checked
 * that the caller is on that object's thread.
 */
#include "platform/dispatch/QtMainExecutor.h"

#include "platform/dispatch/Dispatch.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThread>

#include <cstdio>
#include <cstdlib>

namespace platform::dispatch {

void installQtMainExecutor()
{
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr || QThread::currentThread() != app->thread()) {
        std::fprintf(stderr, "installQtMainExecutor: call it on the thread of the application object\n");
        std::abort();
    }
    installMainExecutor([app = QPointer<QCoreApplication>(app)](Block block) {
        // Queued even from the main thread, so the block waits for the event loop.
        if (app)
            QMetaObject::invokeMethod(app.data(), std::move(block), Qt::QueuedConnection);
    });
}

}  // namespace platform::dispatch
