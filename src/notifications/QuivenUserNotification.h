// The application's local notifications: an available application or firmware update, and a
// shared container that another host took over. Each fixes its identifier, texts, sound and
// badge; the identifiers make a repeated notification replace the earlier one.
#pragma once

#include "notifications/UserNotificationsSender.h"

#include <optional>
#include <string>

namespace quiven {

struct QuivenUserNotification {
    // One notification as it is handed to the sender.
    struct Prepared {
        UserNotificationsSender::Content content;
        std::optional<std::string> identifier;  // none: a new UUID
        bool badge = false;
    };

    static Prepared takenContainerNotification(const std::string& containerName, const std::string& hostName);
    static Prepared appUpdateAvailableNotification(const std::string& version);
    static Prepared appUpdatesAvailableNotification();
    static Prepared firmwareUpdateAvailableNotification(const std::string& deviceName, const std::string& version,
                                                        const std::string& fguid);
    static Prepared firmwareUpdatesAvailableNotification(const std::string& deviceName, const std::string& fguid);

    // Each sends its notification through UserNotificationsSender::shared(), shown 2 s later.
    static void takenContainer(const std::string& containerName, const std::string& hostName);
    static void appUpdateAvailable(const std::string& version);
    static void appUpdatesAvailable();
    static void firmwareUpdateAvailable(const std::string& deviceName, const std::string& version, const std::string& fguid);
    static void firmwareUpdatesAvailable(const std::string& deviceName, const std::string& fguid);

    // Sends a prepared notification through the sender.
    static void post(UserNotificationsSender& sender, Prepared prepared);
};

}  // namespace quiven
