// The main view controller's answers to container-password requests and recovery-key backups.
// Passwords never reach a log line; only GUIDs and error texts do.
#include "ui/shell/MainViewController.h"

#include "deviceaccount/provisioning/ProvisioningService.h"
#include "shell/AppDelegateBase.h"
#include "deviceapi/DriverError.h"
#include "driverclient/DriverClient.h"
#include "foundation/DisplayNames.h"
#include "foundation/L10n.h"
#include "alert/UserAlert.h"
#include "foundation/host/AppLog.h"
#include "logpages/LogProject.h"
#include "platform/dispatch/Dispatch.h"
#include "security/KeychainItem.h"
#include "security/KeychainPersistence.h"
#include "security/RejectedPassword.h"
#include "ui/dialogs/DestructiveActionType.h"
#include "ui/dialogs/views/DestructiveActionWindowController.h"
#include "ui/dialogs/views/EnterPasswordViewController.h"
#include "ui/kit/Sheets.h"

#include <QCoroTask>

#include <QtWidgets/QDialog>

#include <fmt/format.h>

#include <cassert>
#include <span>

namespace quiven::shell {

using platform::dispatch::Queue;

// One request, shared by the closures of its steps. The completion is called once: the first
// answer takes it.
struct MainViewController::PasswordRequest {
    // The request keeps its own copies of the state and GUIDs, because its steps run in queued
    // closures after the caller's references may be gone.
    StoragePasswordState pwdState;
    std::string fguid;
    std::string nguid;
    bool forDelete;
    UserInterface::PasswordCompletion completion;
    // Held weakly, so a waiting request does not keep the driver client alive. The key backup step
    // locks it and aborts the request when the client is gone.
    std::weak_ptr<DriverClient> dataSource;
    // Kept beside the weak client, so an answer can still be posted after the client has gone.
    Queue queue;
    // The two boxes of the request.
    std::optional<std::string> password;
    // Tells whose password the text above is: the device's when true, the container's own when
    // false. It also selects the GUID under which a rejected password is retired.
    bool devicePassword = false;

