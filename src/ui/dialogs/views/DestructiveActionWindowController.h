// The window of one erase or delete confirmation: shown as a sheet on the opener's window, or
// free-standing, key, in front and centred. Its id keeps one window per action and target in the
// application delegate's destructiveActionWindows, which owns it while it is open. When the
// user's action is done, finish() runs the completion, closes the window and takes the
// controller out of that list. The confirmation's own content (the type-to-confirm toggle and
// the action) is the dialog's; here the window shows the action's target and can be cancelled.
// Main thread.
#pragma once

#include "ui/dialogs/DestructiveActionType.h"

#include <QtCore/QPointer>

#include <functional>
#include <memory>
#include <optional>
#include <string>

class QDialog;
class QWidget;

namespace quiven {

class DriverClient;

class DestructiveActionWindowController {
public:
    DestructiveActionWindowController(std::shared_ptr<DriverClient> dataSource, DestructiveActionType actionType,
                                      std::string fguid, std::optional<std::string> nguid, QWidget* parentWindow,
                                      std::function<void()> completion = [] {});
    ~DestructiveActionWindowController();
    DestructiveActionWindowController(const DestructiveActionWindowController&) = delete;
    DestructiveActionWindowController& operator=(const DestructiveActionWindowController&) = delete;

    const std::string id;
    const DestructiveActionType actionType;
    const std::string fguid;
    const std::optional<std::string> nguid;

    QDialog* window() const { return window_.data(); }
    // The user's action is over.
    void finish();

private:
    std::shared_ptr<DriverClient> dataSource_;
    std::function<void()> completion_;
    QPointer<QDialog> window_;
    bool finished_ = false;
};

}  // namespace quiven
