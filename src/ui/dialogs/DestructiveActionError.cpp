/*
 * Gives each error case two texts: a fixed code equal to the case's name, and a localized message
 * looked up by key with its English wording beside it. The view model shows the message when the
 * recovery code cannot be fetched, and it becomes the reason in the failure alert when an erase or
 * deletion stops.
 */
#include "ui/dialogs/DestructiveActionError.h"

#include "foundation/L10n.h"

namespace quiven {

std::string_view DestructiveActionError::code() const
{
    switch (case_) {
    case Case::deviceInActiveProject: return "deviceInActiveProject";
    case Case::userNotAuthenticated: return "userNotAuthenticated";
    case Case::userNotAdministrator: return "userNotAdministrator";
    case Case::recoveryCodeUnavailable: return "recoveryCodeUnavailable";
    case Case::passwordEntryUnavailable: return "passwordEntryUnavailable";
    }
    // Reached only if case_ holds a value outside the enumeration. The switch has no default, so a
    // compiler that warns about unhandled cases can point at a new one.
    return {};
}

std::string DestructiveActionError::localizedDescription() const
{
    switch (case_) {
    case Case::deviceInActiveProject:
        return L10n::text("ERASE_DEVICE_ACTIVE_PROJECT_ERROR",
                          "Device is still assigned to an active quiven Cloud project.", "");
    // This message and the next two all mention manual entry, because the user can still type the
    // code when the automatic retrieval fails.
    case Case::userNotAuthenticated:
        return L10n::text("ERASE_DEVICE_NOT_AUTHENTICATED_ERROR",
                          "Sign in to quiven Cloud to retrieve the device recovery code automatically, or enter it "
                          "manually.",
                          "");
    case Case::userNotAdministrator:
        return L10n::text("ERASE_DEVICE_NOT_ADMIN_ERROR",
                          "Only organization admins can retrieve the device recovery code automatically. Enter it "
                          "manually to continue.",
                          "");
    case Case::recoveryCodeUnavailable:
        return L10n::text("ERASE_DEVICE_RECOVERY_CODE_UNAVAILABLE_ERROR",
                          "Unable to retrieve the device recovery code automatically. Enter it manually to continue.",
                          "");
    case Case::passwordEntryUnavailable:
        return L10n::text("DELETE_CONTAINER_NO_PASSWORD_ENTRY",
                          "The container's password cannot be asked for: no quiven Utility window is open.", "");
    }
    return {};
}

}  // namespace quiven
