// The window of one erase or delete confirmation: it makes the confirmation's model, shows the
// confirmation view in a window of its own without a close button (it can be minimised), as a
// sheet on the opener's window or free-standing, key, in front and centred, and ends when the
// model's actionDone turns true: the completion runs, the window closes and the controller takes
// itself out of the application delegate's destructiveActionWindows, which owns it while it is
// open. Its id keeps one window per action and target. For a sheet the completion runs again
// when the sheet ends. Main thread.
#pragma once

#include "platform/combine/AnyCancellable.h"
#include "ui/dialogs/DestructiveActionType.h"

#include <QtCore/QPointer>

#include <functional>
#include <memory>
#include <optional>
#include <string>

class QDialog;
class QWidget;

namespace quiven {

class DestructiveActionView;
class DestructiveActionViewModel;
class DriverClient;

class DestructiveActionWindowController {
public:
    // Returns with the window shown.
    DestructiveActionWindowController(std::shared_ptr<DriverClient> dataSource, DestructiveActionType actionType,
                                      std::string fguid, std::optional<std::string> nguid, QWidget* parentWindow,
                                      std::function<void()> completion = [] {});
    ~DestructiveActionWindowController();
    DestructiveActionWindowController(const DestructiveActionWindowController&) = delete;
    DestructiveActionWindowController& operator=(const DestructiveActionWindowController&) = delete;

    // What an opener does: the open window of the same action and target is brought to the
    // front and made key, and returned; else a new controller is made and appended to the
    // application delegate's destructiveActionWindows (without a delegate nothing keeps it, so
    // nothing is made: null).
    static std::shared_ptr<DestructiveActionWindowController> present(std::shared_ptr<DriverClient> dataSource,
                                                                      DestructiveActionType actionType,
                                                                      std::string fguid,
                                                                      std::optional<std::string> nguid,
                                                                      QWidget* parentWindow,
                                                                      std::function<void()> completion = [] {});

    const std::string id;
    const DestructiveActionType actionType;
    const std::string fguid;
    const std::optional<std::string> nguid;

    const std::shared_ptr<DestructiveActionViewModel>& viewModel() const { return viewModel_; }
    QDialog* window() const { return window_.data(); }
    DestructiveActionView* view() const;
    // Ends the dialog as its Cancel button does (the model's actionDone turns true).
    void finish();

private:
    // actionDone turned true.
    static void actionDone(const std::function<void()>& completion,
                           const std::weak_ptr<DestructiveActionWindowController*>& weak);

    std::shared_ptr<DestructiveActionViewModel> viewModel_;
    std::optional<platform::combine::AnyCancellable> actionDoneSubscription_;
    // Stands for this controller in the handler, which must not keep it alive.
    std::shared_ptr<DestructiveActionWindowController*> self_;
    QPointer<QDialog> window_;
    QPointer<QWidget> view_;
};

}  // namespace quiven
