/*
 * Turns the outcome of a register or unregister action into a UserAlert, taking the style, texts
 * and buttons from RegistrationResultAlert.
 */
#include "driverclient/RegistrationService.h"

#include "account/RegistrationResultAlert.h"
#include "alert/UserAlert.h"

namespace quiven {

void RegistrationService::showDeviceRegistrationResult(bool registered, const std::optional<LocalizedError>& error)
{
    const RegistrationResultAlert content = RegistrationResultAlert::make(registered, error);
    UserAlert::Parameters p;
    p.style = content.style == RegistrationResultAlert::Style::warning ? AlertStyle::warning
                                                                       : AlertStyle::informational;
    p.title = content.title;
    p.message = content.message;
    // Pointers to the three separate fields let the loop fill them by position. Slots beyond the
    // content's buttons keep their defaults, a fourth button would be dropped, and a button with
    // the action none gets no handler.
    AlertButton* buttons[] = {&p.firstButton, &p.secondButton, &p.thirdButton};
    AlertAction* actions[] = {&p.firstAction, &p.secondAction, &p.thirdAction};
    for (size_t i = 0; i < content.buttons.size() && i < 3; ++i) {
        buttons[i]->title = content.buttons[i].title;
        if (content.buttons[i].action != RegistrationResultAlert::Action::none)
            *actions[i] = [action = content.buttons[i].action] { RegistrationResultAlert::perform(action); };
    }
    UserAlert::show(std::move(p));
}

}  // namespace quiven
