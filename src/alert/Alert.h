// A modal alert as the presenter shows it: style, window title, message, informative text,
// buttons in the order they were added, and an optional accessory widget. Pressing the button
// added n-th (from 0) answers kAlertFirstButtonReturn + n.
#pragma once

#include <memory>
#include <string>
#include <vector>

class QWidget;

namespace quiven {

// The styles of the platform's alerts, by their values.
enum class AlertStyle : unsigned { warning = 0, informational = 1, critical = 2 };

inline constexpr long kAlertFirstButtonReturn = 1000;
inline constexpr long kAlertSecondButtonReturn = 1001;
inline constexpr long kAlertThirdButtonReturn = 1002;

struct Alert {
    struct Button {
        std::string title;
        // Drawn in the destructive style.
        bool hasDestructiveAction = false;
    };

    AlertStyle style = AlertStyle::informational;
    std::string windowTitle;
    std::string messageText;
    std::string informativeText;
    // Without any, the presenter shows one default button that answers kAlertFirstButtonReturn.
    std::vector<Button> buttons;
    // Made where widgets live; the alert holds it until the modal run has ended.
    std::shared_ptr<QWidget> accessoryView;

    Button& addButton(std::string title)
    {
        buttons.push_back(Button{std::move(title), false});
        return buttons.back();
    }
};

}  // namespace quiven
