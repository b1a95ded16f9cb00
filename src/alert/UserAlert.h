// The one way a report or a question reaches the user. Any thread may call it; the alert and
// its action always run on the main thread. On the main thread the call returns after the chosen
// action has returned; elsewhere it returns at once and the alerts follow on the main thread in
// call order. Without a presenter an alert is only logged and no action runs.
#pragma once

#include "alert/Alert.h"
#include "alert/UserAlertPresenter.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quiven {

using AlertAction = std::function<void()>;

struct AlertButton {
    std::optional<std::string> title;
    // Used only when the button has a title.
    bool destructive = false;
};

class UserAlert {
public:
    struct Parameters {
        AlertStyle style = AlertStyle::informational;
        std::string title;    // the window's title
        std::string message;  // the bold first line
        std::optional<std::string> information;
        AlertButton firstButton;
        AlertButton secondButton;
        AlertButton thirdButton;
        std::shared_ptr<QWidget> accessoryView;
        // Each button runs its own action, whichever titles are left out; with no titles at all
        // the default button runs firstAction.
        AlertAction firstAction;
        AlertAction secondAction;
        AlertAction thirdAction;
    };

    static void show(Parameters parameters);
    // An alert the caller has built; the answers 1000, 1001 and 1002 run the three actions.
    static void show(Alert alert, AlertAction firstAction = {}, AlertAction secondAction = {},
                     AlertAction thirdAction = {});

    // Installed once by the application (or a test); none removes it.
    static void setPresenter(std::shared_ptr<UserAlertPresenter> presenter);
    static std::shared_ptr<UserAlertPresenter> presenter();

private:
    // The alert the parameters describe, and the action of each of its buttons in order.
    static Alert makeAlert(const Parameters& parameters, std::vector<AlertAction>* actionsByButton);
    static void perform(std::function<void()> run);
    static void runAlert(const Alert& alert, const std::vector<AlertAction>& actionsByButton);
};

}  // namespace quiven
