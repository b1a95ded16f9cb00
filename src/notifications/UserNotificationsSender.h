// The process-wide sender of local notifications, over the platform's notification centre: the
// permission request, and sending one notification, optionally with a badge that counts the
// notifications waiting for the user.
#pragma once

#include "platform/usernotifications/NotificationContent.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace platform::usernotifications {
class NotificationCenter;
}

namespace quiven {

class UserNotificationsSender {
public:
    using Content = platform::usernotifications::MutableNotificationContent;

    // Made on first use, over the process's centre.
    static UserNotificationsSender& shared();

    explicit UserNotificationsSender(platform::usernotifications::NotificationCenter& center);

    // Asks the centre for permission to show alerts, play sounds and set badges; the completion
    // gets the answer (true when granted) on the centre's queue.
    void requestAuthorization(std::function<void(bool granted)> completion);

    // Sends the content under the identifier (a new UUID without one), shown after the delay in
    // seconds. Without permission it is dropped silently. With the badge its badge is the number
    // of other waiting notifications that carry one, plus one. Returns at once; a failure to add
    // is only logged.
    void send(Content content, std::optional<std::string> identifier = std::nullopt, bool badge = false,
              double delay = 2.0);

private:
    void add(Content content, std::string identifier, double delay);

    platform::usernotifications::NotificationCenter& center_;
    // The centre's completions hold this weakly: a sender that is gone drops its notification.
    std::shared_ptr<UserNotificationsSender*> self_;
};

}  // namespace quiven
