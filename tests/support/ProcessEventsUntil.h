// Serves the main thread's Qt events until a condition holds: the wait of tests for what the
// main queue brings, never a fixed sleep.
#pragma once

#include <QtCore/QCoreApplication>
#include <QtCore/QDeadlineTimer>

#include <chrono>
#include <functional>

namespace quiven::test {

// False when the condition still does not hold once the limit has passed.
inline bool processEventsUntil(const std::function<bool()>& condition,
                               std::chrono::milliseconds limit = std::chrono::seconds(10))
{
    QDeadlineTimer deadline(limit);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

}  // namespace quiven::test
