// The actions on one container that the row menus start: the four windows (information,
// rename, change of password, delete confirmation) and the six device actions (attach, detach,
// write protection, weak binding, eject, mount). Failures reach the user as alerts; a success
// shows nothing, the view follows the device through the driver client's callbacks.
#include "ui/usage/UsageController.h"

#include "shell/AppDelegateBase.h"
#include "deviceapi/DriverError.h"
#include "deviceapi/StoragePasswordState.h"
#include "deviceapi/UserInterface.h"
#include "driverclient/DriverClient.h"
#include "foundation/DisplayNames.h"
#include "foundation/L10n.h"
#include "alert/UserAlert.h"
#include "foundation/NavigationTab.h"
#include "foundation/host/AppLog.h"
#include "foundation/preferences/Preferences.h"
#include "platform/dispatch/Dispatch.h"
#include "security/RejectedPassword.h"
#include "ui/dialogs/DestructiveActionType.h"
#include "ui/dialogs/views/ChangePasswordController.h"
#include "ui/dialogs/views/DestructiveActionWindowController.h"
#include "ui/dialogs/views/InfoController.h"
#include "ui/dialogs/views/RenameController.h"
#include "ui/kit/ActionMenuItem.h"
#include "ui/kit/Sheets.h"
#include "ui/kit/StoryboardManager.h"
#include "ui/kit/WindowController.h"

#include <QtWidgets/QDialog>

#include <utility>

