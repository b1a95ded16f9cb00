// What the alert after a register or unregister action says and offers, built without any
// widget: its window title, message, style and buttons. A failure that asks the user to sign
// in offers "Log in", which opens the main window's account tab.
#pragma once

#include "deviceapi/LocalizedError.h"

#include <optional>
#include <string>
#include <vector>

namespace quiven {

struct RegistrationResultAlert {
    enum class Style { warning, informational };
    enum class Action { none, logIn };
    struct Button {
        std::string title;
        Action action = Action::none;
        bool operator==(const Button&) const = default;
    };

    std::string title;
    std::string message;
    Style style = Style::informational;
    std::vector<Button> buttons;  // in order; none destructive

    // After a register action (registered true) or an unregister action; no error when it succeeded.
    static RegistrationResultAlert make(bool registered, const std::optional<LocalizedError>& error);
    // What a button's action does: logIn leaves "account" in the launch-tab preference.
    static void perform(Action action);
};

}  // namespace quiven
