// The records of local notifications: content, sound, attachments, the time-interval trigger,
// requests by identifier and delivered notifications.
#pragma once

#include <QtCore/QVariantMap>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace platform::usernotifications {

// A sound played with a notification; the default one is the system's notification sound.
class NotificationSound {
public:
    static NotificationSound defaultSound() { return NotificationSound("default"); }
    const std::string& name() const { return name_; }
    bool operator==(const NotificationSound&) const = default;

private:
    explicit NotificationSound(std::string name) : name_(std::move(name)) {}
    std::string name_;
};

// A file shown with a notification, under an identifier of its own.
struct NotificationAttachment {
    std::string identifier;
    std::string path;
    bool operator==(const NotificationAttachment&) const = default;
};

// What a notification shows. An absent sound plays none; an absent badge leaves the
// application's badge as it is.
struct MutableNotificationContent {
    std::string title;
    std::string subtitle;
    std::string body;
    QVariantMap userInfo;
    std::optional<NotificationSound> sound;
    std::optional<int> badge;
    std::vector<NotificationAttachment> attachments;
    std::string categoryIdentifier;
    bool operator==(const MutableNotificationContent&) const = default;
};

// Delivers the notification once, the given number of seconds after it was added; the interval
// must be positive and finite (adding a request with another one fails).
struct TimeIntervalNotificationTrigger {
    double timeInterval = 0;
    bool operator==(const TimeIntervalNotificationTrigger&) const = default;
};

// A request: a later one with the same identifier replaces it, pending or delivered. Without a
// trigger it is delivered at once.
struct NotificationRequest {
    std::string identifier;
    MutableNotificationContent content;
    std::optional<TimeIntervalNotificationTrigger> trigger;
    bool operator==(const NotificationRequest&) const = default;
};

struct Notification {
    NotificationRequest request;
    std::chrono::steady_clock::time_point date;  // when it was delivered, on the centre's clock
};

}  // namespace platform::usernotifications