namespace quiven {

namespace {

using platform::dispatch::Queue;

void actionLog(const std::string& line) { appLog().log("UsageController: " + line); }

// The lone button of the failure alerts, and the second button where the first offers an action
// such as trying again or taking ownership. No action is passed along with it in this code.
std::string cancelTitle() { return L10n::text("ALERT_CONFIRM_CANCEL", "Cancel", "Cancel"); }

// An alert built in place: dispatched to the main queue and run modally there.
void showLater(Alert alert, AlertAction first = {})
{
    // Alert and action are moved into the job and out of it again, which is why the lambda is
    // mutable. The job is good for a single run.
    Queue::main().async([alert = std::move(alert), first = std::move(first)]() mutable {
        UserAlert::show(std::move(alert), std::move(first));
    });
}

// Takes a finished, already localized text. It carries no action, so it suits failures that leave
// the user nothing to choose.
Alert critical(std::string message)
{
    Alert alert;
    alert.style = AlertStyle::critical;
    alert.messageText = std::move(message);
    alert.addButton(cancelTitle());
    return alert;
}

// A failure alert through UserAlert, which moves to the main thread itself.
void showThroughUserAlert(std::string message)
{
    UserAlert::Parameters p;
    p.style = AlertStyle::critical;
    p.message = std::move(message);
    p.firstButton.title = cancelTitle();
    UserAlert::show(std::move(p));
}

}  // namespace

// Gate for the menu handlers: a null sender or a missing guid ends the action with a log line that
// names the handler. The pair holds copies, so callbacks that run later do not depend on the menu
// item, which may be a local that is gone by then.
std::optional<std::pair<std::string, std::string>> UsageController::guidsOf(const ActionMenuItem* sender,
                                                                            const char* method)
{
    if (!sender || !sender->fguid() || !sender->nguid()) {
        actionLog(std::string(method) + ": no guid");
        return std::nullopt;
    }
    return std::pair(*sender->fguid(), *sender->nguid());
}

// Works out the password state from the container's record, has the user interface ask, and hands
// the answer to go on the main queue. go is not called when the state is unknown, there is no
// client or delegate, the view is gone, or the answer is not OK. None of these cases raises an
// alert here, so a caller must not count on go to clean up.
void UsageController::requestPassword(const char* method, const char* purpose, const std::string& fguid,
                                      const std::string& nguid, const std::optional<NSInfo>& info,
                                      std::function<void(UsageController&, std::optional<std::string>, bool)> go)
{
    // A missing record, a record without pwd and a raw value that has no matching state all end as
    // an empty state, so one check below covers the three.
    const std::optional<StoragePasswordState> state =
        info && info->pwd ? storagePasswordStateFromRawValue(*info->pwd) : std::nullopt;
    if (!state) {
        actionLog(std::string(method) + ": no pwd state");
        return;
    }
    // A missing client and a missing delegate both leave ui null and end the request without a log
    // line.
    auto client = dataSource();
    std::shared_ptr<UserInterface> ui = client ? client->uiDelegate() : nullptr;
    if (!ui)
        return;
    // The answer may come on the driver client's queue; the view is looked at on the main queue.
    QPointer<UsageController> weak(this);
    // Built before the call, so that the callback holds its own text and not the caller's pointer.
    // With "remount" as purpose the line ends in "password for remount".
    const std::string unable = std::string("UsageController unable to collect password for ") + purpose + "\n";
    ui->passwordEntryNeeded(*state, fguid, nguid, false,
                            [weak, unable, go = std::move(go)](ModalResponse response, std::optional<std::string> password,
                                                               bool inherited) {
                                // The test of the view and the call to go share one main-queue
                                // job, so nothing else on that queue can destroy the view between
                                // the two.
                                Queue::main().async([weak, unable, go, response, password = std::move(password), inherited] {
                                    if (!weak)
                                        return;
                                    // Cancelling is an ordinary outcome: it is logged, the user
                                    // sees nothing, and no request is sent to the device.
                                    if (response != ModalResponse::OK) {
                                        appLog().log(unable);
                                        return;
                                    }
                                    // go receives the controller as a reference that is good for
                                    // this call only. Callers therefore capture guids and names,
                                    // not this, and must take a QPointer for later work.
                                    go(*weak, password, inherited);
                                });
                            });
}

void UsageController::getInfoMenuItemClicked(ActionMenuItem* sender)
{
    auto guids = guidsOf(sender, "getInfoMenuItemClicked");
    if (!guids)
        return;
    // Set before the window is presented and cleared by its closing callback. The bar's pieces
    // have their pop-overs disabled while a modal window is displayed, so each way out has to
    // clear the flag.
    setDisplayingModalWindow(true);
    // The view may be destroyed while the window is open; the callback then finds a null pointer
    // and does nothing.
    QPointer<UsageController> self(this);
    InfoController::present(viewWindow(), guids->first, guids->second, dataSource_, [self] {
        if (self)
            self->setDisplayingModalWindow(false);
    });
}

// Common path of the rename and password sheets: load the scene, fill its content controller, tie
// the lifetimes together, then show it on the view's window. Sheet has to offer fguid, nguid and
// dataSource, and must be the type the scene really contains, as it is checked by a cast at run
// time.
template <class Sheet>
void UsageController::presentContainerSheet(ActionMenuItem* sender, const char* method, StoryboardName storyboard,
                                            SceneIdentifier scene)
{
    auto guids = guidsOf(sender, method);
    if (!guids)
        return;
    quiven::WindowController* controller = StoryboardManager::instantiateWindowController(storyboard, scene);
    // Each look-up yields null when the one before it failed, so a single test below catches a
    // missing controller, a missing window and a content controller of another type.
    QDialog* dialog = controller ? controller->window() : nullptr;
    auto* sheet = controller ? dynamic_cast<Sheet*>(controller->contentViewController()) : nullptr;
    if (!controller || !dialog || !sheet) {
        // The controller is not yet a child of the dialog here, so both are deleted by hand.
        // Deleting null does nothing, so this fits whichever part is missing.
        delete dialog;
        delete controller;
        return;
    }
    // From here on the dialog owns the controller, as a Qt parent deletes its children. Both later
    // paths rely on this: they release the dialog alone.
    controller->setParent(dialog);
    // The sheet must know its container and client before it is shown, so these are filled in
    // ahead of beginSheet.
    sheet->fguid = guids->first;
    sheet->nguid = guids->second;
    sheet->dataSource = dataSource();
    setDisplayingModalWindow(true);
    QWidget* on = viewWindow();
    if (!on) {
        // Nothing takes the sheet: it is not shown, and the view is as before.
        dialog->deleteLater();
        setDisplayingModalWindow(false);
        return;
    }
    QPointer<UsageController> self(this);
    // The result code is ignored, since confirming and cancelling need the same clean-up. The two
    // checks are separate because the dialog has to be released even when the view is gone.
    // Deletion is deferred, as the dialog may still be busy with its own closing when this runs.
    kit::beginSheet(on, dialog, [self, dialog = QPointer<QDialog>(dialog)](int) {
        if (dialog)
            dialog->deleteLater();
        if (self)
            self->setDisplayingModalWindow(false);
    });
}

void UsageController::changeNameMenuItemClicked(ActionMenuItem* sender)
{
    // The type argument and the scene must be changed together: if the scene holds another
    // controller type, the cast in presentContainerSheet gives null and no sheet opens.
    presentContainerSheet<RenameController>(sender, "changeNameMenuItemClicked", StoryboardName::renameController,
                                            SceneIdentifier::renameWindowController);
}

void UsageController::changePasswordMenuItemClicked(ActionMenuItem* sender)
{
    presentContainerSheet<ChangePasswordController>(sender, "changePasswordMenuItemClicked",
                                                    StoryboardName::changePassword,
                                                    SceneIdentifier::changePasswordController);
}

// Also called without a menu, by the retry in attach and the take-over in mountMenuItemClicked,
// with an item built on the stack. Everything needed from sender is therefore read before the
// password is asked for.
void UsageController::attachMenuItemClicked(ActionMenuItem* sender)
{
    auto guids = guidsOf(sender, "attachMenuItemClicked");
    if (!guids)
        return;
    auto client = dataSource();
    if (!client)
        return;
    // An item without a force value counts as a plain attach; a forced one has to be requested
    // explicitly.
    const bool force = sender->force().value_or(false);
    const auto& [fguid, nguid] = *guids;
    const std::optional<NSInfo> info = client->getNSInfoForContainer(fguid, nguid);
    const std::string name = containerName(info, nguid);
    // The closure holds copies of the guids, the name and the force flag, since the answer can
    // come long after this handler has returned.
    requestPassword("attachMenuItemClicked", "attach", fguid, nguid, info,
                    [fguid, nguid, name, force](UsageController& self, std::optional<std::string> password,
                                                bool inherited) {
                        self.attach(fguid, nguid, name, password, inherited, force);
                    });
}

void UsageController::attach(const std::string& fguid, const std::string& nguid, const std::string& name,
                             const std::optional<std::string>& password, bool inherited, bool force)
{
    // With both actions empty, a success stays silent and a refused plain attach leads to the
    // question whether to force it.
    attach(fguid, nguid, name, password, inherited, force, {}, {});
}

// Sends the attach and sorts the answer in a fixed order: success runs attached; a wrong password
// offers another try; a refused plain attach runs refused if there is one; a failed forced attach
// shows the error; what remains asks whether to force. Both actions run on the main queue, and
// only while the view exists, so they may use the view without checking again.
void UsageController::attach(const std::string& fguid, const std::string& nguid, const std::string& name,
                             const std::optional<std::string>& password, bool inherited, bool force,
                             AlertAction attached, AlertAction refused)
{
    auto client = dataSource();
    if (!client)
        return;
    QPointer<UsageController> self(this);
    // Read on the driver client's queue: whether the view still exists, without touching it.
    std::weak_ptr<void> alive = alive_;
    client->attachContainerOnDevice(
        fguid, nguid, password, inherited, force,
        [self, alive, fguid, nguid, name, password, inherited, force, attached = std::move(attached),
         refused = std::move(refused)](std::optional<std::string>, std::optional<LocalizedError> error) {
            // Once the view is gone the whole answer is dropped: no alert appears, and a refused
            // password is not retired either.
            if (alive.expired())
                return;
            if (!error) {
                if (attached)
                    Queue::main().async([self, attached] {
                        // Checked again because the view can go away between the posting of this
                        // job and its run.
                        if (self)
                            attached();
                    });
                return;
            }
            // Makes an action that starts over through attachMenuItemClicked, so the container's
            // record is read again and the password is asked for again instead of the old one
            // being reused.
            auto retry = [self, fguid, nguid](bool withForce) {
                return [self, fguid, nguid, withForce] {
                    if (!self)
                        return;
                    // A local item is enough, because attachMenuItemClicked copies what it needs
                    // out of it before it returns.
                    ActionMenuItem item(QString{});
                    item.setFguid(fguid);
                    item.setNguid(nguid);
                    item.setForce(withForce);
                    self->attachMenuItemClicked(&item);
                };
            };
            // Guards an alert's action at the moment of the click: the view can vanish while the
            // alert is open, after the check made before showing it.
            auto whenAlive = [self](AlertAction action) {
                return [self, action = std::move(action)] {
                    if (self)
                        action();
                };
            };
            // Tested before the force cases, so a wrong password leads neither to the force
            // question nor to the refused action; forcing would not cure it.
            if (error->is(DriverError::incorrectPassword)) {
                // Only a stored password the device refused is retired, under its own account.
                (void)retireRejectedPassword(inherited ? fguid : nguid, password);
                Alert alert;
                alert.style = AlertStyle::warning;
                alert.messageText = L10n::text("CONTAINER_ATTACH_INCORRECT_PASSWORD",
                                         "The container “%@” failed to attach because the password is incorrect.",
                                         "The container failed to attach because the password is incorrect.", {name});
                alert.addButton(L10n::text("ALERT_TRY_AGAIN", "Try Again", "Try Again"));
                alert.addButton(cancelTitle());
                // The retry is unforced, even if the failed try was forced. Forcing then needs a
                // new yes from the user.
                Queue::main().async([self, alert = std::move(alert), first = retry(false), whenAlive]() mutable {
                    if (self)
                        UserAlert::show(std::move(alert), whenAlive(first));
                });
                return;
            }
            // Here refused takes the place of the force question. It is passed over for a forced
            // try, which falls through to the failure alert.
            if (!force && refused) {
                Queue::main().async([self, refused] {
                    if (self)
                        refused();
                });
                return;
            }
            // There is nothing stronger left to offer after a forced try, so the device's error
            // text is shown and the attempt ends.
            if (force) {
                Alert alert = critical(L10n::text("CONTAINER_ATTACH_FAILED", "Failed to attach container “%@”: %@",
                                            "Failed to attach container.", {name, error->localizedDescription()}));
                Queue::main().async([self, alert = std::move(alert)]() mutable {
                    if (self)
                        UserAlert::show(std::move(alert));
                });
                return;
            }
            // Reached only by a plain attach without a refused action. The alert names the
            // container but not the error, which is shown if the forced try fails as well.
            Alert alert;
            alert.style = AlertStyle::informational;
            alert.messageText = L10n::text("CONTAINER_ATTACH_FORCE",
                                     "Failed to attach container “%@”. Do you want to force attach?",
                                     "Failed to attach container. Do you want to force attach?", {name});
            alert.addButton(L10n::text("ALERT_CONFIRM_YES", "Yes", "Yes"));
            alert.addButton(L10n::text("ALERT_CONFIRM_NO", "No", "No"));
            // Yes is the first button and carries the forced retry. No has no action, so the
            // container stays as it is.
            Queue::main().async([self, alert = std::move(alert), first = retry(true), whenAlive]() mutable {
                if (self)
                    UserAlert::show(std::move(alert), whenAlive(first));
            });
        });
}

void UsageController::detachMenuItemClicked(ActionMenuItem* sender)
{
    auto guids = guidsOf(sender, "detachMenuItemClicked");
    // Client stays null without guids too, so the one test below covers both, and guids may be
    // dereferenced after it.
    auto client = guids ? dataSource() : nullptr;
    if (!client)
        return;
    // The name is looked up before the request, so the failure alert can use it whatever becomes
    // of the record meanwhile.
    const std::string name = containerName(client->getNSInfoForContainer(guids->first, guids->second), guids->second);
    // The callback captures the name and not the view, so unlike in attach a failure is reported
    // even after the view has been closed.
    client->detachContainerOnDevice(guids->first, guids->second,
                                    [name](std::optional<std::string>, std::optional<LocalizedError> error) {
                                        if (error)
                                            showLater(critical(L10n::text("CONTAINER_DETACH_FAILED",
                                                                    "Could not detach container “%@”: %@",
                                                                    "Could not detach container.",
                                                                    {name, error->localizedDescription()})));
                                    });
}

void UsageController::ejectMenuItemClicked(ActionMenuItem* sender)
{
    auto guids = guidsOf(sender, "ejectMenuItemClicked");
    auto client = guids ? dataSource() : nullptr;
    if (!client)
        return;
    const std::string name = containerName(client->getNSInfoForContainer(guids->first, guids->second), guids->second);
    // As with detaching, the callback needs no view, and showLater brings the alert to the main
    // queue from whichever queue the answer arrives on.
    client->ejectContainerOnDevice(guids->first, guids->second,
                                   [name](std::optional<std::string>, std::optional<LocalizedError> error) {
                                       if (error)
                                           showLater(critical(L10n::text("CONTAINER_EJECT_FAILED",
                                                                   "Could not eject container “%@”: %@",
                                                                   "Could not eject container.",
                                                                   {name, error->localizedDescription()})));
                                   });
}

// Flips the weak binding: the new value is derived from the container's current record, not from
// the menu item.
void UsageController::weakBindingMenuItemClicked(ActionMenuItem* sender)
{
    auto guids = guidsOf(sender, "weakBindingMenuItemClicked");
    auto client = guids ? dataSource() : nullptr;
    if (!client)
        return;
    const std::optional<NSInfo> info = client->getNSInfoForContainer(guids->first, guids->second);
    const std::string name = containerName(info, guids->second);
    // Without wb there is no current value to invert, so nothing is sent to the device.
    if (!info || !info->wb) {
        actionLog("weakBindingMenuItemClicked: no wb property");
        return;
    }
    // The argument is the wanted state, not the present one: wb 0 sends true, wb 1 sends false.
    client->setContainerWeakBindingOnDevice(guids->first, guids->second, *info->wb == 0,
                                            [name](std::optional<LocalizedError> error) {
                                                if (error)
                                                    showLater(critical(L10n::text("CONTAINER_WB_FAILED",
                                                                            "Failed to change weak binding of container “%@”: %@",
                                                                            "", {name, error->localizedDescription()})));
                                            });
}

// Flips write protection by remounting, which needs the password. mountMenuItemClicked also uses
// it to make a read-only container writable.
void UsageController::writeProtectMenuItemClicked(ActionMenuItem* sender)
{
    auto guids = guidsOf(sender, "writeProtectMenuItemClicked");
    auto client = guids ? dataSource() : nullptr;
    if (!client)
        return;
    const auto& [fguid, nguid] = *guids;
    const std::optional<NSInfo> info = client->getNSInfoForContainer(fguid, nguid);
    const std::string name = containerName(info, nguid);
    // Checked before the password is asked for, so the user is not prompted for a change whose
    // direction cannot be worked out.
    if (!info || !info->ro) {
        actionLog("writeProtectMenuItemClicked: no ro property");
        return;
    }
    // ro 0 gives true, which protects the container; ro 1 gives false, which makes it writable.
    // The direction is fixed before the prompt, so a record that changes while the prompt is open
    // does not reverse the request.
    const bool protect = *info->ro == 0;
    requestPassword("writeProtectMenuItemClicked", "remount", fguid, nguid, info,
                    [fguid, nguid, name, protect](UsageController& self, std::optional<std::string> password,
                                                  bool inherited) {
                        // The client is fetched anew, as it may have gone while the password
                        // prompt was open.
                        auto c = self.dataSource();
                        if (!c)
                            return;
                        c->remountContainerOnDevice(fguid, nguid, protect, password, inherited,
                                                    [name](std::optional<LocalizedError> error) {
                                                        if (error)
                                                            showThroughUserAlert(L10n::text(
                                                                "CONTAINER_WP_FAILED",
                                                                "Failed to change write protection of container “%@”: %@",
                                                                "", {name, error->localizedDescription()}));
                                                    });
                    });
}

// Asks for no password. mountMenuItemClicked calls it once the client has reported the container
// as mountable.
void UsageController::mount(const std::string& fguid, const std::string& nguid)
{
    auto client = dataSource();
    if (!client)
        return;
    const std::string name = containerName(client->getNSInfoForContainer(fguid, nguid), nguid);
    client->mountContainerOnDevice(fguid, nguid, [name](std::optional<LocalizedError> error) {
        if (error)
            showThroughUserAlert(L10n::text("CONTAINER_MOUNT_FAILED", "Could not mount container “%@”: %@",
                                      "Could not mount container.", {name, error->localizedDescription()}));
    });
}

// Picks one of four ways: mount a mountable container; only log for one that is attached, has
// hosts or is faulted; offer ownership at once if it is not takeable; otherwise try a plain attach
// and keep the offer for a refusal.
void UsageController::mountMenuItemClicked(ActionMenuItem* sender)
{
    auto guids = guidsOf(sender, "mountMenuItemClicked");
    auto client = guids ? dataSource() : nullptr;
    if (!client)
        return;
    const auto& [fguid, nguid] = *guids;
    if (client->isContainerMountable(fguid, nguid)) {
        mount(fguid, nguid);
        return;
    }
    const bool attached = client->isContainerAttached(fguid, nguid);
    const auto others = client->getHostsForContainer(fguid, nguid, true, {});
    const bool readOnly = client->isContainerReadOnly(fguid, nguid);
    const bool takeable = client->isContainerTakeable(fguid, nguid);
    const bool faulted = client->getFaultsForContainer(fguid, nguid).has_value();
    const std::string name = containerName(client->getNSInfoForContainer(fguid, nguid), nguid);
    // All three causes write the same log line, a fault included, so the line alone does not tell
    // which one applied.
    if (attached || !others.empty() || faulted) {
        actionLog("mountMenuItemClicked: already attached");
        return;
    }
    QPointer<UsageController> self(this);
    // Runs when the user accepts the offer. The view is checked here because the alert may have
    // been open for some time.
    auto takeOver = [self, fguid, nguid, readOnly] {
        if (!self)
            return;
        ActionMenuItem item(QString{});
        item.setFguid(fguid);
        item.setNguid(nguid);
        // A read-only container goes through the write-protection toggle, which remounts it
        // writable while its ro is not 0. Any other one is attached with force, which the user has
        // just agreed to.
        if (readOnly) {
            self->writeProtectMenuItemClicked(&item);
            return;
        }
        item.setForce(true);
        self->attachMenuItemClicked(&item);
    };
    // Kept as a copyable closure because it serves three places: at once for a container that is
    // not takeable, after a refused attach, and when a shared read-only container turns out to
    // have other hosts.
    auto offer = [name, takeOver] {
        UserAlert::Parameters p;
        p.style = AlertStyle::informational;
        p.message = L10n::text("ALERT_MOUNT_MESSAGE",
                               "A computer that is offline or no longer connected owns container \"%@\". Do you want "
                               "to take ownership?",
                               "", {name});
        p.firstButton.title = L10n::text("ALERT_MOUNT_OWN", "Take Ownership", "");
        p.secondButton.title = cancelTitle();
        // Only the first button has an action, so ownership is not taken without an explicit yes.
        p.firstAction = takeOver;
        UserAlert::show(std::move(p));
    };
    if (!takeable) {
        offer();
        return;
    }
    // Nobody held it when the records were read, but another computer may have attached it since:
    // a forced attach would take it from that computer unasked. A plain attach, which the device
    // refuses while another computer holds the container, and only then the offer, whose answer
    // forces. A write-protected one, which the device lets several computers share, is made
    // writable as the take-over does once it is attached here, unless another computer shares it
    // (its records are fresh then): making it writable would take it from them, so the offer asks.
    AlertAction thenWritable;
    // Stays empty for a writable container, so a successful attach then ends silently. Inside,
    // self is used unchecked because attach runs this action only after testing the view.
    if (readOnly)
        thenWritable = [self, fguid, nguid, offer] {
            auto c = self->dataSource();
            if (!c)
                return;
            // The hosts are read a second time on purpose: the list taken before the attach was
            // empty, or this path would not have been reached.
            if (!c->getHostsForContainer(fguid, nguid, true, {}).empty()) {
                offer();
                return;
            }
            ActionMenuItem item(QString{});
            item.setFguid(fguid);
            item.setNguid(nguid);
            self->writeProtectMenuItemClicked(&item);
        };
    // Goes straight to requestPassword and not through attachMenuItemClicked, which has no way to
    // pass on the two follow-up actions.
    requestPassword("attachMenuItemClicked", "attach", fguid, nguid, client->getNSInfoForContainer(fguid, nguid),
                    [fguid, nguid, name, thenWritable, offer](UsageController& self,
                                                              std::optional<std::string> password, bool inherited) {
                        // Unforced, so a refusal arrives at offer; a success arrives at
                        // thenWritable. A wrong password still gets the ordinary alert with its
                        // new try.
                        self.attach(fguid, nguid, name, password, inherited, false, thenWritable, offer);
                    });
}

void UsageController::deleteMenuItemClicked(ActionMenuItem* sender)
{
    auto guids = guidsOf(sender, "deleteMenuItemClicked");
    if (!guids)
        return;
    // The delegate holds the list of open delete windows, which is needed below to tell a new
    // window from one brought forward.
    AppDelegateBase* delegate = appDelegate();
    if (!delegate) {
        actionLog("deleteMenuItemClicked: no AppDelegate");
        return;
    }
    auto client = dataSource();
    // A missing client is tolerated here: the name is then made without a record.
    const std::string name =
        containerName(client ? client->getNSInfoForContainer(guids->first, guids->second) : std::nullopt, guids->second);
    // Must be taken before present, which may add to the list.
    const size_t open = delegate->destructiveActionWindows.size();
    QPointer<UsageController> self(this);
    // An open window of the same container comes to the front (the look-up is the window's);
    // only a new one marks the view as showing a sheet.
    auto shown = DestructiveActionWindowController::present(
        client, DestructiveActionType::deleteContainer(name), guids->first, guids->second, viewWindow(), [self] {
            if (self)
                self->setDisplayingModalWindow(false);
        });
    // With two windows open, a new one makes the count 3 and stands last, so the flag is set. One
    // brought forward leaves the count at 2 and the flag untouched. Comparing the last entry with
    // shown makes sure that the added window is the one returned.
    if (shown && delegate->destructiveActionWindows.size() > open && !delegate->destructiveActionWindows.empty() &&
        delegate->destructiveActionWindows.back() == shown)
        setDisplayingModalWindow(true);
}

void UsageController::deviceInfoButtonClicked()
{
    if (!currentlyDisplayed)
        return;
    setDisplayingModalWindow(true);
    QPointer<UsageController> self(this);
    // No nguid is passed, so the window is asked about the device as a whole and not about one of
    // its containers.
    InfoController::present(window(), *currentlyDisplayed, std::nullopt, dataSource_, [self] {
        if (self)
            self->setDisplayingModalWindow(false);
    });
}

// Opens nothing itself: it stores the device and the status tab in the launch preferences.
void UsageController::deviceFaultButtonClicked()
{
    if (!currentlyDisplayed)
        return;
    std::optional<std::string> device = currentlyDisplayed;
    // This guid stands for the view of all devices, so a real one has to be found. The first
    // faulted device in display order wins: with A sound and B and C faulted, B is chosen. If none
    // is faulted, the stored device is empty.
    if (*currentlyDisplayed == invalidGUID()) {
        device.reset();
        for (const DeviceDisplayData& d : displayOrder)
            if (d.deviceFaulted) {
                device = d.deviceGUID;
                break;
            }
    }
    Preferences::quivenLaunchDevice().setWrappedValue(device);
    Preferences::quivenLaunchTab().setWrappedValue(std::string(rawValue(NavigationTab::status)));
}

void UsageController::deviceDisconnectButtonClicked()
{
    if (!currentlyDisplayed)
        return;
    auto client = dataSource();
    if (!client)
        return;
    // The view of all devices sends no guid and true; a single device sends its own guid and
    // false. No callback is passed, so this method reports no outcome.
    if (*currentlyDisplayed == invalidGUID())
        client->disconnectDevice(std::nullopt, true);
    else
        client->disconnectDevice(*currentlyDisplayed, false);
}

}  // namespace quiven
