/*
 * Turns an event into a localized notification and queues it with the sender. The work has two
 * layers: a builder such as appUpdateAvailableNotification() assembles a Prepared value without
 * sending it, and the function with the matching shorter name passes that value to post() with the
 * shared sender. The builders all go through prepared(), which ties sound and badge to one flag.
 * No state is kept here between calls.
 */
#include "notifications/QuivenUserNotification.h"

#include "common/notifications/NotificationContentBuilder.h"
#include "foundation/L10n.h"

namespace quiven {

namespace {

using Sound = NotificationContentBuilder::Sound;

// post() passes this delay explicitly, so the default in the sender's declaration has no effect on
// these notifications.
constexpr double kDelaySeconds = 2.0;

// One flag decides both sound and badge, so a notification built here has both or neither. The
// badge is just a request at this point: its number depends on what else is waiting, and the
// sender works it out while sending.
QuivenUserNotification::Prepared prepared(std::string title, std::string body, std::optional<std::string> identifier,
                                          bool withSoundAndBadge)
{
    NotificationContentBuilder builder(std::move(title), std::move(body));
    if (withSoundAndBadge)
        builder.withSound(Sound::defaultSound());
    return {builder.build(), std::move(identifier), withSoundAndBadge};
}

std::string appTitle()
{
    return L10n::text("NOTIF_TITLE_APP_UPDATE_AVAILABLE", "quiven Utility Update Available", "");
}

std::string firmwareTitle(const std::string& deviceName)
{
    return L10n::text("NOTIF_TITLE_FIRMWARE_UPDATE_AVAILABLE", "Firmware Update Available", "", {deviceName});
}

}  // namespace

QuivenUserNotification::Prepared QuivenUserNotification::takenContainerNotification(const std::string& containerName,
                                                                                     const std::string& hostName)
{
    // The host comes before the container in the argument list, the reverse of the parameters,
    // because the list follows the order of the %@ marks in the sentence. Without an identifier
    // each takeover gets its own notification, so a later one does not replace an earlier one; it
    // is also silent and leaves the badge alone.
    return prepared(L10n::text("NOTIF_TITLE_TAKEN_CONTAINER", "Read-only Access Revoked", ""),
                    L10n::text("NOTIF_BODY_TAKEN_CONTAINER", "%@ has taken ownership of the shared container \"%@\"", "",
                               {hostName, containerName}),
                    std::nullopt, false);
}

QuivenUserNotification::Prepared QuivenUserNotification::appUpdateAvailableNotification(const std::string& version)
{
    // The version is part of the identifier: "app-update-1.2" replaces an earlier notice of 1.2,
    // while a notice of 1.3 stands beside it.
    return prepared(appTitle(),
                    L10n::text("NOTIF_BODY_APP_UPDATE_AVAILABLE",
                               "Version %@ is available. Open quiven Utility to install the update.", "", {version}),
                    "app-update-" + version, true);
}

QuivenUserNotification::Prepared QuivenUserNotification::appUpdatesAvailableNotification()
{
    // The identifier is constant, so at most one notice of this kind is waiting at a time.
    return prepared(appTitle(),
                    L10n::text("NOTIF_BODY_APP_UPDATES_AVAILABLE",
                               "Updates are available for quiven Utility. Open quiven Utility to install an update.", ""),
                    "app-updates", true);
}

QuivenUserNotification::Prepared QuivenUserNotification::firmwareUpdateAvailableNotification(
    const std::string& deviceName, const std::string& version, const std::string& fguid)
{
    // The identifier uses the fguid and not the device name, so two devices with the same name
    // keep separate notices. An fguid of F1 and version 2.0 give "firmware-update-F1-2.0".
    return prepared(firmwareTitle(deviceName),
                    L10n::text("NOTIF_BODY_FIRMWARE_UPDATE_AVAILABLE",
                               "Version %@ is available for device %@. Open quiven Utility to install the update.", "",
                               {version, deviceName}),
                    "firmware-update-" + fguid + "-" + version, true);
}

QuivenUserNotification::Prepared QuivenUserNotification::firmwareUpdatesAvailableNotification(const std::string& deviceName,
                                                                                               const std::string& fguid)
{
    // "multiple" stands where the single-version notice has its version, so the two kinds do not
    // replace each other, and each device has one notice of this kind.
    return prepared(firmwareTitle(deviceName),
                    L10n::text("NOTIF_BODY_FIRMWARE_UPDATES_AVAILABLE",
                               "Updates are available for device %@. Open quiven Utility to install an update.", "",
                               {deviceName}),
                    "firmware-update-" + fguid + "-multiple", true);
}

// Takes the prepared value by copy so that its content and identifier can be moved on. Nothing
// comes back from the sender, so a caller cannot learn here whether the notification was shown.
void QuivenUserNotification::post(UserNotificationsSender& sender, Prepared p)
{
    sender.send(std::move(p.content), std::move(p.identifier), p.badge, kDelaySeconds);
}

void QuivenUserNotification::takenContainer(const std::string& containerName, const std::string& hostName)
{
    post(UserNotificationsSender::shared(), takenContainerNotification(containerName, hostName));
}

void QuivenUserNotification::appUpdateAvailable(const std::string& version)
{
    post(UserNotificationsSender::shared(), appUpdateAvailableNotification(version));
}

void QuivenUserNotification::appUpdatesAvailable()
{
    post(UserNotificationsSender::shared(), appUpdatesAvailableNotification());
}

void QuivenUserNotification::firmwareUpdateAvailable(const std::string& deviceName, const std::string& version,
                                                     const std::string& fguid)
{
    post(UserNotificationsSender::shared(), firmwareUpdateAvailableNotification(deviceName, version, fguid));
}

void QuivenUserNotification::firmwareUpdatesAvailable(const std::string& deviceName, const std::string& fguid)
{
    post(UserNotificationsSender::shared(), firmwareUpdatesAvailableNotification(deviceName, fguid));
}

}  // namespace quiven
