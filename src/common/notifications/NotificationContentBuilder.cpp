/*
 * Gathers a notification's parts in public fields through chained setters, then copies them into
 * new content. Building is const and leaves the fields in place, so the same builder can be
 * altered and built again.
 */
#include "common/notifications/NotificationContentBuilder.h"

namespace quiven {

NotificationContentBuilder::NotificationContentBuilder(std::string title, std::string body)
    : title(std::move(title)), body(std::move(body))
{
}

NotificationContentBuilder& NotificationContentBuilder::withSubtitle(std::string value)
{
    subtitle = std::move(value);
    // The reference allows chaining; on a temporary builder it is valid only until the full
    // expression ends, so build() belongs in the same chain.
    return *this;
}

NotificationContentBuilder& NotificationContentBuilder::withUserInfo(QVariantMap value)
{
    userInfo = std::move(value);
    return *this;
}

NotificationContentBuilder& NotificationContentBuilder::withSound(Sound value)
{
    sound = std::move(value);
    return *this;
}

NotificationContentBuilder& NotificationContentBuilder::withBadge(int value)
{
    badge = value;
    return *this;
}

NotificationContentBuilder& NotificationContentBuilder::withAttachments(std::vector<Attachment> value)
{
    attachments = std::move(value);
    return *this;
}

NotificationContentBuilder& NotificationContentBuilder::withCategoryIdentifier(std::string value)
{
    categoryIdentifier = std::move(value);
    return *this;
}

NotificationContentBuilder::Content NotificationContentBuilder::build() const
{
    Content content;
    content.title = title;
    // An empty string passed to withSubtitle() still counts as set and is assigned.
    if (subtitle)
        content.subtitle = *subtitle;
    content.body = body;
    content.userInfo = userInfo.value_or(QVariantMap());
    content.sound = sound;
    // The optional is handed on whole, so a badge of 0 stays distinct from no badge.
    content.badge = badge;
    if (attachments)
        content.attachments = *attachments;
    if (categoryIdentifier)
        content.categoryIdentifier = *categoryIdentifier;
    return content;
}

}  // namespace quiven
