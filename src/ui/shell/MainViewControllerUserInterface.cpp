// The main view controller as the driver client's user interface: the delegate object the
// driver client holds, the update notices and the alerts of taking devices out of use.
#include "ui/shell/MainViewController.h"

#include "shell/AppDelegateBase.h"
#include "driverclient/DriverClient.h"
#include "alert/UserAlert.h"
#include "foundation/preferences/Preferences.h"
#include "platform/dispatch/Dispatch.h"
#include "ui/dialogs/DisconnectAlerts.h"
#include "ui/shell/MainViewControllerDelegate.h"
#include "ui/shell/ModalAlert.h"
#include "ui/update/UpdateController.h"
#include "update/UpdateError.h"
#include "update/UpdateProduct.h"

#include <QtWidgets/QDialog>

#include <chrono>

namespace quiven::shell {

using platform::dispatch::Queue;

// The answers queue is used in one case: a password request whose controller has gone is answered
// on it instead of on the main queue.
MainViewControllerDelegate::MainViewControllerDelegate(MainViewController* controller, Queue answers)
    : controller_(controller), answers_(std::move(answers))
{
}

// The completion is moved along exactly one path: to the controller at once, to the controller on
// a later main turn, or into the abort answer. It may be called long after this method has
// returned.
void MainViewControllerDelegate::passwordEntryNeeded(StoragePasswordState state, const std::string& fguid,
                                                     const std::string& nguid, bool forDelete,
                                                     PasswordCompletion completion)
{
    // The thread is tested first, so off the main thread the short circuit leaves the controller
    // untested. On the main thread with the controller gone, the call falls through to the queued
    // path and ends in the abort answer.
    if (Queue::main().isCurrent() && controller_) {
        controller_->passwordEntryNeeded(state, fguid, nguid, forDelete, std::move(completion));
        return;
    }
    // The controller is only looked at on the main thread; one that has gone by then answers
    // the request as one that got nothing, so that its caller does not wait for good.
    Queue::main().async([weak = controller_, answers = answers_, state, fguid, nguid, forDelete,
                         completion = std::move(completion)]() mutable {
        // The lambda is mutable so that the completion can be moved out of its capture; the return
        // keeps the second move below from seeing an emptied one.
        if (weak) {
            weak->passwordEntryNeeded(state, fguid, nguid, forDelete, std::move(completion));
            return;
        }
        // The caller gets abort, no password and false, posted to its own queue so that its code
        // does not run on the main thread's turn.
        answers.async([completion = std::move(completion)] { completion(ModalResponse::abort, std::nullopt, false); });
    });
}

void MainViewControllerDelegate::faultsReported(const std::string&, const std::optional<FaultDictionary>&) {}

// The caller needs the answer as the return value, so this cannot hop to the main queue as the
// password request does; it has to be called there. A controller that has gone answers abort.
ModalResponse MainViewControllerDelegate::confirmDisconnect(const std::optional<LogHWConf>& hwconf,
                                                            const std::optional<LogFWInfo>& fwinfo,
                                                            const std::string& fguid)
{
    Queue::main().assertCurrent();
    return controller_ ? controller_->confirmDisconnect(hwconf, fwinfo, fguid) : ModalResponse::abort;
}

ModalResponse MainViewControllerDelegate::confirmDaisyChain(const std::optional<LogHWConf>& hwconf,
                                                            const std::optional<LogFWInfo>& fwinfo,
                                                            const std::string& fguid)
{
    Queue::main().assertCurrent();
    return controller_ ? controller_->confirmDaisyChain(hwconf, fwinfo, fguid) : ModalResponse::abort;
}

void MainViewControllerDelegate::disconnectFinished(const std::optional<LogHWConf>& hwconf,
                                                    const std::optional<LogFWInfo>& fwinfo, const std::string& fguid,
                                                    const std::optional<LocalizedError>& error)
{
    Queue::main().assertCurrent();
    if (controller_)
        controller_->disconnectFinished(hwconf, fwinfo, fguid, error);
}

// The completion is handed to the controller, or run at once when the controller has gone, so a
// caller that goes on from it is not left hanging. The null test covers just this second case; the
// controller gets the completion as it came.
void MainViewControllerDelegate::backupContainerKeys(const std::string& fguid, const std::optional<std::string>& nguid,
                                                     const std::optional<std::string>& password, bool devicePassword,
                                                     std::function<void()> completion)
{
    Queue::main().assertCurrent();
    if (controller_) {
        controller_->backupContainerKeys(fguid, nguid, password, devicePassword, std::move(completion));
        return;
    }
    if (completion)
        completion();
}

// May be called from another thread: products and client are copied into the block, and the shared
// pointer keeps the client alive until it runs. The controller's own method queues once more, so
// the window comes two main turns after this call.
void MainViewControllerDelegate::updatesAvailable(const std::vector<UpdateProduct>& products,
                                                  const std::shared_ptr<DriverClient>& dataSource)
{
    Queue::main().async([weak = controller_, products, dataSource] {
        if (weak)
            weak->updatesAvailable(products, dataSource);
    });
}

void MainViewControllerDelegate::updateCheckFailed(bool notify, const UpdateError& error)
{
    Queue::main().async([weak = controller_, notify, error] {
        if (weak)
            weak->updateCheckFailed(notify, error);
    });
}

void MainViewController::faultsReported(const std::string&, const std::optional<FaultDictionary>&) {}

void MainViewController::updatesAvailable(const std::vector<UpdateProduct>& products,
                                          const std::shared_ptr<DriverClient>& source)
{
    // Always a later turn of the main queue, whoever calls.
    QPointer<MainViewController> weak(this);
    // The conditions below are judged in the queued turn, when the window would really open, and
    // not at the time of the call.
    Queue::main().async([weak, products, source] {
        if (!weak)
            return;
        // With one of these windows open the notice is dropped, not postponed, and the preference
        // stays as it was. Without an application delegate the test is skipped and the window is
        // presented.
        if (AppDelegateBase* delegate = appDelegate())
            if (delegate->updateWindowOpen || delegate->deviceSetupWindowOpen || delegate->dfuWindowOpen)
                return;
        QDialog* window = UpdateController::present(products, source);
        if (!window)
            return;
        // The time is stored once there is a window to show, so a notice that was dropped or gave
        // no window leaves no trace. A failed check clears the same preference.
        Preferences::quivenUpdateAvailable().setWrappedValue(std::chrono::system_clock::now());
        window->show();
        window->raise();
        window->activateWindow();
    });
}

// The block captures no controller, so the preference is cleared and the alert shown even if the
// controller goes before the turn comes.
void MainViewController::updateCheckFailed(bool notify, const UpdateError& error)
{
    Queue::main().async([notify, error] {
        Preferences::quivenUpdateAvailable().setWrappedValue(std::nullopt);
        // Mind the sense of the flag: true ends here without an alert, false shows the error. The
        // preference has been cleared in both cases.
        if (notify)
            return;
        error.showAlert();
    });
}

ModalResponse runModal(Alert alert)
{
    // The handlers write into this local by reference, so they must run before show returns; the
    // presenter's modal run ensures that. If no handler runs, the initial abort is the answer.
    // There are handlers for three buttons.
    ModalResponse answer = ModalResponse::abort;
    UserAlert::show(
        std::move(alert), [&answer] { answer = ModalResponse::alertFirstButtonReturn; },
        [&answer] { answer = ModalResponse::alertSecondButtonReturn; },
        [&answer] { answer = ModalResponse::alertThirdButtonReturn; });
    return answer;
}

// The order of the titles decides what runModal returns: with {"Erase", "Cancel"}, pressing Cancel
// gives alertSecondButtonReturn. Reordering the titles therefore changes the meaning of the answer
// for callers.
Alert makeAlert(AlertStyle style, std::string message, std::string information, std::vector<std::string> buttons)
{
    Alert alert;
    alert.style = style;
    alert.messageText = std::move(message);
    alert.informativeText = std::move(information);
    for (auto& title : buttons)
        alert.addButton(std::move(title));
    return alert;
}

ModalResponse MainViewController::confirmDisconnect(const std::optional<LogHWConf>& hwconf,
                                                    const std::optional<LogFWInfo>& fwinfo, const std::string& fguid)
{
    // The answer is the modal run's: only the main thread may run it.
    Queue::main().assertCurrent();
    return runModal(DisconnectAlerts::confirmDisconnect(hwconf, fwinfo, fguid));
}

ModalResponse MainViewController::confirmDaisyChain(const std::optional<LogHWConf>& hwconf,
                                                    const std::optional<LogFWInfo>& fwinfo, const std::string& fguid)
{
    Queue::main().assertCurrent();
    return runModal(DisconnectAlerts::confirmDaisyChain(hwconf, fwinfo, fguid));
}

void MainViewController::disconnectFinished(const std::optional<LogHWConf>& hwconf,
                                            const std::optional<LogFWInfo>& fwinfo, const std::string& fguid,
                                            const std::optional<LocalizedError>& error)
{
    Queue::main().assertCurrent();
    // The answer is discarded, since the alert just reports the outcome, but the call still holds
    // its caller until the modal run ends.
    runModal(DisconnectAlerts::disconnectFinished(hwconf, fwinfo, fguid, error));
}

}  // namespace quiven::shell
