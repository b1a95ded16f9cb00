// Collects the parts of one local notification step by step and makes the platform's
// notification content from them. Identifiers, triggers and delivery stay with the caller. One
// thread at a time.
#pragma once

#include "platform/usernotifications/NotificationContent.h"

#include <optional>
#include <string>
#include <vector>

namespace quiven {

class NotificationContentBuilder {
public:
    using Content = platform::usernotifications::MutableNotificationContent;
    using Sound = platform::usernotifications::NotificationSound;
    using Attachment = platform::usernotifications::NotificationAttachment;

    NotificationContentBuilder(std::string title, std::string body);

    std::string title;
    std::optional<std::string> subtitle;
    std::string body;
    std::optional<QVariantMap> userInfo;
    std::optional<Sound> sound;
    std::optional<int> badge;
    std::optional<std::vector<Attachment>> attachments;
    std::optional<std::string> categoryIdentifier;

    // Each step replaces its field and returns this builder.
    NotificationContentBuilder& withSubtitle(std::string value);
    NotificationContentBuilder& withUserInfo(QVariantMap value);
    NotificationContentBuilder& withSound(Sound value);
    NotificationContentBuilder& withBadge(int value);
    NotificationContentBuilder& withAttachments(std::vector<Attachment> value);
    NotificationContentBuilder& withCategoryIdentifier(std::string value);

    // New content from the fields as they are now: an absent user info becomes an empty one, an
    // absent sound plays none, an absent badge leaves the badge as it is; an absent subtitle,
    // attachment list or category leaves the content's own empty value.
    Content build() const;
};

}  // namespace quiven
