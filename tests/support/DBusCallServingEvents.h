// The reply to a D-Bus call made while this thread serves its Qt events: the objects called, or
// a fake they call back meanwhile (a tray watcher), answer on this thread. An error reply when
// no answer came within the limit.
#pragma once

#include "support/ProcessEventsUntil.h"

#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusPendingCall>

#include <chrono>

namespace quiven::test {

inline QDBusMessage callServingEvents(const QDBusConnection& connection, const QDBusMessage& message,
                                      std::chrono::milliseconds limit = std::chrono::seconds(90))
{
    QDBusPendingCall pending = connection.asyncCall(message, static_cast<int>(limit.count()));
    processEventsUntil([&] { return pending.isFinished(); }, limit + std::chrono::seconds(30));
    return pending.reply();
}

}  // namespace quiven::test
