/*
 * Delivers a notification through a chain of asynchronous questions to the notification centre.
 * send() first asks for the settings and then, when a badge is wanted, for the pending and the
 * delivered notifications, before add() files the request with its time trigger. Content and
 * identifier are moved from one completion to the next. The sender itself is reached through a
 * weak reference, locked anew in each completion of that chain.
 */
#include "notifications/UserNotificationsSender.h"

#include "foundation/host/AppLog.h"
#include "platform/usernotifications/NotificationCenter.h"

#include <QtCore/QUuid>

#include <set>

namespace quiven {

namespace un = platform::usernotifications;

UserNotificationsSender& UserNotificationsSender::shared()
{
    // The object is allocated once and never deleted, so the reference stays valid even while
    // other static objects are destroyed at exit.
    static UserNotificationsSender* sender = new UserNotificationsSender(un::NotificationCenter::current());
    return *sender;
}

// self_ is the sole lasting owner of the shared pointer to this object. When the sender is
// destroyed the weak copies expire, which is how the completions notice.
UserNotificationsSender::UserNotificationsSender(un::NotificationCenter& center)
    : center_(center), self_(std::make_shared<UserNotificationsSender*>(this))
{
}

void UserNotificationsSender::requestAuthorization(std::function<void(bool granted)> completion)
{
    center_.requestAuthorization(un::authorizationAlert | un::authorizationSound | un::authorizationBadge,
                                 [completion = std::move(completion)](bool granted, std::optional<un::NotificationError> error) {
                                     // An error is logged but does not stop the answer: the
                                     // completion still runs with the granted value. It may be
                                     // empty.
                                     if (error)
                                         appLog().log(std::string("requestAuthorization: ") + un::localizedDescription(*error));
                                     if (completion)
                                         completion(granted);
                                 });
}

void UserNotificationsSender::send(Content content, std::optional<std::string> identifier, bool badge, double delay)
{
    // The identifier is settled before the first question is asked, because the badge count must
    // know which notification is about to be replaced.
    std::string id = identifier ? std::move(*identifier) : QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString();
    std::weak_ptr<UserNotificationsSender*> weak = self_;
    center_.getNotificationSettings([weak, content = std::move(content), id = std::move(id), badge,
                                     delay](un::NotificationSettings settings) mutable {
        auto self = weak.lock();
        if (!self)
            return;
        // Provisional permission counts as permission; with any other status the notification ends
        // here without a log entry.
        if (settings.authorizationStatus != un::AuthorizationStatus::authorized &&
            settings.authorizationStatus != un::AuthorizationStatus::provisional)
            return;
        // Without a badge there is nothing to count, so the two list queries are skipped.
        if (!badge) {
            (*self)->add(std::move(content), std::move(id), delay);
            return;
        }
        (*self)->center_.getPendingNotificationRequests(
            [weak, content = std::move(content), id = std::move(id), delay](std::vector<un::NotificationRequest> pending) mutable {
                auto self = weak.lock();
                if (!self)
                    return;
                // Identifiers go into a set so that one found in both the pending and the
                // delivered list counts once.
                std::set<std::string> counted;
                for (const auto& r : pending)
                    if (r.content.badge)
                        counted.insert(r.identifier);
                (*self)->center_.getDeliveredNotifications([weak, content = std::move(content), id = std::move(id), delay,
                                                            counted = std::move(counted)](
                                                               std::vector<un::Notification> delivered) mutable {
                    auto self = weak.lock();
                    if (!self)
                        return;
                    for (const auto& n : delivered)
                        if (n.request.content.badge)
                            counted.insert(n.request.identifier);
                    // The one being sent replaces its own earlier notification: it is not counted.
                    counted.erase(id);
                    // With a and b pending, b and c delivered, all carrying a badge, and c being
                    // sent, the set is a, b, c; erasing c leaves two, and the badge becomes 3.
                    content.badge = int(counted.size()) + 1;
                    (*self)->add(std::move(content), std::move(id), delay);
                });
            });
    });
}

void UserNotificationsSender::add(Content content, std::string identifier, double delay)
{
    un::NotificationRequest request;
    request.identifier = std::move(identifier);
    request.content = std::move(content);
    // The delay starts when the request is filed, so the time taken by the preceding queries comes
    // on top of it.
    request.trigger = un::TimeIntervalNotificationTrigger{delay};
    // This completion captures nothing of the sender, so it does not depend on the sender still
    // existing.
    center_.add(std::move(request), [](std::optional<un::NotificationError> error) {
        if (error)
            appLog().log("Error sending local notification: " + un::localizedDescription(*error));
    });
}

}  // namespace quiven
