/*
 * Asks the notification centre for permission to show alerts, play sounds and set badges, and
 * passes the answer on through one shared sender.
 */
#include "update/notifications/UserNotificationsSender.h"

#include "foundation/host/AppLog.h"
#include "platform/usernotifications/NotificationCenter.h"

namespace quiven {

namespace un = platform::usernotifications;

UserNotificationsSender& UserNotificationsSender::shared()
{
    // Created on the first call; C++ makes this initialisation thread-safe.
    static UserNotificationsSender sender(un::NotificationCenter::current());
    return sender;
}

UserNotificationsSender::UserNotificationsSender(un::NotificationCenter& center) : center_(center) {}

// The completion may be empty. An error is only logged, and the caller still receives the granted
// value that came with it.
void UserNotificationsSender::requestAuthorization(std::function<void(bool granted)> completion)
{
    center_.requestAuthorization(un::authorizationAlert | un::authorizationSound | un::authorizationBadge,
                                 [completion = std::move(completion)](bool granted, std::optional<un::NotificationError> error) {
                                     if (error)
                                         appLog().log(std::string("requestAuthorization: ") + un::localizedDescription(*error));
                                     if (completion)
                                         completion(granted);
                                 });
}

}  // namespace quiven
