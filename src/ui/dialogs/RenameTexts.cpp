/*
 * Looks up the rename sheet's words through L10n. Both titles come back with %@ still in place for
 * the caller to fill, while failure() inserts its message at once and returns the alert without
 * showing it.
 */
#include "ui/dialogs/RenameTexts.h"

#include "foundation/L10n.h"

namespace quiven {

std::string RenameTexts::titleDeviceFormat()
{
    return L10n::text("RENAME_DEVICE_TITLE", "Rename device “%@”?", "Change name of device");
}

std::string RenameTexts::titleContainerFormat()
{
    return L10n::text("RENAME_CONTAINER_TITLE", "Rename container “%@”?", "Change name of container");
}

Alert RenameTexts::failure(const std::string& message)
{
    Alert alert;
    alert.style = AlertStyle::critical;
    alert.messageText = L10n::text("RENAME_FAIL", "Failed to change name: %@", "container/device name change failed", {message});
    alert.addButton(L10n::text("ALERT_CONFIRM_OK", "OK", "OK"));
    return alert;
}

}  // namespace quiven
