// Shows delivered notifications through the desktop's notification server
// (org.freedesktop.Notifications on the session bus, or the bus name in
// $QUIVEN_NOTIFICATION_SERVICE) when one is there: one server notification
// per identifier, replaced in place by a later one of the same identifier and closed when the
// notification is removed. Without a session bus or server nothing is shown and nothing fails.
// Used on the notification centre's queue only.
#pragma once

#include "platform/usernotifications/NotificationContent.h"

#include <cstdint>
#include <map>
#include <string>

namespace platform::usernotifications {

class DesktopNotifications {
public:
    // Shows (or replaces) the notification of the identifier; whether the server took it.
    bool show(const std::string& identifier, const MutableNotificationContent& content, bool withSound);
    // Closes the server's notification of the identifier, if it showed one.
    void close(const std::string& identifier);

private:
    std::map<std::string, uint32_t> serverIds_;
};

}  // namespace platform::usernotifications
