// The Qt application and main queue of the notification tests, and the centre's answers waited
// for while the main thread serves its events.
#pragma once

#include "platform/dispatch/QtMainExecutor.h"
#include "platform/usernotifications/NotificationCenter.h"
#include "support/ProcessEventsUntil.h"
#include "support/QtApplication.h"

#include <QtCore/QCoreApplication>

#include <functional>
#include <future>
#include <optional>

namespace notification_test {

namespace un = platform::usernotifications;

// A bus name of this process's own for the notification server, which the centres are pointed
// at, so that tests running side by side on one bus never meet, nor the desktop's own server.
inline QString serverName()
{
    return QStringLiteral("com.quiven.test.notifications.p%1").arg(QCoreApplication::applicationPid());
}

inline void startQt()
{
    static bool started = [] {
        quiven::test::ensureQtApplication<QCoreApplication>();
        qputenv("QUIVEN_NOTIFICATION_SERVICE", serverName().toUtf8());
        platform::dispatch::installQtMainExecutor();
        return true;
    }();
    (void)started;
}

// Asks with a completion and serves the main thread's events until the answer is there.
template <class T>
std::optional<T> answer(const std::function<void(std::function<void(T)>)>& ask)
{
    auto promise = std::make_shared<std::promise<T>>();
    std::future<T> future = promise->get_future();
    ask([promise](T value) { promise->set_value(std::move(value)); });
    if (!quiven::test::processEventsUntil(
            [&] { return future.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }))
        return std::nullopt;
    return future.get();
}

inline bool grant(un::NotificationCenter& centre,
                  un::AuthorizationOptions options = un::authorizationAlert | un::authorizationSound | un::authorizationBadge)
{
    auto granted = answer<bool>([&](std::function<void(bool)> done) {
        centre.requestAuthorization(options, [done](bool g, std::optional<un::NotificationError>) { done(g); });
    });
    return granted.value_or(false);
}

inline std::optional<un::NotificationError> add(un::NotificationCenter& centre, un::NotificationRequest request)
{
    return answer<std::optional<un::NotificationError>>([&](auto done) { centre.add(std::move(request), done); })
        .value_or(un::NotificationError::invalidTrigger);
}

inline std::vector<un::NotificationRequest> pending(un::NotificationCenter& centre)
{
    return answer<std::vector<un::NotificationRequest>>([&](auto done) { centre.getPendingNotificationRequests(done); })
        .value_or(std::vector<un::NotificationRequest>{});
}

inline std::vector<un::Notification> delivered(un::NotificationCenter& centre)
{
    return answer<std::vector<un::Notification>>([&](auto done) { centre.getDeliveredNotifications(done); })
        .value_or(std::vector<un::Notification>{});
}

// Serves events until the delivered list has that many notifications.
inline bool deliveredCount(un::NotificationCenter& centre, size_t count)
{
    return quiven::test::processEventsUntil([&] { return delivered(centre).size() == count; });
}

inline un::NotificationRequest request(std::string identifier, std::string title,
                                       std::optional<double> interval = std::nullopt)
{
    un::NotificationRequest r;
    r.identifier = std::move(identifier);
    r.content.title = std::move(title);
    r.content.body = "body";
    if (interval)
        r.trigger = un::TimeIntervalNotificationTrigger{*interval};
    return r;
}

}  // namespace notification_test
