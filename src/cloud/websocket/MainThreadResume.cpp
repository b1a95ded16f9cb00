/*
 * Posts coroutine resumptions to the application's event loop.
 */
#include "cloud/websocket/MainThreadResume.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <utility>

namespace quiven {

void resumeOnMainThread(std::coroutine_handle<> handle)
{
    QMetaObject::invokeMethod(QCoreApplication::instance(), [handle] { handle.resume(); }, Qt::QueuedConnection);
}

void MainThreadWaiters::wakeAll()
{
    // The list is emptied first, so each handle is resumed once and a waiter that suspends again
    // joins the next round.
    for (auto handle : std::exchange(handles_, {}))
        resumeOnMainThread(handle);
}

}  // namespace quiven