    // Hands the completion its answer on the driver client's queue.
    void answer(ModalResponse response, std::optional<std::string> text, bool device)
    {
        // An empty completion means the answer was already given or handed to the sheet, so a late
        // answer or abort does nothing.
        if (!completion)
            return;
        // The member is emptied before the closure is queued, so a second answer finds nothing
        // even if the first has not run yet.
        auto done = std::exchange(completion, nullptr);
        queue.async([done = std::move(done), response, text = std::move(text), device] { done(response, text, device); });
    }
    void abort() { answer(ModalResponse::abort, std::nullopt, false); }
    // The completion itself, for the sheet, which answers on the queue on its own.
    UserInterface::PasswordCompletion takeCompletion() { return std::exchange(completion, nullptr); }
};

// Gets a password for one container and answers the completion. The work moves to the main queue,
// takes the password from the keychain or prompts for it, has the device verify it, and for
// anything but a delete makes sure a container key is in the keychain before answering OK. The
// passkey state skips verification and goes through the project unlock instead.
void MainViewController::passwordEntryNeeded(StoragePasswordState pwdState, const std::string& fguid,
                                             const std::string& nguid, bool forDelete,
                                             UserInterface::PasswordCompletion completion)
{
    // With no completion there is nobody to answer, and calling an empty std::function would
    // throw.
    if (!completion)
        return;
    // The call is repeated on the main queue with copied arguments. The controller may be
    // destroyed while the closure waits, so the pointer is tested there and the caller still gets
    // an abort.
    if (!Queue::main().isCurrent()) {
        QPointer<MainViewController> weak(this);
        Queue::main().async([weak, pwdState, fguid, nguid, forDelete, completion = std::move(completion)]() mutable {
            if (weak)
                weak->passwordEntryNeeded(pwdState, fguid, nguid, forDelete, std::move(completion));
            else
                completion(ModalResponse::abort, std::nullopt, false);
        });
        return;
    }
    // Without a client there is no notification queue either, so this answer is given directly, on
    // the main thread.
    if (!dataSource) {
        appLog().log("passwordEntryNeeded: no driver client");
        completion(ModalResponse::abort, std::nullopt, false);
        return;
    }

    // Only a container without protection may be deleted without its password: an attached
    // protected container is checked like any other, or a delete request would remove it
    // unchecked.
    if (forDelete && pwdState == StoragePasswordState::none) {
        completion(ModalResponse::OK, std::nullopt, false);
        return;
    }

    // The completion moves into the request here, so every later path must answer through the
    // request, not the parameter. The initialisers follow the order of the fields; the password
    // and its flag start empty and false.
    auto request = std::make_shared<PasswordRequest>(PasswordRequest{
        pwdState, fguid, nguid, forDelete, std::move(completion), dataSource, dataSource->notificationQueue()});
    QPointer<MainViewController> weak(this);

    // A case that breaks goes on to verification with what it put in the request; a case that
    // returns has handed the request to another step.
    switch (pwdState) {
    // Reached only when nothing is being deleted. Verification then runs with no password and the
    // device flag false.
    case StoragePasswordState::none:
        break;
    case StoragePasswordState::custom: {
        // A custom password is stored under the container's GUID, an inherited one under the
        // device's.
        auto stored = KeychainPersistence::getFromKeychain(nguid, KeychainItem::password);
        if (!stored) {
            appLog().log(fmt::format("passwordEntryNeeded password for {} (custom) not in keychain", nguid));
            promptForPassword(weak, request);
            return;
        }
        request->password = std::move(*stored);
        request->devicePassword = false;
        break;
    }
    case StoragePasswordState::inherited:
        // When the client reports the password as inherited, the keychain is not read and
        // verification goes out with the device flag set but no password text.
        if (!dataSource->isContainerPasswordInherited(fguid, nguid)) {
            auto stored = KeychainPersistence::getFromKeychain(fguid, KeychainItem::password);
            if (!stored) {
                appLog().log(fmt::format("passwordEntryNeeded password for {} (inherited) not in keychain", nguid));
                promptForPassword(weak, request);
                return;
            }
            request->password = std::move(*stored);
        }
        request->devicePassword = true;
        break;
    case StoragePasswordState::passkey:
        unlockProject(request);
        return;
    }

    // The closure keeps the request alive until the device replies. It does not touch the
    // controller on this queue, but passes the guarded pointer on to the prompt, which tests it on
    // the main queue.
    dataSource->verifyContainerPasswordOnDevice(
        fguid, nguid, request->password, request->devicePassword,
        [weak, request](std::optional<std::string>, std::optional<LocalizedError> error) {
            // On the driver client's queue.
            if (error) {
                // Only a password the device calls incorrect is retired; after another error the
                // stored one stays. Both cases lead to the prompt.
                if (error->is(DriverError::incorrectPassword))
                    (void)retireRejectedPassword(request->devicePassword ? request->fguid : request->nguid,
                                                 request->password);
                promptForPassword(weak, request);
                return;
            }
            // A container about to be deleted needs no saved key. Otherwise OK is given at once
            // only if the key is already in the keychain; if not, the backup comes first.
            if (request->forDelete || KeychainPersistence::getFromKeychain(request->nguid, KeychainItem::containerKey)) {
                request->answer(ModalResponse::OK, request->password, request->devicePassword);
                return;
            }
            appLog().log(fmt::format("passwordEntryNeeded key for {} not in keychain", request->nguid));
            // backupContainerKeys asserts the main queue, while this closure runs on the client's.
            Queue::main().async([request] {
                auto client = request->dataSource.lock();
                auto ui = client ? client->uiDelegate() : nullptr;
                if (!ui) {
                    // Nobody to back the key up: the request still gets its one answer.
                    request->abort();
                    return;
                }
                // The backup calls back after a failure too, so a key that could not be saved does
                // not hold back the OK.
                ui->backupContainerKeys(request->fguid, request->nguid, request->password, request->devicePassword,
                                        [request] {
                                            request->answer(ModalResponse::OK, request->password,
                                                            request->devicePassword);
                                        });
            });
        });
}

// Answers a passkey request by unlocking the device's first listed project. The caller has already
// checked that there is a driver client.
void MainViewController::unlockProject(std::shared_ptr<PasswordRequest> request)
{
    // Stays empty when there is no provisioning service, no project log, or no project in the log;
    // each of these ends in the alert and an abort.
    std::optional<std::string> projId;
    if (provisioningService)
        if (auto log = dataSource->getProjectLogForDevice(request->fguid); log && log->projects && !log->projects->empty())
            projId = log->projects->begin()->first;
    if (!projId) {
        UserAlert::Parameters alert;
        alert.message = DriverError::projectDNE.localizedDescription();
        UserAlert::show(std::move(alert));
        // The caller is still waiting: it hears that no password came.
        request->abort();
        return;
    }
    // The lambda captures nothing and takes its values as parameters. Parameters are copied into
    // the coroutine's frame, whereas captures would die with the temporary lambda while the
    // coroutine is suspended.
    [](std::shared_ptr<ProvisioningService> service, std::shared_ptr<PasswordRequest> request,
       std::string projId) -> QCoro::Task<void> {
        // A failed unlock is the unlock window's to show; the request answers OK either way.
        (void)co_await service->unlockProjectOnDevice(request->fguid, projId, true);
        request->answer(ModalResponse::OK, std::nullopt, false);
    }(provisioningService, std::move(request), *projId);
}

// May be called from any queue, since the work is posted to the main one. The request keeps its
// completion until the sheet exists, so the early exits can still abort.
void MainViewController::promptForPassword(QPointer<MainViewController> controller,
                                           std::shared_ptr<PasswordRequest> request)
{
    Queue::main().async([controller, request] {
        if (!controller || !appDelegate()) {
            request->abort();
            return;
        }
        MainViewController& self = *controller;
        QDialog* sheet = EnterPasswordViewController::makeWindow(request->fguid, request->nguid, request->pwdState,
                                                                 request->forDelete, self.dataSource,
                                                                 request->completion);
        if (!sheet) {
            request->abort();
            return;
        }
        // The sheet answers from now on.
        request->takeCompletion();
        // An ordinary request attaches the sheet to the controller's window, a delete request to
        // the open confirmation window for that container.
        QWidget* host = nullptr;
        if (!request->forDelete) {
            // window() returns the widget itself when it has no parent window; the controller is
            // then not inside a window and cannot host the sheet.
            QWidget* top = self.window();
            host = top != &self ? top : nullptr;
        } else {
            const std::string name =
                containerName(self.dataSource->getNSInfoForContainer(request->fguid, request->nguid), request->nguid);
            // The identifier is rebuilt from the GUIDs and the delete action, to be matched
            // against the ids of the open confirmation windows.
            const std::string id = destructiveActionIdentifier(request->fguid, request->nguid,
                                                               DestructiveActionType::deleteContainer(name));
            if (AppDelegateBase* delegate = appDelegate())
                for (const auto& confirmation : delegate->destructiveActionWindows)
                    if (confirmation && confirmation->id == id) {
                        host = confirmation->window();
                        break;
                    }
        }
        // Happens when the controller is not inside a window, or when no confirmation window
        // matches the container.
        if (!host) {
            // The sheet goes unshown; going, it answers (abort, none, false) on the queue.
            delete sheet;
            return;
        }
        // The response is only logged, because the sheet itself answers the request. Deletion is
        // deferred, as the dialog may still be running its own code when this is called.
        kit::beginSheet(host, sheet, [sheet = QPointer<QDialog>(sheet)](int response) {
            appLog().log(fmt::format("promptForPassword response was {}", response));
            if (sheet)
                sheet->deleteLater();
        });
    });
}

// Saves the recovery key of one container, or of the device's containers when no GUID is given.
// The backups run side by side and are counted in a group; the completion follows once, after the
// last of them, whether or not they succeeded.
void MainViewController::backupContainerKeys(const std::string& fguid, const std::optional<std::string>& nguid,
                                             const std::optional<std::string>& password, bool devicePassword,
                                             std::function<void()> completion)
{
    Queue::main().assertCurrent();
    struct Backup {
        // Holds the latest failure. If the first and third of three backups fail in that order,
        // both are logged but the alert shows the third. It is written on the client's queue and
        // read on the main queue after the group has emptied.
        std::optional<LocalizedError> error;
        platform::dispatch::Group group;
    };
    auto backup = std::make_shared<Backup>();
    QPointer<MainViewController> weak(this);
    // The alert needs a living controller, but the completion runs without one, so a waiting
    // password request is still answered.
    auto finish = [weak, completion = std::move(completion)](const std::optional<LocalizedError>& error) {
        if (error && weak)
            weak->showKeyBackupFailure(*error);
        if (completion)
            completion();
    };

    std::vector<std::string> list;
    if (nguid) {
        list.push_back(*nguid);
    } else if (auto guids = dataSource ? dataSource->getContainerGUIDsForDevice(fguid) : std::nullopt) {
        list = std::move(*guids);
    } else {
        finish(LocalizedError(DriverError::containerDNE));
        return;
    }
    // A device password backs up only the containers that inherit it, and those whose protection
    // is not known.
    const bool filter = !nguid && devicePassword;
    for (const std::string& guid : list) {
        if (filter) {
            // With one inherited, one custom and one container without a record, the first and
            // third are backed up and the custom one is skipped.
            const auto info = dataSource->getNSInfoForContainer(fguid, guid);
            const auto state = info && info->pwd ? storagePasswordStateFromRawValue(*info->pwd) : std::nullopt;
            if (state && *state != StoragePasswordState::inherited)
                continue;
        }
        // Entered before the command is sent, so a quick reply cannot leave the group ahead of its
        // entry.
        backup->group.enter();
        dataSource->backupContainerOnDevice(
            fguid, guid, password, devicePassword,
            [backup, guid](std::optional<std::vector<uint8_t>> data, std::optional<LocalizedError> error) {
                // On the driver client's queue, one completion at a time.
                if (error) {
                    appLog().log(fmt::format("key backup failed for {}: {}\n", guid, error->localizedDescription()));
                    backup->error = std::move(error);
                } else if (data) {
                    auto saved = KeychainPersistence::saveToKeychain(std::span<const uint8_t>(*data), guid,
                                                                     KeychainItem::containerKey);
                    if (!saved) {
                        appLog().log(fmt::format("key save to keychain failed for {}: {}\n", guid,
                                                 saved.error().localizedDescription()));
                        backup->error = LocalizedError(saved.error());
                    }
                }
                // Every reply leaves the group, failed or not; otherwise the final notification
                // would never come. It is posted after the error is stored, so the main queue sees
                // that error.
                Queue::main().async([backup] { backup->group.leave(); });
            });
    }
    // Registered after the loop, when all entries have been made, so it waits for the whole list.
    backup->group.notify(Queue::main(), [backup, finish = std::move(finish)] { finish(backup->error); });
}

void MainViewController::showKeyBackupFailure(const LocalizedError& error)
{
    UserAlert::Parameters alert;
    alert.style = AlertStyle::critical;
    alert.message = L10n::format(L10n::text("KEY_BACKUP_FAILED", "Recovery keys were not saved to the keyring: %@", ""),
                                 {error.localizedDescription()});
    alert.firstButton.title = L10n::text("ALERT_CONFIRM_OK", "OK", "OK");
    UserAlert::show(std::move(alert));
}

}  // namespace quiven::shell
