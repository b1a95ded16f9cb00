/*
 * Turns the outcome of a register or unregister action into the texts and buttons of an alert, and
 * carries out the button chosen. Success, a failure that needs a sign-in, and any other failure
 * each leave make() by their own return, with their own set of buttons.
 */
#include "account/RegistrationResultAlert.h"

#include "cloud/auth/AuthAPIError.h"
#include "foundation/L10n.h"
#include "foundation/NavigationTab.h"
#include "foundation/preferences/Preferences.h"

namespace quiven {

RegistrationResultAlert RegistrationResultAlert::make(bool registered, const std::optional<LocalizedError>& error)
{
    RegistrationResultAlert alert;
    alert.title = registered ? L10n::text("REGISTER_DEVICE_TITLE", "Register Device", "")
                             : L10n::text("UNREGISTER_DEVICE_TITLE", "Unregister Device", "");
    const std::string ok = L10n::text("ALERT_CONFIRM_OK", "OK", "OK");
    const std::string cancel = L10n::text("ALERT_CONFIRM_CANCEL", "Cancel", "Cancel");
    if (!error) {
        alert.message = registered ? L10n::text("REGISTER_DEVICE_SUCCESS", "Device has been registered.", "")
                                   : L10n::text("UNREGISTER_DEVICE_SUCCESS", "Device has been unregistered.", "");
        alert.buttons = {{ok, Action::none}};
        return alert;
    }
    // Put in place of the %@ in the message, so a translated text has to keep that marker.
    const std::string description = error->localizedDescription();
    alert.message = registered
                        ? L10n::text("REGISTER_DEVICE_FAIL", "Failed to register device: %@", "", {description})
                        : L10n::text("UNREGISTER_DEVICE_FAIL", "Failed to unregistered device: %@", "", {description});
    // The style stays at its informational default here, as signing in can resolve this failure.
    if (error->is(AuthAPIError(AuthAPIError::Case::needUserLogin))) {
        alert.buttons = {{L10n::text("ALERT_LOGIN", "Log in", "Log in"), Action::logIn}, {cancel, Action::none}};
        return alert;
    }
    alert.style = Style::warning;
    alert.buttons = {{cancel, Action::none}};
    return alert;
}

void RegistrationResultAlert::perform(Action action)
{
    // Writes the tab to the preference and opens no window itself. Action::none does nothing.
    if (action == Action::logIn)
        Preferences::quivenLaunchTab().setWrappedValue(std::string(rawValue(NavigationTab::account)));
}

}  // namespace quiven
